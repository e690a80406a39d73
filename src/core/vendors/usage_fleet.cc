/*
 * Publishes this machine's usage snapshot, reads the peers' snapshots and merges them all into one
 * fleet document and its text form. A peer's raw answer becomes a JSON entry that either holds a
 * snapshot or names an error; meters turns the good entries back into rows beside the local ones
 * and keeps the best reading of each identity. The fleet document wraps the result, and fleetLevel
 * and humanFleet work from that document alone, without the snapshots it was made from.
 */
#include "core/vendors/usage_fleet.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/log_escape.h"
#include "base/saturating.h"
#include "base/whole_file.h"
#include "core/vendors/fleet_peers.h"

namespace mox::UsageWatch {
namespace {

using nlohmann::json;

// The member, or `fallback` when it is missing.
json member_or(const json& object, std::string_view key, json fallback) {
  const json* m = ovix::json::field(object, key);
  return m != nullptr ? *m : fallback;
}

// A row knows neither its machine nor its time, and the merge needs both, so each meter takes them
// from the snapshot.
void add_rows(std::vector<Meter>& out, const Snapshot& s) {
  for (const auto& r : s.rows) out.push_back(Meter{r.provider, r.account, s.machine, s.at, r});
}

}  // namespace

bool publish(const Snapshot& snapshot, const std::string& path) {
  const auto text = ovix::json::write_pretty(snapshot.json(), ovix::json::kLibrary);
  if (!text) return false;
  std::error_code ignored;
  const auto parent = std::filesystem::path(path).parent_path();
  // A failure to make the folders is not reported here: if the folder is still missing, the write
  // below fails and gives false.
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  return ovix::files::write_whole(path, *text);
}

std::optional<std::string> readPeer(const std::string& host, const Runner& runner) {
  return FleetPeers::readPeer(host, remoteRead, runner);
}

nlohmann::json peerEntry(const std::string& host, const std::optional<std::string>& text,
                         double now) {
  const FleetPeers::Answer answer = FleetPeers::judge(text);
  if (answer.failure) {
    const FleetPeers::FailureTexts texts{
        "no reading yet (that machine's Mox doesn't publish usage)", "unreadable reading"};
    return FleetPeers::failedEntry(host, FleetPeers::errorText(*answer.failure, texts));
  }
  const auto snapshot = Snapshot::fromJson(answer.object);
  if (!snapshot) return FleetPeers::failedEntry(host, "not a mox.usage/1 reading");
  // Rounded to the nearest minute before the stale test: 1820 s gives 30 and is not stale, 1840 s
  // gives 31 and is.
  const int64_t age = ovix::saturating_int(std::round((now - snapshot->at) / 60));
  return json{{"host", host},
              {"ok", true},
              {"snapshot", snapshot->json()},
              {"age_min", age},
              {"stale", static_cast<double>(age) > staleMinutes}};
}

std::vector<nlohmann::json> readPeers(const std::vector<std::string>& hosts, double now,
                                      const FleetPeers::PeerReader& reader) {
  return FleetPeers::readAll(
      hosts, [&](const std::string& host) { return peerEntry(host, reader(host), now); });
}

// Without an account, codex on the machines desk and lap gives "codex|machine:desk" and
// "codex|machine:lap", hence two meters.
std::string Meter::identity() const {
  return provider + "|" + (account ? *account : "machine:" + machine);
}

// Only the order of the results matters. An unmeasured row is 0 even when it lists windows, and 1
// is never returned.
int Meter::rank() const {
  if (!row.measured) return 0;
  const bool limited = std::any_of(row.windows.begin(), row.windows.end(),
                                   [](const Window& w) { return w.percent().has_value(); });
  return limited ? 3 : 2;
}

nlohmann::json Meter::json() const {
  // The row's own object with the meter's provider and account, and where and when it was read.
  nlohmann::json o = row.json();
  // The row has already written its own provider and account; the meter's values replace them, so
  // identity and JSON agree.
  o["provider"] = provider;
  o["account"] = account ? nlohmann::json(*account) : nlohmann::json(nullptr);
  o["machine"] = machine;
  o["at"] = timeText(at);
  return o;
}

std::vector<Meter> meters(const Snapshot& local, const std::vector<nlohmann::json>& peers) {
  std::vector<Meter> candidates;
  add_rows(candidates, local);
  for (const auto& entry : peers) {
    // A failed or unreadable entry is passed over, and the other peers still count.
    if (!ovix::json::is_true(entry, "ok")) continue;
    const json* object = ovix::json::object_field(entry, "snapshot");
    if (object == nullptr) continue;
    if (const auto s = Snapshot::fromJson(*object)) add_rows(candidates, *s);
  }

  std::vector<Meter> kept;
  // Holds positions in kept, not pointers, because push_back may move the elements.
  std::map<std::string, std::size_t> index;
  for (auto& c : candidates) {
    const std::string key = c.identity();
    const auto found = index.find(key);
    if (found == index.end()) {
      index.emplace(key, kept.size());
      kept.push_back(std::move(c));
      continue;
    }
    Meter& held = kept[found->second];
    const int r = c.rank();
    const int h = held.rank();
    // The winner takes over the old slot, which keeps the order of first appearance. On equal rank
    // and time the earlier candidate stays, so a local row wins a tie. Rank goes before time: a
    // limited reading from 10:00 (3) is kept over an unmeasured one from 10:20 (0).
    if (r > h || (r == h && c.at > held.at)) held = std::move(c);
  }
  return kept;
}

nlohmann::json fleet(const Snapshot& local, const std::vector<nlohmann::json>& peers, double now) {
  const auto merged = meters(local, peers);
  Level level = Level::ok;
  json list = json::array();
  for (const auto& m : merged) {
    // Only kept meters count, so a reading that lost the merge cannot raise the level.
    level = std::max(level, m.row.level());
    list.push_back(m.json());
  }
  json peerList = json::array();
  for (const auto& p : peers) peerList.push_back(p);
  return json{{"schema", std::string(fleetSchema)},    {"at", timeText(now)},
              {"level", std::string(rawValue(level))}, {"local", local.json()},
              {"peers", std::move(peerList)},          {"meters", std::move(list)}};
}

Level fleetLevel(const nlohmann::json& fleet) {
  // A missing level equals neither word and falls through to ok.
  const auto word = ovix::json::text(fleet, "level");
  if (word == "near") return Level::near;
  if (word == "out") return Level::out;
  return Level::ok;
}

std::string humanFleet(const nlohmann::json& fleet) {
  // The report goes to a terminal and carries peers' texts: every line is passed through the
  // control escape, so no peer can clear the screen or forge a line.
  std::string out = "AI USAGE \u00b7 FLEET (one meter per account)";
  if (const json* list = ovix::json::list_of_objects(fleet, "meters")) {
    for (const auto& m : *list) {
      // Row::fromJson refuses a row without a provider or measured flag. The defaults let a meter
      // that lacks them still show, as "?" or as unmeasured; a member of the wrong type still
      // drops it.
      const json row = {{"provider", member_or(m, "provider", "?")},
                        {"measured", member_or(m, "measured", false)},
                        {"reason", member_or(m, "reason", nullptr)},
                        {"windows", member_or(m, "windows", json::array())},
                        {"note", member_or(m, "note", nullptr)},
                        {"account", member_or(m, "account", nullptr)}};
      if (const auto r = Row::fromJson(row))
        out += "\n" + ovix::escape_controls(line(*r, ovix::json::text(m, "machine")));
    }
  }
  if (const json* peers = ovix::json::list_of_objects(fleet, "peers")) {
    for (const auto& p : *peers) {
      // Peers that were read already appear through their meters.
      if (ovix::json::is_true(p, "ok")) continue;
      out += "\n" + ovix::escape_controls("  " + ovix::json::text(p, "host").value_or("?") + ": " +
                                          ovix::json::text(p, "error").value_or("unreadable"));
    }
  }
  return out;
}

}  // namespace mox::UsageWatch
