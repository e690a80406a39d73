/*
 * Checks how live session records on disk become the rows a remote peer is shown. The fixture
 * writes records, agent tool session files and transcripts under a throwaway home, then asks the
 * server's SessionList on the server's own queue, either directly for rows or through a socket for
 * the whole reply. What comes back depends on the holder process being alive, on the caller's
 * grant and role, and on a per-transcript cache of tail scans. Time comes from a clock the tests
 * move by hand, which the logging and audit checks rely on.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "child_processes.h"
#include "core/transcript/claude_join.h"
#include "listen/listener_server.h"
#include "listen/session_list.h"
#include "listen_fixture.h"

namespace mox {
namespace {

using nlohmann::json;

using ovix::test::Sleeper;

// The pid of a process that has exited and been reaped.
int deadPid() { return ovix::test::reaped_pid(); }

// The owner's "*" covers any folder, while the other two grants name only "shop": a record in
// /src/shop is listed for all three, one in /src/other for the owner alone.
Access::Grant ownerGrant() { return {"ana@example.com", LobbyRole::owner, {"*"}, {}, {}}; }
Access::Grant personGrant() { return {"bo@example.com", LobbyRole::driver, {"shop"}, {}, {}}; }
Access::Grant agentGrant() {
  return {"tag:ci", LobbyRole::viewer, {"shop"}, "2025-01-01", "2099-01-01"};
}

// One transcript line the agent tool flags as an API error, padded to exactly `bytes` bytes with
// its line feed.
std::string apiErrorLine(std::size_t bytes, const std::string& error = "overloaded") {
  json line = {{"type", "assistant"}, {"isApiErrorMessage", true}, {"error", error}, {"pad", ""}};
  // The size with an empty pad, plus one for the line feed. Each 'x' adds one byte, since JSON
  // does not escape it: for 200 bytes and "overloaded", bare is 76 and the pad is 124 long.
  // `bytes` must be at least `bare`, or the unsigned subtraction wraps around.
  const std::size_t bare = line.dump().size() + 1;
  line["pad"] = std::string(bytes - bare, 'x');
  return line.dump() + "\n";
}

std::set<std::string> idsOf(const std::vector<json>& rows) {
  std::set<std::string> ids;
  // A row without an id shows up as "?" and fails the comparison. Duplicates collapse in the set,
  // so this proves which ids are listed, not how often.
  for (const json& row : rows) ids.insert(row.value("id", "?"));
  return ids;
}

const RemoteViewer::Peer kAna{"ana@example.com", "mac", {}};
const RemoteViewer::Peer kBo{"bo@example.com", "laptop", {}};
const RemoteViewer::Peer kCi{"tagged-devices", "ci-box", {"tag:ci"}};

// A home with a server whose clock the test sets, and a live holder to name in records.
class SessionListTest : public ::testing::Test {
 protected:
  SessionListTest() {
    auto settings = home.settings();
    // The lambda holds its own shared_ptr to the clock, so the server can still read the time
    // whatever the order in which the fixture's members are destroyed.
    settings.now = [clock = clock] { return clock->load(); };
    server = std::make_unique<ListenerServer>(settings);
  }

  void writeLive(const std::string& id, json record) {
    // Overwrites any holder_pid in the given record; a test that wants a dead holder calls
    // home.writeRecord itself.
    record["holder_pid"] = holder.pid();
    home.writeRecord(id, std::move(record));
  }
  // The agent tool's session file for `pid`.
  void writeClaudeSession(std::int64_t pid, const json& session) {
    // A failed ASSERT in a helper returns from the helper only; the test that called it carries
    // on.
    ASSERT_TRUE(ovix::files::make_dirs(home.home() + "/.claude/sessions", 0700).ok());
    home.write(home.home() + "/.claude/sessions/" + std::to_string(pid) + ".json", session.dump());
  }
  std::string transcriptOf(const std::string& cwd, const std::string& sessionId) {
    // Dereferenced unchecked: the cwd and session id must be ones that yield a path.
    return *ClaudeJoin::transcriptPath(home.home(), cwd, sessionId);
  }
  void writeTranscript(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(ovix::files::make_dirs(path.substr(0, path.rfind('/')), 0700).ok());
    home.write(path, bytes);
  }

  std::vector<json> sessionsFor(const Access::Grant& grant) {
    std::vector<json> rows;
    // The lambda fills a local by reference, so this depends on sync returning only after the
    // lambda has run.
    server->q().sync([&] { rows = server->sessionList().rows(grant); });
    return rows;
  }
  std::optional<json> recordOf(const std::string& id) {
    std::optional<json> out;
    server->q().sync([&] { out = server->sessionList().record(id); });
    return out;
  }
  // The reply line of a list request, parsed.
  json listAs(const RemoteViewer::Peer& peer, const Access::Grant& grant) {
    auto wire = test::connect(*server);
    server->q().sync([&] { server->sessionList().list(wire.server, peer, grant); });
    return json::parse(test::readToEnd(wire.client));
  }
  // Returns a copy taken on the queue. Changing it leaves the server's cache alone; a test that
  // wants to alter an entry must do so through sessionList() inside sync.
  std::map<std::string, SessionList::TailEntry> tailCache() {
    std::map<std::string, SessionList::TailEntry> out;
    server->q().sync([&] { out = server->sessionList().tailCache(); });
    return out;
  }

  test::ListenHome home;
  Sleeper holder;
  std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(1'750'000'000);
  // Declared last, so it is destroyed first, while the home and the holder process still exist.
  std::unique_ptr<ListenerServer> server;
};

TEST_F(SessionListTest, ARecordCountsOnlyWhileItsHolderLivesOnThisBoot) {
  struct Case {
    const char* what;
    std::string text;
    bool live;
  };
  const std::string pid = std::to_string(holder.pid());
  // A record with no boot_id is still accepted, but one naming another boot is not, even with a
  // live pid, because pids are reused after a restart. This process's own pid is alive too and is
  // still refused.
  const std::vector<Case> cases = {
      {"live holder", R"({"holder_pid":)" + pid + "}", true},
      {"this boot", R"({"boot_id":")" + home.settings().bootId + R"(","holder_pid":)" + pid + "}",
       true},
      {"another boot", R"({"boot_id":"not-this-boot","holder_pid":)" + pid + "}", false},
      {"dead holder", R"({"holder_pid":)" + std::to_string(deadPid()) + "}", false},
      {"pid as text", R"({"holder_pid":")" + pid + R"("})", false},
      {"no pid", R"({"id":"x"})", false},
      {"the listener itself", R"({"holder_pid":)" + std::to_string(::getpid()) + "}", false},
      {"not JSON", "{\"holder_pid\":" + pid, false},
      {"an array", "[" + pid + "]", false},
  };
  for (const Case& c : cases) {
    // Every case rewrites the same file, so each answer has to come from the text just written and
    // not from an earlier read.
    home.write(home.sessionsDir() + "/0a1b2c3d.json", c.text);
    EXPECT_EQ(recordOf("0a1b2c3d").has_value(), c.live) << c.what;
  }
  EXPECT_EQ(recordOf("0b1b2c3d"), std::nullopt) << "no file";

  // The record comes back whole; an id only ever names a file inside the sessions folder.
  const json rec = {{"holder_pid", holder.pid()}, {"cwd", "/src/shop"}, {"id", "0a1b2c3d"}};
  home.write(home.sessionsDir() + "/0a1b2c3d.json", rec.dump());
  EXPECT_EQ(recordOf("0a1b2c3d"), rec);
  // The content names a live holder, so the refusal of "../x" below cannot be put down to a dead
  // one.
  home.write(home.home() + "/Library/Application Support/Mox/x.json", rec.dump());
  EXPECT_EQ(recordOf("../x"), std::nullopt);
  EXPECT_EQ(recordOf(""), std::nullopt);
}

TEST_F(SessionListTest, ListingKeepsLiveRecordsTheGrantCovers) {
  writeLive("0a000001", {{"cwd", "/src/shop"}});
  writeLive("abc", {{"cwd", "/src/shop"}});  // any .json name is read, and must still be live
  writeLive("0a000003", {{"cwd", "/src/other"}});
  // Its folder is covered by all three grants; owner_only alone keeps it from the driver and the
  // viewer.
  writeLive("0a000004", {{"cwd", "/src/shop"}, {"owner_only", true}});
  home.writeRecord("0a000002", {{"cwd", "/src/shop"}, {"holder_pid", deadPid()}});
  home.write(home.sessionsDir() + "/0a000005.sock.json.txt", "{}");
  // This file and the next name a live holder, so only their names can rule them out: one lacks
  // the .json suffix, the other has nothing before it.
  home.write(home.sessionsDir() + "/notes", json{{"holder_pid", holder.pid()}}.dump());
  home.write(home.sessionsDir() + "/.json", json{{"holder_pid", holder.pid()}}.dump());
  // A fifo under a record's name has no writer: opening or reading it must not hold the queue.
  ASSERT_EQ(::mkfifo((home.sessionsDir() + "/0a000006.json").c_str(), 0600), 0);

  EXPECT_EQ(idsOf(sessionsFor(ownerGrant())),
            (std::set<std::string>{"0a000001", "abc", "0a000003", "0a000004"}));
  EXPECT_EQ(idsOf(sessionsFor(personGrant())), (std::set<std::string>{"0a000001", "abc"}));
  EXPECT_EQ(idsOf(sessionsFor(agentGrant())), (std::set<std::string>{"0a000001", "abc"}));

  ListenerServer elsewhere([&] {
    auto settings = home.settings();
    settings.sessionsDir = home.home() + "/missing";
    return settings;
  }());
  // Starts with one element, so finding it empty shows that rows() returned an empty list for the
  // missing folder.
  std::vector<json> none = {json::object()};
  elsewhere.q().sync([&] { none = elsewhere.sessionList().rows(ownerGrant()); });
  EXPECT_TRUE(none.empty());
}

TEST_F(SessionListTest, EachRoleSeesItsOwnKeys) {
  writeLive("0a000001", {{"cwd", "/src/shop"}, {"pid", 4242}, {"crew", "blue"}, {"lane", "agent"}});
  writeLive("0a000002", {{"cwd", "/src/shop"}, {"pid", 4243}});  // no agent tool session file
  ASSERT_TRUE(ovix::files::make_dirs(home.home() + "/.claude/sessions", 0700).ok());
  // With no writer, a blocking open of this fifo would hang the listing. The row must still
  // appear, just without claude_status.
  ASSERT_EQ(::mkfifo((home.home() + "/.claude/sessions/4243.json").c_str(), 0600), 0);
  // The record's pid picks this file, and its cwd and sessionId in turn pick the transcript that
  // holds the API error.
  writeClaudeSession(4242, {{"status", "busy"}, {"waitingFor", "approval"}, {"sessionId", "s-1"},
                            {"cwd", "/src/shop"}});
  writeTranscript(transcriptOf("/src/shop", "s-1"), apiErrorLine(300));

  auto rowOf = [](const json& reply, const std::string& id) {
    for (const json& row : reply["sessions"]) {
      if (row["id"] == id) return row;
    }
    // An id that is not listed gives null, and indexing a const null throws, so a missing row
    // cannot pass for a row that merely lacks a key.
    return json();
  };
  const json owner = listAs(kAna, ownerGrant());
  EXPECT_EQ(owner["role"], "owner");
  EXPECT_TRUE(owner["machine"].is_string() && !owner["machine"].get<std::string>().empty());
  const json full = rowOf(owner, "0a000001");
  EXPECT_EQ(full["cwd"], "/src/shop");
  EXPECT_EQ(full["crew"], "blue");
  EXPECT_EQ(full["pid"], 4242);
  EXPECT_EQ(full["claude_status"], "busy");
  EXPECT_EQ(full["waiting_for"], "approval");
  EXPECT_EQ(full["api_error"]["error"], "overloaded");
  EXPECT_FALSE(full.contains("project"));
  const json bare = rowOf(owner, "0a000002");
  EXPECT_EQ(bare["pid"], 4243);
  EXPECT_FALSE(bare.contains("claude_status"));

  for (const auto& [peer, grant, role] :
       {std::tuple{kBo, personGrant(), "driver"}, std::tuple{kCi, agentGrant(), "viewer"}}) {
    const json reply = listAs(peer, grant);
    EXPECT_EQ(reply["role"], role);
    const json row = rowOf(reply, "0a000001");
    EXPECT_EQ(row["project"], "shop") << role;
    EXPECT_EQ(row["claude_status"], "busy") << role;
    // The owner's row for this same record has all three keys, so their absence here comes from
    // the role and not from missing data.
    for (const char* hidden : {"cwd", "waiting_for", "api_error"}) {
      EXPECT_FALSE(row.contains(hidden)) << role << " sees " << hidden;
    }
  }
}

TEST_F(SessionListTest, TheTailIsTheLast262144Bytes) {
  writeLive("0a000001", {{"cwd", "/src/shop"}, {"pid", 4242}});
  writeClaudeSession(4242, {{"status", "idle"}, {"sessionId", "s-1"}, {"cwd", "/src/shop"}});
  const std::string path = transcriptOf("/src/shop", "s-1");
  const std::size_t tail = ClaudeJoin::tailBytes;
  // at(0) throws when nothing is listed, so false means a row without the error, never a missing
  // row. The transcripts below all differ in size, so none matches the size cached before it.
  auto apiErrorListed = [&] { return sessionsFor(ownerGrant()).at(0).contains("api_error"); };

  // Exactly the tail: read whole, its first line is complete.
  writeTranscript(path, apiErrorLine(tail));
  EXPECT_TRUE(apiErrorListed());
  // One byte more: the read starts at byte 1, where the same line begins, but it may be cut and
  // is dropped. Reading from byte 0, or taking the bytes as untruncated, would find it.
  writeTranscript(path, "\n" + apiErrorLine(tail));
  EXPECT_FALSE(apiErrorListed());
  // A short transcript is read from its start.
  writeTranscript(path, apiErrorLine(200));
  EXPECT_TRUE(apiErrorListed());
}

TEST_F(SessionListTest, AnUnchangedTranscriptIsNotScannedAgain) {
  writeLive("0a000001", {{"cwd", "/src/shop"}, {"pid", 4242}});
  writeClaudeSession(4242, {{"status", "idle"}, {"sessionId", "s-1"}, {"cwd", "/src/shop"}});
  const std::string path = transcriptOf("/src/shop", "s-1");
  writeTranscript(path, apiErrorLine(300, "first"));
  EXPECT_EQ(sessionsFor(ownerGrant()).at(0)["api_error"]["error"], "first");
  // Checked first because operator[] on the returned copy would quietly create an empty entry.
  ASSERT_TRUE(tailCache().contains(path));
  EXPECT_EQ(tailCache()[path].size, 300u);

  // A scan would find "first" again; the cached answer is what comes back.
  server->q().sync(
      [&] { server->sessionList().tailCache()[path].error = json{{"error", "from the cache"}}; });
  EXPECT_EQ(sessionsFor(ownerGrant()).at(0)["api_error"]["error"], "from the cache");

  // A transcript that grew is scanned again.
  ASSERT_TRUE(ovix::files::append_line(path, apiErrorLine(300, "second")));
  EXPECT_EQ(sessionsFor(ownerGrant()).at(0)["api_error"]["error"], "second");
  EXPECT_EQ(tailCache()[path].size, 600u);

  // Only owners read tails, so only an owner's listing drops what it no longer sees.
  ASSERT_EQ(::unlink((home.sessionsDir() + "/0a000001.json").c_str()), 0);
  sessionsFor(personGrant());
  EXPECT_TRUE(tailCache().contains(path));
  sessionsFor(ownerGrant());
  EXPECT_TRUE(tailCache().empty());
}

TEST_F(SessionListTest, ListingsAreLoggedOncePerTenMinutesPerActor) {
  writeLive("0a000001", {{"cwd", "/src/shop"}});
  writeLive("0a000002", {{"cwd", "/src/shop"}});
  auto logged = [&](const std::string& actor) {
    const std::string text = home.logText();
    const std::string line = "remote: " + actor + " listed sessions (logged once per 10 min)\n";
    int count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  };
  const double start = clock->load();
  listAs(kBo, personGrant());
  // Exactly 600 seconds after the first listing is still inside the window, so nothing new is
  // logged for this actor; at 601 it is.
  clock->store(start + 600);
  EXPECT_EQ(listAs(kBo, personGrant())["sessions"].size(), 2u);
  listAs(kAna, ownerGrant());
  EXPECT_EQ(logged("driver:bo@laptop"), 1);
  EXPECT_EQ(logged("owner:ana@mac"), 1);
  clock->store(start + 601);
  listAs(kBo, personGrant());
  listAs(kCi, agentGrant());
  EXPECT_EQ(logged("driver:bo@laptop"), 2);

  // The owner's listings are logged, never audited.
  const std::vector<AccessAudit::Entry> audit = home.audit();
  // Five listings leave three entries: the driver's at the start and at 601, and the agent's. The
  // driver's at 600 fell inside the window, and the owner's is not audited.
  ASSERT_EQ(audit.size(), 3u);
  // The 2 and "listed 2" are the two live records. The driver's second entry must differ from this
  // one in its time alone.
  AccessAudit::Entry expected{start, 0, "driver:bo@laptop", "bo@example.com", "person", "list",
                              "-", "-", "-", 0, 2, 0, "listed 2"};
  EXPECT_EQ(audit[0], expected);
  expected.at = start + 601;
  EXPECT_EQ(audit[1], expected);
  // The agent's grant has the viewer role, yet its actor begins with "agent", and the name comes
  // from the tag "tag:ci" rather than from the peer's login.
  EXPECT_EQ(audit[2].actor, "agent:ci@ci-box");
  EXPECT_EQ(audit[2].kind, "agent");
}

}  // namespace
}  // namespace mox
