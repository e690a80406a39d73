// One list of lost sessions from two places: the session ledger remembers the sessions the
// workspace saw go away, and the holder lists the lost holder sessions it can restart (Row). A
// front end that offers to pick up lost sessions shows the merge of both; these functions filter
// and index the holder's rows, turn a row into a ledger entry, find the row behind a ledger
// entry, and merge.
//
// An entry made from a holder row is keyed "hold:" followed by the row's id; every other ledger
// entry by the agent tool's own session id (or whatever id the front end reported).
//
// Pure functions; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sessions/holder_recovery.h"
#include "core/sessions/session_ledger.h"

namespace mox::HolderRecovery {

inline constexpr std::string_view holdPrefix = "hold:";

// The rows not dismissed, in order.
std::vector<Row> offered(const std::vector<Row>& rows);

// The offered rows lost in a restart, in order.
std::vector<Row> lostInRestart(const std::vector<Row>& rows);

// The rows by their agent session id; rows without one are left out, and of two rows with the
// same id the first keeps it.
std::map<std::string, Row> byAgentSession(const std::vector<Row>& rows);

// The row behind a ledger session id: for "hold:<id>" the first row with that id, for any other
// id the first row carrying it as agent session id. Nothing when rows are absent or none fits.
std::optional<Row> row(std::string_view sessionId, const std::optional<std::vector<Row>>& rows);

// The ledger entry that stands for a row: keyed "hold:<id>", named after its crew or else its
// folder, titled after its agent tool, gone (and, when lost in a restart, lost in it) at lostAt.
// A folder's name is its last path component upper-cased; a worktree folder
// "<project>.qiv-<n>..." reads "<PROJECT> · INTENT <n>".
SessionLedger::Entry entry(const Row& row);

struct Merged {
  std::vector<SessionLedger::Entry> all;      // the restart list, then the others newest first
  std::vector<SessionLedger::Entry> restart;  // the sessions lost in a restart

  bool operator==(const Merged&) const = default;
};

// Merges the ledger's recoverable entries (SessionLedger::recoverable) and those lost in the
// latest restart (SessionLedger::lostInRestart) with the holder's rows, absent when the holder's
// list was not available (then both lists come back as given).
//   - A ledger entry whose agent session has a dismissed row is dropped; one with a row goes to
//     the restart list when the row says restart, else to the others; one without a row goes to
//     the restart list when ledgerRestart holds its id.
//   - Offered rows of lane "agent" lost at most `window` seconds before `now` (or later) are added
//     as entries, unless the ledger already offers their agent session.
//   - The others are sorted newest first (an absent goneAt last, ties kept in order); the restart
//     list keeps its order.
Merged merge(const std::vector<SessionLedger::Entry>& recoverable,
             const std::vector<SessionLedger::Entry>& ledgerRestart,
             const std::optional<std::vector<Row>>& rows, double now, double window);

}  // namespace mox::HolderRecovery
