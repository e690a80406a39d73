/*
 * Turns the sign-in snapshots of several machines into one view. Text fetched from a peer passes
 * through peerEntry, which yields either an ok entry holding the parsed snapshot or a failed entry
 * holding an error text. These entries feed two separate paths: rows flattens them into a
 * severity-sorted list from which pill takes its text, and fleet wraps them in a document that
 * humanFleet prints through human. Providers from peers are rebuilt with Provider::fromJson, so
 * their levels are the peer's own and are not judged again here. The one piece of shared state is
 * the host prefix, kept behind a mutex.
 */
#include "core/vendors/auth_fleet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "base/json_fields.h"
#include "base/log_escape.h"
#include "base/saturating.h"
#include "base/text/case_map.h"
#include "base/text/graphemes.h"
#include "core/vendors/ai_logins.h"
#include "core/vendors/fleet_peers.h"

namespace mox::AuthWatch {
namespace {

using nlohmann::json;

// A string_view does not join to a std::string with +, which is why each use wraps it in
// std::string first.
constexpr std::string_view kMiddle = " \u00b7 ";

// Function-local statics are built on first use, so the lock and the value exist even for a caller
// that runs during static initialization. Touch prefix_value only while holding this lock.
std::mutex& prefix_lock() {
  static std::mutex m;
  return m;
}
std::string& prefix_value() {
  static std::string v;
  return v;
}

double round1(double v) { return std::round(v * 10) / 10; }

// A whole number shown from a number of any size: cut toward zero, clamped.
std::string whole(double v) { return std::to_string(ovix::saturating_int(v)); }

// The shortest text that reads back to `v`, with at least one digit after the point: 3.5, 12.0.
// Beyond 1e16 the exponent form is the short one ("1e+300").
std::string decimal(double v) {
  char buf[64];
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  const bool fixed = std::fabs(v) < 1e16;
  const auto res = fixed ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v);
  std::string out(buf, res.ptr);
  // Fixed form prints a whole number without a point, so 12 becomes "12" and then "12.0". The
  // exponent form is left alone, since ".0" after an exponent would not be a number.
  if (fixed && out.find('.') == std::string::npos) out += ".0";
  return out;
}

// `text` cut or filled with spaces to `width` characters.
std::string column(std::string_view text, std::size_t width) {
  // Width is counted in graphemes, not bytes, so an id with accented letters from a peer still
  // lines up. Longer text is cut to the width and gets no padding.
  const auto cut = ovix::text::grapheme_cut(text, width);
  std::string out(cut.head);
  if (cut.count < width) out.append(width - cut.count, ' ');
  return out;
}

// The columns fit the longest level word, "signed-out", at exactly 10 characters. A deadline takes
// precedence over a renewal time, so the idle days show only for a tool without a deadline.
std::string provider_line(const Provider& p) {
  std::string out = "  " + column(p.id, 7) + " " + column(rawValue(p.level), 10) + " ";
  if (p.deadline) {
    out += "until " + iso(*p.deadline).substr(0, 10) + " (" +
           (p.daysLeft ? decimal(*p.daysLeft) : std::string("?")) + " d)";
  } else if (p.renewedAt) {
    // This text may come from a peer and need not be a date, so it is cut by graphemes, which
    // cannot split a multi-byte character. The deadline above is formatted by iso and can be cut
    // by bytes.
    out += "renews itself, last " + std::string(ovix::text::grapheme_prefix(*p.renewedAt, 10));
    if (p.unusedDays && *p.unusedDays >= 1) out += " (unused " + whole(*p.unusedDays) + " d)";
  } else {
    out += "no deadline reported";
  }
  if (p.level != Level::ok) out += "   fix: " + p.fix;
  return out;
}

}  // namespace

// Returns a copy made while the lock is still held; a reference would let the caller read the
// string while setHostPrefix replaces it.
std::string hostPrefix() {
  std::lock_guard<std::mutex> held(prefix_lock());
  return prefix_value();
}

void setHostPrefix(std::string prefix) {
  std::lock_guard<std::mutex> held(prefix_lock());
  prefix_value() = std::move(prefix);
}

// remoteRead ends in an echo, so a peer without a snapshot still answers with a word. That keeps
// "nothing published" apart from "not reached", which is an empty optional.
std::optional<std::string> readPeer(const std::string& host, const Runner& runner) {
  return FleetPeers::readPeer(host, remoteRead, runner);
}

nlohmann::json peerEntry(const std::string& host, const std::optional<std::string>& text,
                         double now) {
  FleetPeers::Answer answer = FleetPeers::judge(text);
  if (answer.failure) {
    const FleetPeers::FailureTexts texts{"no snapshot yet (that machine's Mox doesn't publish one)",
                                         "unreadable snapshot"};
    return FleetPeers::failedEntry(host, FleetPeers::errorText(*answer.failure, texts));
  }
  const std::string* tag = ovix::json::text_field(answer.object, "schema");
  // The schema must match exactly, so a snapshot of a later schema is refused rather than half
  // understood.
  if (tag == nullptr || *tag != schema) {
    return FleetPeers::failedEntry(host, "not a mox.auth/1 snapshot");
  }
  json stale = nullptr;
  if (const std::string* at = ovix::json::text_field(answer.object, "at")) {
    if (const auto t = AILogins::date(*at)) {
      // The age is rounded before it is compared: 2.04 hours becomes 2.0 and is not stale, 2.06
      // becomes 2.1 and is. A time ahead of this clock gives a negative age, and a missing or
      // unreadable time leaves the null.
      const double hours = round1((now - *t) / 3600);
      if (hours > staleHours) stale = hours;
    }
  }
  // Both tag and at point into answer.object, so the object may be moved out only here, after
  // their last use.
  return json{
      {"host", host}, {"ok", true}, {"snapshot", std::move(answer.object)}, {"stale_h", stale}};
}

std::vector<nlohmann::json> readPeers(const std::vector<std::string>& hosts, double now,
                                      const FleetPeers::PeerReader& reader) {
  // The lambda runs on several threads and borrows now and reader by reference. It writes no
  // shared data, and a single now makes the ages of all hosts comparable.
  return FleetPeers::readAll(
      hosts, [&](const std::string& host) { return peerEntry(host, reader(host), now); });
}

nlohmann::json fleet(const Snapshot& local, const std::vector<nlohmann::json>& peers, double now) {
  json list = json::array();
  for (const auto& p : peers) list.push_back(p);
  return json{{"schema", std::string(fleetSchema)},
              {"at", iso(now)},
              {"local", local.json()},
              {"peers", std::move(list)}};
}

std::vector<FleetRow> rows(const Snapshot& local, const std::vector<nlohmann::json>& peers) {
  std::vector<FleetRow> out;
  for (const auto& p : local.providers)
    out.push_back(FleetRow{local.machine, true, p, std::nullopt});
  for (const auto& entry : peers) {
    // Failed entries give no row, so an unreachable machine can appear in humanFleet but not in
    // the pill.
    if (!ovix::json::is_true(entry, "ok")) continue;
    const json* snapshot = ovix::json::object_field(entry, "snapshot");
    if (snapshot == nullptr) continue;
    const std::string machine = ovix::json::text_or(*snapshot, "machine", ovix::json::text_or(entry, "host", "?"));
    const auto stale = ovix::json::number_field(entry, "stale_h");
    const json* providers = ovix::json::list_of_objects(*snapshot, "providers");
    if (providers == nullptr) continue;
    for (const auto& element : *providers) {
      if (auto p = Provider::fromJson(element)) {
        out.push_back(FleetRow{machine, false, std::move(*p), stale});
      }
    }
  }
  // The sort must be stable: it keeps local rows ahead of peers' rows of equal rank, and pill
  // takes the first alarming row.
  std::stable_sort(out.begin(), out.end(), [](const FleetRow& a, const FleetRow& b) {
    return rank(a.provider.level) > rank(b.provider.level);
  });
  return out;
}

// Relies on the order made by rows; given an unsorted list it would return the first alarming row,
// not the most severe.
std::optional<std::pair<std::string, Level>> pill(const std::vector<FleetRow>& rows) {
  for (const auto& r : rows) {
    if (alarming(r.provider.level)) return std::make_pair(pillText(r), r.provider.level);
  }
  return std::nullopt;
}

std::string pillText(const FleetRow& row) {
  const Provider& p = row.provider;
  std::string tail;
  // The order of these tests matters. Expired and signed-out say everything whatever the days are,
  // and an idle tool must be caught before the missing days left would turn it into "?".
  if (p.level == Level::expired) {
    tail = "EXPIRED";
  } else if (p.level == Level::signedOut) {
    tail = "SIGNED OUT";
  } else if (p.idle() && p.unusedDays) {
    tail = "UNUSED " + whole(*p.unusedDays) + " D";
  } else if (!p.daysLeft) {
    tail = "?";
  } else if (*p.daysLeft < 1) {
    // Below one day the value is shown in rounded hours: 0.3 days is 7.2 hours and shows "7 H". A
    // negative value is raised to 0. Whole days are cut instead, so 1.9 shows "1 D".
    const double hours = std::round(*p.daysLeft * 24);
    tail = whole(hours < 0 ? 0 : hours) + " H";
  } else {
    tail = whole(*p.daysLeft) + " D";
  }
  return ovix::text::to_upper(p.id) + std::string(kMiddle) + displayMachine(row.machine) +
         std::string(kMiddle) + tail;
}

std::string displayMachine(std::string_view machine) {
  return displayMachine(machine, hostPrefix());
}

std::string displayMachine(std::string_view machine, std::string_view prefix) {
  std::string name = ovix::text::to_lower(machine);
  // The name is already lower-cased, so a prefix with capital letters matches nothing. The prefix
  // goes before the dashes are replaced, because it may itself contain one.
  if (!prefix.empty() && name.starts_with(prefix)) name.erase(0, prefix.size());
  std::replace(name.begin(), name.end(), '-', ' ');
  return ovix::text::to_upper(name);
}

std::string human(const nlohmann::json& snapshot, std::optional<double> staleHours) {
  std::string head = ovix::json::text_or(snapshot, "machine", "?") + std::string(kMiddle) +
                     ovix::text::to_upper(ovix::json::text_or(snapshot, "worst", "?"));
  if (staleHours) head += "  (stale " + decimal(*staleHours) + " h)";
  // Reports go to a terminal and carry peers' texts: every line is passed through the control
  // escape, so no peer can clear the screen or forge a line.
  std::string out = ovix::escape_controls(head);
  if (const json* providers = ovix::json::list_of_objects(snapshot, "providers")) {
    for (const auto& element : *providers) {
      if (const auto p = Provider::fromJson(element))
        out += "\n" + ovix::escape_controls(provider_line(*p));
    }
  }
  return out;
}

std::string humanFleet(const nlohmann::json& fleet) {
  const json* local = ovix::json::object_field(fleet, "local");
  std::string out = human(local != nullptr ? *local : json::object());
  if (const json* peers = ovix::json::list_of_objects(fleet, "peers")) {
    for (const auto& entry : *peers) {
      const json* snapshot = ovix::json::object_field(entry, "snapshot");
      // An entry marked ok but lacking a snapshot object falls to the error branch and shows "?"
      // for its missing error.
      if (ovix::json::is_true(entry, "ok") && snapshot != nullptr) {
        out += "\n" + human(*snapshot, ovix::json::number_field(entry, "stale_h"));
      } else {
        out += "\n" + ovix::escape_controls(ovix::json::text_or(entry, "host", "?") + std::string(kMiddle) +
                                            ovix::json::text_or(entry, "error", "?"));
      }
    }
  }
  return out;
}

}  // namespace mox::AuthWatch
