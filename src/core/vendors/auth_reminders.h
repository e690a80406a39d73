// Reminders about sign-ins that are running out, have run out or have gone unused so long that
// the tool will sign itself out: one reminder per tool and change of state, decided against a
// remembered state; and the sign-in command of each tool with the shell text of a sign-in tab,
// which runs the command and prints a finish banner (read back by sign_in_session.h).
//
// The reminder state maps a tool id to its key: {"level": the level word, "deadline": the
// deadline as internet date-time text, or ""}. A reminder is made when a tool's key differs from
// the remembered one, so again when its level moves or its deadline changes, but not while the
// days merely count down; a tool that is ok or unknown drops out of the state, so a relapse
// reminds again. The state is stored as a JSON object of objects of texts.
//
// Pure except `loadState` and `saveState`, which read and write one file. Any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/vendors/auth_watch.h"

namespace mox::AuthWatch {

// One reminder.
struct Note {
  std::string id;
  Level level = Level::unknown;
  std::string title;  // "CODEX · MAC MINI"
  std::string body;   // "UNUSED 23 DAYS · USE IT ONCE OR IT SIGNS OUT"
  bool operator==(const Note&) const = default;
};

// A tool's remembered key ("level", "deadline"), and the state: tool id to key.
using ReminderKey = std::map<std::string, std::string>;
using ReminderState = std::map<std::string, ReminderKey>;

struct DueNotes {
  std::vector<Note> notes;  // in provider order
  ReminderState state;      // what to remember in place of the old state
};

// The reminders due for the snapshot's alarming providers given the remembered state.
DueNotes dueNotes(const Snapshot& snapshot, const ReminderState& state);

// The state stored at `path`; empty when the file is missing, unreadable or not a JSON object.
// Members that are not objects are skipped; values that are not texts read as "".
ReminderState loadState(const std::string& path);
// The state as its JSON object, and written to `path` (mode 0600, replaced whole). False when
// it could not be written.
nlohmann::json stateJson(const ReminderState& state);
bool saveState(const ReminderState& state, const std::string& path);

// The command that signs a tool in again: "claude auth login", "grok login --device-auth",
// "codex login --device-auth", "agy"; nothing for another id.
std::optional<std::string> signInCommand(std::string_view id);

// The one-line shell text of a sign-in tab: the command, an empty line, then
// "<ID> · SIGN-IN FINISHED" or "<ID> · ENDED WITH EXIT <status>", then a wait for Return of at
// most `hold` seconds (no limit without one; a negative hold counts as 0). Nothing for a tool
// without a sign-in command.
std::optional<std::string> signInScript(std::string_view id, std::optional<int> hold);

}  // namespace mox::AuthWatch
