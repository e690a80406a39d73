/*
 * Decides which sign-in reminders to show, remembers them between runs, and builds the shell text
 * that signs a tool in again. A caller loads the old state, passes it with a snapshot to dueNotes,
 * and saves the state that comes back in place of the old one. The functions share no data in
 * memory; the saved file is the only link between runs.
 */
#include "core/vendors/auth_reminders.h"

#include <algorithm>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/saturating.h"
#include "base/text/case_map.h"
#include "base/whole_file.h"
#include "core/vendors/auth_fleet.h"
#include "core/vendors/auth_watch_probe.h"

namespace mox::AuthWatch {
namespace {

// Whole days for a reminder: cut toward zero, 0 when absent or negative, clamped.
std::string days(std::optional<double> d) {
  return std::to_string(std::max<int64_t>(0, d ? ovix::saturating_int(*d) : 0));
}

// Called for alarming levels only, since dueNotes skips the others. An idle tool has to be handled
// before the last line: it has no days left, and would read as ending in 0 days.
std::string body_of(const Provider& p) {
  const std::string run = " \u00b7 RUN " + ovix::text::to_upper(p.fix);
  switch (p.level) {
    case Level::signedOut:
      return "SIGNED OUT" + run;
    case Level::expired:
      return "SIGN-IN HAS EXPIRED" + run;
    default:
      break;
  }
  if (p.idle()) return "UNUSED " + days(p.unusedDays) + " DAYS \u00b7 USE IT ONCE OR IT SIGNS OUT";
  return "SIGN-IN ENDS IN " + days(p.daysLeft) + " DAYS" + run;
}

}  // namespace

DueNotes dueNotes(const Snapshot& snapshot, const ReminderState& state) {
  DueNotes due;
  for (const auto& p : snapshot.providers) {
    if (p.level == Level::ok || p.level == Level::unknown) continue;
    // The key holds no day count, so a deadline going from 6 to 5 days away stays quiet, while a
    // move from soon to urgent reminds again.
    ReminderKey key{{"level", std::string(rawValue(p.level))},
                    {"deadline", p.deadline ? iso(*p.deadline) : std::string()}};
    const auto remembered = state.find(p.id);
    const bool same = remembered != state.end() && remembered->second == key;
    // Stored even when no reminder is due; otherwise an unchanged tool would be forgotten and
    // reminded about on every second run. The move must follow the comparison above.
    due.state[p.id] = std::move(key);
    if (same) continue;
    due.notes.push_back(Note{
        p.id, p.level, ovix::text::to_upper(p.id) + " \u00b7 " + displayMachine(snapshot.machine),
        body_of(p)});
  }
  return due;
}

ReminderState loadState(const std::string& path) {
  ReminderState state;
  const auto file = readFile(path);
  // An empty state makes each alarming tool count as new, so losing the file costs repeated
  // reminders, not missed ones.
  if (!file) return state;
  const auto doc = ovix::json::parse_object(file->bytes);
  if (!doc) return state;
  for (const auto& [id, value] : doc->items()) {
    if (!value.is_object()) continue;
    ReminderKey key;
    for (const auto& [name, v] : value.items())
      key[name] = v.is_string() ? v.get<std::string>() : "";
    state[id] = std::move(key);
  }
  return state;
}

nlohmann::json stateJson(const ReminderState& state) {
  // Starting from an object makes an empty state write as {} rather than null.
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [id, key] : state) {
    nlohmann::json k = nlohmann::json::object();
    for (const auto& [name, v] : key) k[name] = v;
    doc[id] = std::move(k);
  }
  return doc;
}

bool saveState(const ReminderState& state, const std::string& path) {
  // The text is made in full before the file is touched, so a state that cannot be written as JSON
  // leaves the old file in place.
  const auto text = ovix::json::write(stateJson(state), ovix::json::kLibrary);
  return text && ovix::files::write_whole(path, *text);
}

std::optional<std::string> signInCommand(std::string_view id) {
  if (id == "claude") return "claude auth login";
  if (id == "grok") return "grok login --device-auth";
  if (id == "codex") return "codex login --device-auth";
  if (id == "agy") return "agy";
  return std::nullopt;
}

std::optional<std::string> signInScript(std::string_view id, std::optional<int> hold) {
  const auto command = signInCommand(id);
  // Only ids known to signInCommand get past here, so name holds no quotes that could break the
  // shell text below.
  if (!command) return std::nullopt;
  const std::string name = ovix::text::to_upper(id);
  std::string wait = "read -r ";
  // A hold of 30 gives "read -r -t 30 _".
  if (hold) wait += "-t " + std::to_string(std::max(0, *hold)) + " ";
  // The status is saved in rc at once, because the next echo would overwrite $?. The failure
  // banner is in double quotes so that the shell fills in $rc.
  return *command + "; rc=$?; echo; if [ $rc -eq 0 ]; then echo '" + name +
         " \u00b7 SIGN-IN FINISHED'; else echo \"" + name +
         " \u00b7 ENDED WITH EXIT $rc\"; fi; printf 'Press Return to close this tab. '; " + wait +
         "_";
}

}  // namespace mox::AuthWatch
