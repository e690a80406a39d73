// How much of their plan the agent tools' accounts have used, as one machine reads it: per
// vendor ("provider") a `Row` that says whether usage could be measured and lists its usage
// windows (`Window`: used of what limit, when it resets), each with a derived percentage and
// level. One machine's reading is a `Snapshot`, written and read as JSON with schema
// "mox.usage/1" and shown as plain text. Publishing, peers and the fleet merge are in
// usage_fleet.h; account keys in usage_account.h.
//
// Times are seconds since the epoch, written as UTC internet date-times with whole seconds and
// "Z", and read back only in that form without a fraction (an offset is accepted). Numbers from
// a snapshot of another machine can be anything a JSON number can be: whole numbers shown from
// them are clamped (NaN shows 0), never overflowed. Everything here is a pure function of its
// arguments; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::UsageWatch {

inline constexpr std::string_view schema = "mox.usage/1";
inline constexpr std::string_view fleetSchema = "mox.usage.fleet/1";
// A peer's snapshot older than this many minutes is stale.
inline constexpr double staleMinutes = 30;
// A window used this many percent or more is near its limit.
inline constexpr double nearPercent = 80;

// Ordered ok < near < out. The level of a collection is its maximum, ok when it is empty.
enum class Level { ok, near, out };

// "ok", "near", "out".
std::string_view rawValue(Level level);
// Exactly those three words (case matters); anything else is nothing.
std::optional<Level> levelFromRaw(std::string_view raw);
// The exit status of a command that reports usage: ok 0, near 10, out 11.
int32_t exitCode(Level level);

// One usage window of one provider.
struct Window {
  Window() = default;
  Window(std::string name, double used, std::optional<double> limit, std::string unit,
         std::optional<double> resetsAt = std::nullopt, bool active = false)
      : name(std::move(name)),
        used(used),
        limit(limit),
        unit(std::move(unit)),
        resetsAt(resetsAt),
        active(active) {}

  std::string name;
  double used = 0;
  std::optional<double> limit;  // absent: the vendor gives none, and `used` is an amount
  std::string unit;
  std::optional<double> resetsAt;
  bool active = false;  // the window in force now

  bool operator==(const Window&) const = default;

  // used / limit in percent with one decimal (halves away from zero); nothing without a limit
  // above 0. May exceed 100.
  std::optional<double> percent() const;
  // out from 100 % (rounded), near from 80 %, else ok; ok without a percentage.
  Level level() const;

  // Keys "name", "used", "limit", "unit", "resets_at", "active", "percent" (null for what is
  // absent).
  nlohmann::json json() const;
  // Nothing unless "name" and "unit" are texts and "used" a number; "limit", "resets_at" and
  // "active" that are missing or of another type read as absent (false).
  static std::optional<Window> fromJson(const nlohmann::json& object);
};

// The usage of one provider on one machine.
struct Row {
  Row() = default;
  Row(std::string provider, bool measured, std::optional<std::string> reason = std::nullopt,
      std::vector<Window> windows = {}, std::optional<std::string> note = std::nullopt,
      std::optional<std::string> account = std::nullopt)
      : provider(std::move(provider)),
        measured(measured),
        reason(std::move(reason)),
        windows(std::move(windows)),
        note(std::move(note)),
        account(std::move(account)) {}

  std::string provider;
  bool measured = false;
  std::optional<std::string> reason;  // why it is not measured
  std::vector<Window> windows;
  std::optional<std::string> note;     // shown after a measured row's windows
  std::optional<std::string> account;  // the account key (usage_account.h)

  bool operator==(const Row&) const = default;

  // The maximum of its windows' levels.
  Level level() const;
  // Keys "provider", "measured", "reason", "windows", "note", "account", "level".
  nlohmann::json json() const;
  // Nothing unless "provider" is text and "measured" a boolean. "windows" that is not an array
  // of objects gives no windows; windows that do not read are dropped.
  static std::optional<Row> fromJson(const nlohmann::json& object);
};

// One machine's reading.
struct Snapshot {
  std::string machine;
  std::string os;
  double at = 0;
  std::vector<Row> rows;  // JSON key "providers"

  bool operator==(const Snapshot&) const = default;

  Level level() const;
  // Keys "schema", "machine", "os", "at", "providers", "level".
  nlohmann::json json() const;
  // Nothing unless "schema" is exactly "mox.usage/1", "machine" is text and "at" a readable
  // time; "os" that is missing or not text reads as "?".
  static std::optional<Snapshot> fromJson(const nlohmann::json& object);
};

// A time as written in a snapshot ("2025-03-04T05:06:07Z"), and the reverse (whole seconds only).
std::string timeText(double at);
std::optional<double> readTime(std::string_view text);

// "AI USAGE · " and the machine in upper case, then one `line` per row; joined with line feeds,
// none at the end.
std::string human(const Snapshot& snapshot);

// One row's line: two spaces, the provider in upper case (with " · " and `machine` as given when
// there is one), then ": " and its windows joined with " · " ("measured, no windows" without
// any) and " — " and the note; or, unmeasured, ": unmeasured — " and the reason ("no reading").
std::string line(const Row& row, const std::optional<std::string>& machine = std::nullopt);

}  // namespace mox::UsageWatch
