/*
 * Turns the stored session records into what one remote viewer may see, and answers a list request
 * with it. A listing filters the records by liveness and grant, joins each row with the agent
 * tool's own state by pid, and sends all rows in one reply. Owner listings also scan transcript
 * tails, through a cache keyed by path that is pruned after each pass. The cache and the log times
 * are plain maps without a lock, so the calls must stay on one thread.
 */
#include "listen/session_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/files.h"
#include "base/host_name.h"
#include "base/json_fields.h"
#include "core/access/access_audit.h"
#include "core/transcript/claude_join.h"
#include "listen/listener_server.h"
#include "listen/regular_file.h"
#include "rude/session_record.h"

namespace mox {

namespace {

// How long a logged listing keeps the same actor's next listings out of the log, in seconds.
constexpr double kListLogPeriod = 600;

// This machine's name as the system reports it, or "?" when it has none.
std::string machineName() {
  std::string name = ovix::host_name();
  return name.empty() ? "?" : name;
}

// An absent key leaves `to` as it was, so a row lacks the field instead of carrying null.
void copyKey(const nlohmann::json& from, nlohmann::json& to, const char* key) {
  if (const auto it = from.find(key); it != from.end()) to[key] = *it;
}

}  // namespace

// A record that does not load and one that is no longer live under the current boot id both give
// nothing.
std::optional<nlohmann::json> SessionList::record(const std::string& id) const {
  const ListenerServer::Settings& settings = server_.settings();
  std::optional<nlohmann::json> object = ovix::load_record(settings.sessionsDir, id);
  if (!object || !ovix::listener_record_is_live(*object, settings.bootId)) return std::nullopt;
  return object;
}

std::vector<nlohmann::json> SessionList::rows(const Access::Grant& grant) {
  const ListenerServer::Settings& settings = server_.settings();
  const bool owner = grant.role == LobbyRole::owner;
  std::set<std::string> seen;
  std::vector<nlohmann::json> rows;
  for (const ovix::StoredRecord& stored : ovix::read_session_records(settings.sessionsDir)) {
    // ".json" alone names no session.
    if (stored.id.empty()) continue;
    const nlohmann::json& rec = stored.record;
    // Tested before claudeFields(), so a session the grant may not open costs no further file
    // reads.
    if (!ovix::listener_record_is_live(rec, settings.bootId) || !Access::mayOpen(rec, grant)) {
      continue;
    }
    nlohmann::json row = Access::summary(rec, grant);
    // A pid beyond the signed range names no process; its file name would be wrong.
    if (const auto pid = ovix::json::int64_field(rec, ovix::record_keys::kPid)) {
      const nlohmann::json fields = claudeFields(*pid, owner, seen);
      copyKey(fields, row, "claude_status");
      if (owner) {
        copyKey(fields, row, "waiting_for");
        copyKey(fields, row, "api_error");
      }
    }
    rows.push_back(std::move(row));
  }

  // Only an owner's listing reads tails, so only it knows which cached transcripts are still
  // in use; other listings leave the cache as it is.
  if (owner) {
    // Runs after the loop, when `seen` holds the transcripts of all rows; pruning earlier would
    // drop entries still in use.
    std::erase_if(tailCache_, [&seen](const auto& item) { return !seen.contains(item.first); });
  }
  return rows;
}

nlohmann::json SessionList::claudeFields(std::int64_t pid, bool readTail,
                                         std::set<std::string>& seen) {
  const std::string& home = server_.settings().home;
  const std::optional<nlohmann::json> session =
      readObject(home + "/.claude/sessions/" + std::to_string(pid) + ".json");
  if (!session) return nlohmann::json::object();
  // The answer without an error; the early returns below fall back to it, so a missing transcript
  // never costs the row its status.
  nlohmann::json result = ClaudeJoin::fields(session, std::nullopt, false);
  if (!readTail) return result;

  const auto sessionId = session->find("sessionId");
  const auto cwd = session->find("cwd");
  // The type checks come first because get_ref() throws on a value that is not a string.
  if (sessionId == session->end() || !sessionId->is_string() || cwd == session->end() ||
      !cwd->is_string()) {
    return result;
  }
  const std::optional<std::string> path =
      ClaudeJoin::transcriptPath(home, cwd->get_ref<const std::string&>(),
                                 sessionId->get_ref<const std::string&>());
  if (!path) return result;

  struct stat st {};
  // A negative size is refused before the cast, which would turn it into a huge unsigned one.
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return result;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Nanoseconds tell apart two writes within one second: 5 s and 7 ns gives 5000000007.
  const std::int64_t mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                               st.st_mtim.tv_nsec;
  // Noted before the cache lookup, so a hit keeps its entry from being pruned too.
  seen.insert(*path);

  std::optional<nlohmann::json> error;
  // An entry with an empty error counts as a hit: "no error found" is remembered as well.
  if (const auto cached = tailCache_.find(*path); cached != tailCache_.end() &&
                                                  cached->second.size == size &&
                                                  cached->second.mtimeNs == mtimeNs) {
    error = cached->second.error;
  } else {
    struct stat opened {};
    OwnedFd file(ovix::files::open_regular(*path, opened));
    // Nothing is cached here, so the next owner listing tries the file again.
    if (file.fd < 0) return result;
    // A file of exactly tailBytes is read whole; one 10 bytes longer is read from offset 10, where
    // the text may begin mid-line.
    const bool truncated = size > ClaudeJoin::tailBytes;
    if (truncated) {
      // A failed move leaves the read at the start, which only scans more.
      (void)::lseek(file.fd, static_cast<off_t>(size - ClaudeJoin::tailBytes), SEEK_SET);
    }
    if (const std::optional<std::string> tail = ovix::files::read_rest(file.fd)) {
      error = ClaudeJoin::apiError(*tail, truncated);
    }
    // Stored under the size and time taken before the open: if the file grew meanwhile, the next
    // stat differs and the tail is scanned again.
    tailCache_[*path] = TailEntry{size, mtimeNs, error};
  }
  if (error) result["api_error"] = *error;
  return result;
}

void SessionList::list(const LiveTable::Connection& connection, const RemoteViewer::Peer& peer,
                       const Access::Grant& grant) {
  const std::string actor = Access::actor(peer, grant);
  std::vector<nlohmann::json> listed = rows(grant);

  const double now = server_.settings().now();
  const auto logged = listLogged_.find(actor);
  // The period counts from the last logged listing, not the last request, so steady polling still
  // logs: after one at 1000, a listing at 1600 is silent and one at 1601 is logged.
  if (logged == listLogged_.end() || now - logged->second > kListLogPeriod) {
    listLogged_[actor] = now;
    server_.log("I", "remote: " + actor + " listed sessions (logged once per 10 min)");
    if (grant.role != LobbyRole::owner) {
      AccessAudit::Entry entry = server_.auditTrail().entry("list", actor, grant.login, now);
      entry.seconds = 0;
      entry.lines = static_cast<std::int64_t>(listed.size());
      entry.ended = "listed " + std::to_string(listed.size());
      server_.auditTrail().write(entry);
    }
  }

  // `listed` is moved from here, so the audit entry above has to take its count first.
  nlohmann::json reply_object{{"machine", machineName()},
                              {"role", std::string(name(grant.role))},
                              {"sessions", std::move(listed)}};
  ListenerServer::reply(connection, reply_object);
}

}  // namespace mox
