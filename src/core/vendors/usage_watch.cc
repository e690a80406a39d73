/*
 * Models one machine's plan usage and converts it to and from JSON and plain text. Levels are
 * never stored in the types: a window's level follows from its percentage, and a row's or
 * snapshot's is the worst of what it holds. The JSON carries percentages and levels for other
 * readers, but the fromJson functions ignore them, so they are always worked out anew. Reading
 * insists on the few members a value cannot do without; a bad element is left out of its list and
 * the rest is kept.
 */
#include "core/vendors/usage_watch.h"

#include <algorithm>
#include <cmath>

#include "base/json_fields.h"
#include "base/saturating.h"
#include "base/text/case_map.h"
#include "base/text/internet_time.h"

namespace mox::UsageWatch {
namespace {

using nlohmann::json;

json optional_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// The elements of the list of objects at `key` that `read` reads, in order; none when the member
// is not a list of objects.
template <typename T, typename Read>
std::vector<T> read_list(const json& object, std::string_view key, Read read) {
  std::vector<T> out;
  if (const json* list = ovix::json::list_of_objects(object, key)) {
    for (const auto& element : *list) {
      if (auto value = read(element)) out.push_back(std::move(*value));
    }
  }
  return out;
}

// The whole part of a number from anywhere, clamped rather than overflowed.
std::string whole(double v) { return std::to_string(ovix::saturating_int(v)); }

}  // namespace

std::string_view rawValue(Level level) {
  switch (level) {
    case Level::ok:
      return "ok";
    case Level::near:
      return "near";
    case Level::out:
      return "out";
  }
  return "ok";
}

std::optional<Level> levelFromRaw(std::string_view raw) {
  // Searching through rawValue keeps the two directions in step. A new level must be added to this
  // list as well, or its word will not read back.
  for (Level l : {Level::ok, Level::near, Level::out}) {
    if (rawValue(l) == raw) return l;
  }
  return std::nullopt;
}

int32_t exitCode(Level level) {
  switch (level) {
    case Level::ok:
      return 0;
    case Level::near:
      return 10;
    case Level::out:
      return 11;
  }
  return 0;
}

std::string timeText(double at) { return ovix::text::internet_time_seconds(at); }

std::optional<double> readTime(std::string_view text) {
  return ovix::text::parse_internet_time(text, ovix::text::Fraction::none);
}

std::optional<double> Window::percent() const {
  // A limit that is not a number is not above 0 either.
  if (!limit || !(*limit > 0)) return std::nullopt;
  // Scaling by ten around the rounding keeps one decimal: 1 used of 3 is 33.33 percent, becomes
  // 333 and then 33.3.
  return std::round(used / *limit * 100 * 10) / 10;
}

// Judged on the rounded percentage, so the level agrees with the percent in the JSON. With a limit
// of 100, 99.96 used rounds to 100 and is out, while 79.94 rounds to 79.9 and stays ok. A NaN
// percentage fails both comparisons and is ok.
Level Window::level() const {
  const auto p = percent();
  if (!p) return Level::ok;
  if (*p >= 100) return Level::out;
  if (*p >= nearPercent) return Level::near;
  return Level::ok;
}

json Window::json() const {
  const auto p = percent();
  return nlohmann::json{
      {"name", name},
      {"used", used},
      {"limit", limit ? nlohmann::json(*limit) : nlohmann::json(nullptr)},
      {"unit", unit},
      {"resets_at", resetsAt ? nlohmann::json(timeText(*resetsAt)) : nlohmann::json(nullptr)},
      {"active", active},
      {"percent", p ? nlohmann::json(*p) : nlohmann::json(nullptr)}};
}

std::optional<Window> Window::fromJson(const nlohmann::json& object) {
  auto name = ovix::json::text(object, "name");
  const auto used = ovix::json::number_field(object, "used");
  auto unit = ovix::json::text(object, "unit");
  if (!name || !used || !unit) return std::nullopt;
  Window w;
  w.name = std::move(*name);
  w.used = *used;
  w.limit = ovix::json::number_field(object, "limit");
  w.unit = std::move(*unit);
  // A reset time that is text but does not parse is left absent; the window itself is kept.
  if (const auto t = ovix::json::text(object, "resets_at")) w.resetsAt = readTime(*t);
  w.active = ovix::json::boolean(object, "active").value_or(false);
  return w;
}

Level Row::level() const {
  Level worst = Level::ok;
  // std::max relies on the enumerators of Level being declared from best to worst. Reordering them
  // would change the level of rows, snapshots and the fleet.
  for (const auto& w : windows) worst = std::max(worst, w.level());
  return worst;
}

json Row::json() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& w : windows) list.push_back(w.json());
  return nlohmann::json{{"provider", provider},
                        {"measured", measured},
                        {"reason", optional_json(reason)},
                        {"windows", std::move(list)},
                        {"note", optional_json(note)},
                        {"account", optional_json(account)},
                        {"level", std::string(rawValue(level()))}};
}

std::optional<Row> Row::fromJson(const nlohmann::json& object) {
  auto provider = ovix::json::text(object, "provider");
  const auto measured = ovix::json::boolean(object, "measured");
  if (!provider || !measured) return std::nullopt;
  Row r;
  r.provider = std::move(*provider);
  r.measured = *measured;
  // An absent value was written as null, which is not text and so reads back as absent. The same
  // holds for note and account.
  r.reason = ovix::json::text(object, "reason");
  r.note = ovix::json::text(object, "note");
  r.account = ovix::json::text(object, "account");
  r.windows = read_list<Window>(object, "windows", Window::fromJson);
  return r;
}

Level Snapshot::level() const {
  Level worst = Level::ok;
  for (const auto& r : rows) worst = std::max(worst, r.level());
  return worst;
}

json Snapshot::json() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : rows) list.push_back(r.json());
  return nlohmann::json{{"schema", std::string(schema)},
                        {"machine", machine},
                        {"os", os},
                        {"at", timeText(at)},
                        {"providers", std::move(list)},
                        {"level", std::string(rawValue(level()))}};
}

std::optional<Snapshot> Snapshot::fromJson(const nlohmann::json& object) {
  const auto tag = ovix::json::text(object, "schema");
  auto machine = ovix::json::text(object, "machine");
  const auto atText = ovix::json::text(object, "at");
  const auto at = atText ? readTime(*atText) : std::nullopt;
  // A missing tag is an empty optional, which differs from every text, so it is refused like a
  // wrong one.
  if (tag != schema || !machine || !at) return std::nullopt;
  Snapshot s;
  s.machine = std::move(*machine);
  s.os = ovix::json::text(object, "os").value_or("?");
  // Times are written in whole seconds, so a snapshot whose time has a fraction does not come back
  // equal to the one written.
  s.at = *at;
  s.rows = read_list<Row>(object, "providers", Row::fromJson);
  return s;
}

namespace {

std::string window_text(const Window& w) {
  std::string out = w.name + " ";
  if (const auto p = w.percent()) {
    // Rounded again for display only: 99.6 shows as 100% while the window's level is still near.
    out += whole(std::round(*p)) + "%";
  } else {
    // Without a limit above 0 there is no percentage, so the amount is shown with its unit and
    // without decimals.
    out += whole(w.used) + " " + w.unit;
  }
  if (w.resetsAt) out += " (resets " + timeText(*w.resetsAt) + ")";
  return out;
}

}  // namespace

std::string line(const Row& row, const std::optional<std::string>& machine) {
  std::string out = "  " + ovix::text::to_upper(row.provider);
  if (machine) out += " \u00b7 " + *machine;
  // An unmeasured row ends here; windows or a note it may still hold are not shown.
  if (!row.measured) return out + ": unmeasured \u2014 " + row.reason.value_or("no reading");
  out += ": ";
  if (row.windows.empty()) {
    out += "measured, no windows";
  } else {
    for (std::size_t i = 0; i < row.windows.size(); ++i) {
      if (i > 0) out += " \u00b7 ";
      out += window_text(row.windows[i]);
    }
  }
  if (row.note) out += " \u2014 " + *row.note;
  return out;
}

std::string human(const Snapshot& snapshot) {
  std::string out = "AI USAGE \u00b7 " + ovix::text::to_upper(snapshot.machine);
  // The machine is not passed to line, since the heading already names it.
  for (const auto& r : snapshot.rows) out += "\n" + line(r);
  return out;
}

}  // namespace mox::UsageWatch
