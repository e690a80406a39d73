// The resume list: what the workspace offers a person who wants to take up an agent session
// again. The sessions lost when the machine restarted and the sessions seen recently, each an
// Item made from a session ledger entry, form one JSON document with a machine text:
//
//   {"schema":"mox.term.recent/1","machine":"studio",
//    "lost_in_restart":[{"session_id":"<uuid>","name":"APP","cwd":"/src/app","label":null,
//                        "how":"lost","gone_at":1714000000.25,"held":true,"one_shot":null}],
//    "recent":[...]}
//
// Every item object carries its eight members, an absent value written as null; times are
// seconds since 1970-01-01 00:00:00 UTC as JSON numbers. Reading is lenient: a member of the
// wrong type takes its default, an item whose "session_id" is not a UUID text is skipped (so
// the "hold:<id>" sessions of lost holder lanes are written but never read back), and only bytes
// that are not a JSON object or a missing or other schema refuse the whole document.
//
// Which sessions go into which list, and in what order, is the caller's choice; so are the
// serialiser of json()'s value and where the document is kept. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sessions/session_ledger.h"

namespace mox::ResumeList {

inline constexpr std::string_view schema = "mox.term.recent/1";

struct Item {
  // The group an item is shown in.
  enum class Group { tab, elsewhere, oneShot };

  std::string sessionId;             // the agent session's id
  std::string name;                  // display name
  std::string cwd;                   // working folder
  std::optional<std::string> label;  // the text shown for the session
  std::string how;                   // "ran", "closed" or "lost" when made from an entry
  std::optional<double> goneAt;      // when it went away
  std::optional<bool> held;          // the ledger's held flag
  std::optional<bool> oneShot;       // a one-shot run rather than an interactive session

  Item() = default;
  Item(std::string sessionId, std::string name, std::string cwd, std::optional<std::string> label,
       std::string how, std::optional<double> goneAt, std::optional<bool> held,
       std::optional<bool> oneShot);
  // The item for a ledger entry: its title as the label when it has one, else `label`; how it
  // went "ran" for a one-shot run, else "closed" when it ended cleanly, else "lost".
  Item(const SessionLedger::Entry& entry, std::optional<std::string> label);

  // oneShot for a one-shot run, else tab for a held session, else elsewhere.
  Group group() const;

  bool operator==(const Item&) const = default;
};

// The document, as a JSON value. Texts that are not UTF-8 (which JSON cannot carry) are put in
// with U+FFFD in place of their ill-formed bytes, and a time that is not a finite number is
// written as null, so any JSON writer can write the value.
nlohmann::json json(std::string_view machine, const std::vector<Item>& lost,
                    const std::vector<Item>& recent);

struct Parsed {
  std::string machine;  // "" when missing or not a string
  std::vector<Item> lost;
  std::vector<Item> recent;

  bool operator==(const Parsed&) const = default;
};

// The document read back from its bytes. A list that is missing, not an array, or holds an
// element that is not an object reads empty; in an item, a missing or mistyped member reads as
// "SESSION" (name), "" (cwd), "lost" (how) or absent.
std::optional<Parsed> parse(std::string_view bytes);

// Whether `text` is a UUID in its standard form: 36 characters, groups of 8, 4, 4, 4 and 12
// hexadecimal digits (either case) joined by hyphens.
bool isSessionId(std::string_view text);

}  // namespace mox::ResumeList
