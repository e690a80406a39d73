// The session ledger's document: what a front end stores between runs.
//
//   {"entries":{"<id>":{"cwd":"/src/app","dismissed":false,"endedCleanly":false,
//                       "firstSeen":1714000000.25,"lastSeen":1714000060.5,"name":"APP",
//                       "pid":4242,"sessionId":"<id>", ...},...}}
//
// One object with the member "entries": one member per ledger entry, named by the key under
// which the ledger stores it. An entry carries the keys of SessionLedger::Entry's fields; a field
// that is absent is left out, never written as null. Times are JSON numbers of seconds since
// 1970-01-01 00:00:00 UTC, written as the shortest text that reads back to the same double, so
// a document reads back to the ledger that wrote it. Keys sorted, compact, "/" written "\/".
//
// Reading is all or nothing: "sessionId", "cwd", "name", "pid", "firstSeen", "lastSeen",
// "endedCleanly" and "dismissed" are required; "title", "goneAt", "lostInRestart", "held",
// "liveSince" and "oneShot" may be missing or null. A missing required key, a value of the wrong
// type, a text that is not JSON (cut short, not UTF-8, a key given twice) refuses the whole
// document. Unknown keys are ignored.
//
// Pure functions; any thread. Files: ledger_file.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/sessions/session_ledger.h"

namespace mox::LedgerDocument {

// The document of `ledger`. It always reads back: texts that are not UTF-8 (which JSON cannot
// carry) are written with U+FFFD in place of their ill-formed bytes, and a time that is not a
// finite number (which JSON cannot carry either) is left out when optional and written as 0
// when required.
std::string write(const SessionLedger& ledger);

// The ledger of a document; nothing when it cannot be read as a whole.
std::optional<SessionLedger> read(std::string_view text);

}  // namespace mox::LedgerDocument
