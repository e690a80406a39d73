// The model behind the list of sessions across machines: one section per machine (this one and
// the others the workspace reaches), each session a row with a short upper-case state word, its
// pill, in one of four tones. Gathering the machines, their status and their sessions is the
// caller's business; nothing here talks to a machine.
//
// Texts are UTF-8. Upper- and lower-casing are Unicode's full default mappings; trimming removes
// spaces and tabs (the Unicode space separators and U+0009) from both ends, never line breaks.
// Text order and "contains" treat canonically equivalent texts as equal (an "é" typed as one
// scalar matches one typed as "e" and a combining accent).
//
// Pure functions over plain values; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::SessionList {

// The colour class of a pill.
enum class Tone { working, blocked, idle, gone };

struct Pill {
  std::string word;
  Tone tone = Tone::idle;
  bool operator==(const Pill&) const = default;
};

// The pill of a state text, which is trimmed and upper-cased first, then compared exactly:
//   WORKING, BUSY                          "WORKING"   working
//   WAITING, BLOCKED                       "BLOCKED"   blocked
//   SHELL                                  "BG TASK"   working
//   EXITED, ENDED, GONE, DEAD              "EXITED"    gone
//   empty, IDLE, UNDECLARED                "IDLE"      idle
//   any other text beginning "BG TASK"     the text    working
//   any other text                         the text    idle
Pill pill(std::string_view state);

// One row. The pill is computed once, from the state text, when the row is made.
struct Entry {
  Entry(std::string key, std::string name, std::string kind, std::string project,
        std::string_view state, bool linked);

  std::string key;      // the row's identity; remoteKey() for a session of another machine
  std::string name;     // the session's display name
  std::string kind;     // what kind of session it is
  std::string project;  // may be empty
  std::string word;     // the pill word
  Tone tone = Tone::idle;
  bool linked = false;  // set by the caller

  // "<kind> · <project>", or the kind alone when the project is empty.
  std::string subtitle() const;

  bool operator==(const Entry&) const = default;
};

// What is known of a machine.
struct Unreachable {
  std::string reason;
  bool operator==(const Unreachable&) const = default;
};
struct Ok {
  bool operator==(const Ok&) const = default;
};
struct Asking {
  bool operator==(const Asking&) const = default;
};
using Status = std::variant<Unreachable, Ok, Asking>;

// One section.
struct Machine {
  std::string id;
  std::string label;
  Status status;
  std::vector<Entry> entries;
  bool operator==(const Machine&) const = default;
};

// The state text of a session on another machine. With the agent tool's own state `claude`:
// "busy" gives "working", "" gives "idle", anything else is returned as it is. Without it: the
// holder's "agent_state" when a string, else its "state" when a string, else "idle", in lower
// case; "waiting" becomes "idle" when the holder's "lane" is "raw" or not a string (a terminal
// session never waits on its user; an agent lane can). `holder` of any JSON type is read as an
// object without members.
std::string remoteState(const nlohmann::json& holder, const std::optional<std::string>& claude);

// "idle" for "shell" in any letter case; the text unchanged otherwise.
std::string remoteListWord(std::string_view state);

// A short upper-case label for a host name: its first "."-separated piece (the whole name when
// there is none), lower-cased, split at "-"; a first piece of at least 3 characters ending in
// "s" is dropped when more follow (an owner's name); the pieces joined by spaces, upper-cased.
// "teams-macbook-pro.local" gives "MACBOOK PRO", "js-air" gives "JS AIR".
std::string machineLabel(std::string_view host);

// "remote:<host>:<id>".
std::string remoteKey(std::string_view host, std::string_view id);

// The sections to show for a find text. The query is `find` trimmed and lower-cased. Each
// machine's entries are sorted by name, then project, then key (stable, case-sensitive). With no
// query every machine is kept, empty ones included. Otherwise a machine whose label contains the
// query is kept whole when it has entries; else its entries whose name, project, kind or pill
// word contains the query are kept (the key is not looked at), and the machine with them when
// any remain. Machines keep their given order, id, label and status.
std::vector<Machine> sections(const std::vector<Machine>& machines, std::string_view find);

// The number of entries of all the machines.
std::size_t total(const std::vector<Machine>& machines);

}  // namespace mox::SessionList
