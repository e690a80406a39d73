// The sessions a remote viewer may see, and the one reading of a live session record that the
// list, attach and follow paths share.
//
//   record(id)       <sessionsDir>/<id>.json while its holder lives (a single file name only)
//   rows(grant)      one row a session the grant may open: the record's summary for the grant,
//                    with the agent tool's state where the session runs one (claude_status for
//                    all; waiting_for and the newest API error of the transcript's tail for the
//                    owner)
//   list(...)        the reply to {"op":"list"}: {"machine","role","sessions"}, one line; the
//                    listing is logged (and, but for the owner's, audited) at most once in ten
//                    minutes per actor
//
// Owns what it remembers between listings: when each actor's listing was last logged, and what
// the last scan of each transcript's tail found, valid while the file's size and modification
// time are unchanged (only the owner's listings scan tails, so only they drop the entries of
// transcripts no longer listed).
//
// Threads: q() only. Files are read synchronously there, so a read must never wait on anything
// but the disk.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/access/access.h"
#include "core/access/remote_viewer.h"
#include "listen/live_table.h"

namespace mox {

class ListenerServer;

class SessionList {
 public:
  // What the last scan of a transcript's tail found.
  struct TailEntry {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::optional<nlohmann::json> error;
    bool operator==(const TailEntry&) const = default;
  };

  // The list of `server`, whose folders, clock, log and audit it uses.
  explicit SessionList(ListenerServer& server) : server_(server) {}
  SessionList(const SessionList&) = delete;
  SessionList& operator=(const SessionList&) = delete;

  std::optional<nlohmann::json> record(const std::string& id) const;
  std::vector<nlohmann::json> rows(const Access::Grant& grant);
  // The agent tool's state for the session process `pid`, from ~/.claude/sessions/<pid>.json;
  // with `readTail`, the newest API error of its transcript's tail too (the path scanned is
  // added to `seen`).
  nlohmann::json claudeFields(std::int64_t pid, bool readTail, std::set<std::string>& seen);
  void list(const LiveTable::Connection& connection, const RemoteViewer::Peer& peer,
            const Access::Grant& grant);

  // Transcript path -> its last scan.
  std::map<std::string, TailEntry>& tailCache() { return tailCache_; }

 private:
  ListenerServer& server_;
  std::map<std::string, double> listLogged_;  // actor -> when its listing was last logged
  std::map<std::string, TailEntry> tailCache_;
};

}  // namespace mox
