/*
 * Derives how alarming each tool's sign-in is and turns a machine's records into published JSON.
 * Provider::make computes the days and the level from raw facts, while Provider::fromJson restores
 * a written record without computing anything. Snapshot gathers the providers, and its worst level
 * drives both the exit code and the "worst" member. Publishing runs from the records through json
 * and data to a file replaced whole. Comparisons of severity go through rank, because two levels
 * are equally severe.
 */
#include "core/vendors/auth_watch.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/text/case_map.h"
#include "base/text/internet_time.h"
#include "base/whole_file.h"
#include "core/vendors/ai_logins.h"

namespace mox::AuthWatch {
namespace {

using nlohmann::json;

constexpr double kDay = 86400;

double round1(double v) { return std::round(v * 10) / 10; }

// An absent value becomes an explicit null, so the key stays in the written object.
json optional_json(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }
json optional_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

// These words are a stored format: they appear in published snapshots and in reminder keys.
// Changing one makes readers that know only the old word drop the provider.
std::string_view rawValue(Level level) {
  switch (level) {
    case Level::ok: return "ok";
    case Level::unknown: return "unknown";
    case Level::soon: return "soon";
    case Level::urgent: return "urgent";
    case Level::expired: return "expired";
    case Level::signedOut: return "signed-out";
  }
  return "unknown";
}

std::optional<Level> levelFromRaw(std::string_view raw) {
  // Searches allLevels through rawValue, so a new level has to be added to that array too, or its
  // word will not read back.
  for (Level l : allLevels) {
    if (rawValue(l) == raw) return l;
  }
  return std::nullopt;
}

int rank(Level level) {
  switch (level) {
    case Level::ok: return 0;
    case Level::unknown: return 1;
    case Level::soon: return 2;
    case Level::urgent: return 3;
    case Level::expired:
    case Level::signedOut: return 4;
  }
  return 1;
}

bool alarming(Level level) { return rank(level) >= rank(Level::soon); }

// Nothing means no limit, so such a tool stays ok however long it goes unused.
std::optional<double> idleSoonDays(std::string_view id) {
  if (id == "grok" || id == "agy") return 10;
  if (id == "codex") return 21;
  return std::nullopt;
}

// The limits are inclusive and tested from the most severe down: 2.0 days is urgent, 2.1 to 7.0 is
// soon, 7.1 is ok. Swapping the last two tests would hide urgent behind soon.
Level level(std::optional<bool> signedIn, std::optional<double> daysLeft) {
  if (!signedIn) return Level::unknown;
  if (!*signedIn) return Level::signedOut;
  if (!daysLeft) return Level::ok;
  // Days left that are no number compare false everywhere below and fall through to ok.
  if (*daysLeft < 0) return Level::expired;
  if (*daysLeft <= urgentDays) return Level::urgent;
  if (*daysLeft <= soonDays) return Level::soon;
  return Level::ok;
}

Provider Provider::make(std::string id, std::optional<bool> signedIn,
                        std::optional<double> deadline, double now, std::string source,
                        std::string fix, std::optional<std::string> renewedAt,
                        std::optional<std::string> plan) {
  Provider p;
  p.id = std::move(id);
  p.signedIn = signedIn;
  p.deadline = deadline;
  p.source = std::move(source);
  p.fix = std::move(fix);
  p.renewedAt = std::move(renewedAt);
  p.plan = std::move(plan);
  // Rounding comes before judging, so a deadline 2.04 days away becomes 2.0 and is urgent rather
  // than soon.
  if (deadline) p.daysLeft = round1((*deadline - now) / kDay);
  if (!deadline && p.renewedAt) {
    if (const auto renewed = AILogins::date(*p.renewedAt)) {
      const double days = round1((now - *renewed) / kDay);
      // Also turns -0.0 into 0.0. A value that is not a number is kept, and then fails the limit
      // test below.
      p.unusedDays = days > 0 || std::isnan(days) ? days : 0.0;  // a renewal "in the future" is 0
    }
  }
  // An empty optional is not equal to true, so an unknown sign-in goes to the other branch and
  // becomes unknown there, whatever its idle days.
  if (signedIn == true && !deadline) {
    // Idle days that are no number are never at least the limit: ok.
    const auto limit = idleSoonDays(p.id);
    // Idle days are judged rounded as well: codex unused for 20.96 days counts as 21.0, reaches
    // its limit of 21 and is soon.
    p.level = p.unusedDays && limit && *p.unusedDays >= *limit ? Level::soon : Level::ok;
  } else {
    // The namespace is needed because the member named level hides the free function.
    p.level = AuthWatch::level(signedIn, p.daysLeft);
  }
  return p;
}

bool Provider::idle() const { return !deadline && unusedDays && level == Level::soon; }

nlohmann::json Provider::json() const {
  // The type is spelled in full because json alone would name this method here.
  nlohmann::json o = nlohmann::json::object();
  o["id"] = id;
  o["signed_in"] = signedIn ? nlohmann::json(*signedIn) : nlohmann::json(nullptr);
  // The deadline is written in whole seconds, so a fraction of a second does not survive a round
  // trip through fromJson.
  o["deadline"] = deadline ? nlohmann::json(iso(*deadline)) : nlohmann::json(nullptr);
  o["days_left"] = optional_json(daysLeft);
  o["level"] = std::string(rawValue(level));
  o["renewed_at"] = optional_json(renewedAt);
  o["source"] = source;
  o["fix"] = fix;
  if (plan) o["plan"] = *plan;
  if (unusedDays) o["idle_days"] = *unusedDays;
  return o;
}

std::optional<Provider> Provider::fromJson(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto id = ovix::json::text(object, "id");
  const auto word = ovix::json::text(object, "level");
  const auto lvl = word ? levelFromRaw(*word) : std::nullopt;
  // Id and level are the two members a row cannot do without; the rest may be missing. The level
  // is taken as written, even if the days would now give another.
  if (!id || !lvl) return std::nullopt;
  Provider p;
  p.id = *id;
  p.level = *lvl;
  p.signedIn = ovix::json::boolean(object, "signed_in");
  // Text that is not a readable time leaves the deadline absent, and the record is still kept.
  if (const auto d = ovix::json::text(object, "deadline")) p.deadline = AILogins::date(*d);
  p.daysLeft = ovix::json::number_field(object, "days_left");
  p.plan = ovix::json::text(object, "plan");
  p.renewedAt = ovix::json::text(object, "renewed_at");
  p.unusedDays = ovix::json::number_field(object, "idle_days");
  p.source = ovix::json::text(object, "source").value_or("");
  p.fix = ovix::json::text(object, "fix").value_or("");
  return p;
}

std::optional<double> date(std::string_view text) { return AILogins::date(text); }

std::string iso(double time) { return ovix::text::internet_time_seconds(time); }

// The two middle levels share a code and so do the two worst, so a script can tell "act soon" from
// "signed out now" but no finer.
int32_t exitCode(Level level) {
  switch (level) {
    case Level::ok:
    case Level::unknown: return 0;
    case Level::soon:
    case Level::urgent: return 10;
    case Level::expired:
    case Level::signedOut: return 11;
  }
  return 0;
}

Level Snapshot::worst() const {
  Level worst = Level::ok;
  for (const auto& p : providers) {
    // The strict comparison keeps the first of equals: expired followed by signed-out gives
    // expired. Unknown outranks ok, so one unknown tool among ok ones makes the result unknown.
    if (rank(p.level) > rank(worst)) worst = p.level;
  }
  return worst;
}

int32_t Snapshot::exitCode() const { return AuthWatch::exitCode(worst()); }

nlohmann::json Snapshot::json() const {
  // An array from the start, so a machine without providers writes [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : providers) list.push_back(p.json());
  return nlohmann::json{{"schema", std::string(schema)},
                        {"machine", machine},
                        {"at", iso(at)},
                        {"worst", std::string(rawValue(worst()))},
                        {"providers", std::move(list)}};
}

// Empty text can only mean failure, since a written object has at least its braces; publish relies
// on this.
std::string Snapshot::data() const {
  return ovix::json::write(json(), ovix::json::kLibrary).value_or(std::string());
}

std::string machineName(std::string_view hostName) {
  std::string_view first = hostName;
  std::size_t start = 0;
  // Empty pieces are skipped: "..Mac.local" moves start to 1, then 2, and yields "mac". For an
  // empty name or one made of dots alone, start runs past the end and the whole text is kept.
  while (start <= hostName.size()) {
    std::size_t end = hostName.find('.', start);
    if (end == std::string_view::npos) end = hostName.size();
    if (end > start) {
      first = hostName.substr(start, end - start);
      break;
    }
    start = end + 1;
  }
  return ovix::text::to_lower(first);
}

bool publish(const Snapshot& snapshot, const std::string& path) {
  std::error_code ignored;
  const auto parent = std::filesystem::path(path).parent_path();
  // The error_code form reports failure without throwing. The error is dropped because a missing
  // folder makes the write below fail anyway.
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  const std::string bytes = snapshot.data();
  // Returning before the write keeps the previously published file when the snapshot cannot be
  // turned into JSON.
  if (bytes.empty()) return false;
  return ovix::files::write_whole(path, bytes, {.mode = 0644});
}

}  // namespace mox::AuthWatch
