// The follow stream through a real loopback connection: what a follower reads, what the log and
// the audit say. Session records name this test process as their holder, so they count as live
// until a test removes them. The server's clock is the wall clock plus a shift the test can
// move, so that 15 quiet seconds pass without waiting for them.
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/whole_file.h"
#include "core/transcript/context_gauge.h"
#include "core/transcript/events_digest.h"
#include "core/transcript/transcript_digest.h"
#include "core/transcript/transcript_orient.h"
#include "listen/listener_server.h"
#include "listen_fixture.h"

namespace mox::follow_stream_test {
namespace {

using nlohmann::json;

// The id names the record file and the event log. The expected texts below spell it out as
// 0a1b2c3d, so a change here must be made there too.
const std::string kId = "0a1b2c3d";
const std::string kSid = "5f0c1e2a-0000-4000-8000-000000000001";
// The secret sits in the message text. An owner's raw view must carry this line unchanged, while
// the digest must scrub it exactly once.
const std::string kSecretLine =
    R"({"type":"user","timestamp":"2025-03-01T11:00:00Z","message":{"content":"use password=abcdefghijklmnopqrstuv0 now"}})";

// Returns the line without its newline, and callers add it. dump() writes no spaces and sorts the
// keys, so the same text gives the same bytes in the file and in the expectation, and offsets can
// be summed from sizes.
std::string userLine(const std::string& text) {
  return json{{"type", "user"},
              {"timestamp", "2025-03-01T11:00:00Z"},
              {"message", {{"content", text}}}}
      .dump();
}

// Every grant gets the same project list, so the cases below differ only in login and role.
Access::Grant grantOf(const std::string& login, LobbyRole role) {
  Access::Grant grant;
  grant.login = login;
  grant.role = role;
  grant.projects = {"*"};
  return grant;
}
const Access::Grant kOwner = grantOf("ana@example.com", LobbyRole::owner);
const Access::Grant kPerson = grantOf("bo@example.com", LobbyRole::answerer);
const Access::Grant kAgent = grantOf("tag:ci", LobbyRole::viewer);

// The expected actor in the log and the audit is worked out from this same peer and grant. An
// agent's login therefore goes into the list in the third field, and a person's into the first.
RemoteViewer::Peer peerOf(const Access::Grant& grant) {
  if (grant.isAgent()) return RemoteViewer::Peer{"tagged-devices", "runner", {grant.login}};
  return RemoteViewer::Peer{grant.login, "laptop", {}};
}

// Splits received bytes into complete lines (a partial last line is left out).
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // For "a\nb\nc" the search starts at 0, 2 and 4. It yields "a" and "b", finds no newline after
  // "c" and stops. Two newlines in a row yield an empty line.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

// Compares whole, finished lines, so neither a line still arriving nor one that merely contains
// the text counts.
bool hasLine(const std::string& text, const std::string& line) {
  for (const auto& l : linesOf(text))
    if (l == line) return true;
  return false;
}

// Keys are in the order the server sends them, because the result is compared byte for byte. `at`
// is an offset in the transcript file, not in the bytes received: cursorLine(42) is
// {"at":42,"op":"cursor"}.
std::string cursorLine(std::uint64_t at) {
  return "{\"at\":" + std::to_string(at) + ",\"op\":\"cursor\"}";
}

// A file that cannot be examined counts as 0 bytes, the same as an empty one.
std::uint64_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Gives each test a home, a server on a movable clock and a live process to hold the session. A
// test writes a record and usually a transcript, opens a follow and reads the client's end of the
// socket. The server's live table is touched only inside q().sync().
class FollowStreamTest : public ::testing::Test {
 protected:
  FollowStreamTest() {
    auto settings = home_.settings();
    auto shift = shift_;
    // The original clock is copied out before settings.now is replaced. A clock that called
    // settings.now itself would call itself without end.
    auto wall = settings.now;
    settings.now = [wall, shift] { return wall() + shift->load(); };
    server_ = std::make_unique<ListenerServer>(settings);
    // The listener never counts its own process as a holder: a child stands in for one.
    char sleep[] = "sleep";
    // The argument list of posix_spawnp takes pointers to writable characters, hence arrays
    // instead of literals. The child sleeps for an hour, and the destructor ends it sooner.
    char forever[] = "3600";
    char* argv[] = {sleep, forever, nullptr};
    // A failed spawn leaves the pid unspecified, so it is set back to -1, which the destructor
    // checks.
    if (::posix_spawnp(&holder_, "sleep", nullptr, nullptr, argv, environ) != 0) holder_ = -1;
  }
  ~FollowStreamTest() override {
    // The server goes first, while the holder still lives and the home still exists, so it does
    // not meet a dying session during teardown.
    server_.reset();
    // The check matters beyond tidiness: kill() with -1 would signal every process this user may
    // signal. The wait afterwards keeps the killed child from staying behind as a zombie.
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
    }
  }

  // A claude lane whose transcript is `sid`.jsonl in the project folder of /src/app.
  std::string claudeSession(const std::string& sid = kSid) {
    // The slug must come from the same path as the record's "cwd". The folders are made one level
    // at a time, since mkdir() creates no parents, and a second call simply finds them there.
    std::string folder = home_.home() + "/.claude/projects/" + ContextGauge::projectSlug("/src/app");
    ::mkdir((home_.home() + "/.claude").c_str(), 0700);
    ::mkdir((home_.home() + "/.claude/projects").c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    // Only the record is written; the caller writes the transcript at the returned path. Calling
    // again with another sid rewrites the same record, which is how a test moves the session to a
    // new transcript.
    home_.writeRecord(kId, json{{"lane", "agent"},
                                {"holder_pid", holder_},
                                {"source", "claude"},
                                {"agent_session_id", sid},
                                {"cwd", "/src/app"}});
    return folder + "/" + sid + ".jsonl";
  }

  // A codex lane whose event log is <id>.events.jsonl beside its record.
  std::string laneSession() {
    // The event log itself is not created, and the first test relies on that to get a record
    // without a transcript.
    home_.writeRecord(kId, json{{"lane", "agent"}, {"source", "codex"}, {"holder_pid", holder_},
                                {"events_file", kId + ".events.jsonl"}, {"cwd", "/src/app"}});
    return home_.sessionsDir() + "/" + kId + ".events.jsonl";
  }

  // This is how a test ends a session: the follower is then sent the "ended" line.
  void removeRecord() { std::remove((home_.sessionsDir() + "/" + kId + ".json").c_str()); }

  // Rewrites the file as its old content plus the text, so offsets already handed out stay valid.
  // A missing file counts as empty.
  static void append(const std::string& path, const std::string& text) {
    auto old = ovix::files::read_all(path).value_or("");
    ovix::files::write_whole(path, old + text);
  }

  test::Wire follow(const Access::Grant& grant, bool digest = false, bool orient = false,
                    std::optional<std::uint64_t> cursor = std::nullopt,
                    std::optional<std::string> name = std::nullopt, std::int64_t lines = 400,
                    bool narrowed = false) {
    // The follow is started on the server's queue, and sync() returns once that call is done. The
    // lambda can therefore capture the parameters by reference.
    auto wire = test::connect(*server_);
    if (narrowed) {
      // Small socket buffers on both ends, so that a batch stays on its way while nobody reads.
      int size = 65536;
      ::setsockopt(wire.client, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      // Both sizes are set before follow() starts sending. Even if the kernel doubles the 64 KiB
      // asked for at each end, that stays well below a batch of 1 MiB.
      wire.server->set_option(asio::socket_base::send_buffer_size(size));
    }
    server_->q().sync([&] {
      server_->follow(wire.server, kId, cursor, name, lines, digest, orient, peerOf(grant), grant,
                      "app");
    });
    return wire;
  }
  // An owner's raw follow whose connection holds little: see bigTranscript().
  test::Wire followNarrowed() {
    // The limit of 400 lines is above the 32 lines of the big transcript, so it does not shorten
    // what is sent.
    return follow(kOwner, false, false, std::nullopt, std::nullopt, 400, true);
  }

  // Reads until at least `count` complete lines have arrived.
  static std::string readLines(int fd, std::size_t count) {
    // May return more than `count` lines, and a partial one after them, since a single read can
    // bring several.
    return test::readUntil(fd, [&](const std::string& r) { return linesOf(r).size() >= count; });
  }

  std::size_t liveCount() {
    std::size_t n = 0;
    server_->q().sync([&] { n = server_->liveTable().size(); });
    return n;
  }

  test::ListenHome home_;
  // Seconds added to the wall clock. The server's clock holds its own share of it, and it is
  // atomic because the test changes it while the server may be reading it.
  std::shared_ptr<std::atomic<double>> shift_ = std::make_shared<std::atomic<double>>(0);
  std::unique_ptr<ListenerServer> server_;
  pid_t holder_ = -1;
};

TEST_F(FollowStreamTest, WithoutATranscriptTheErrorEndsTheConnection) {
  // No record at all, then a record whose lane names no event log that exists.
  auto wire = follow(kOwner);
  EXPECT_EQ(test::readToEnd(wire.client), "{\"error\":\"no transcript for session 0a1b2c3d\"}\n");
  // Now the record exists but the event log it names does not. The answer is the same, and neither
  // attempt enters the live table.
  laneSession();
  auto again = follow(kOwner);
  EXPECT_EQ(test::readToEnd(again.client), "{\"error\":\"no transcript for session 0a1b2c3d\"}\n");
  EXPECT_EQ(liveCount(), 0u);
  EXPECT_TRUE(home_.audit().empty());
}

TEST_F(FollowStreamTest, OpeningCursorResumesOnlyAMatchingTranscriptWithinTheFile) {
  std::string path = claudeSession();
  const std::vector<std::string> raw = {userLine("one"), userLine("two"), userLine("three"),
                                        userLine("four"), userLine("five")};
  std::string text;
  std::vector<std::uint64_t> starts;
  for (const auto& l : raw) {
    // Noted before the line is added, so starts[i] is the first byte of line i. The lines take 79,
    // 79, 81, 80 and 80 bytes with their newlines, giving starts of 0, 79, 158, 239 and 319 and a
    // size of 399.
    starts.push_back(text.size());
    text += l + "\n";
  }
  home_.write(path, text);
  const std::uint64_t size = text.size();

  struct Case {
    std::optional<std::uint64_t> cursor;
    std::optional<std::string> name;
    bool resumed;
    std::size_t firstLine;  // index of the first line streamed after the header
  };
  // All cases ask for 2 lines. Resuming at byte 158 still sends three lines, because a cursor that
  // is accepted overrides the limit. Cursor 400 lies one byte past the end, so that follow opens
  // at 239 with the last two lines.
  const Case cases[] = {
      {starts[2], kSid, true, 2},          // a matching cursor: resume at its byte
      {size + 1, kSid, false, 3},          // beyond the file: the last 2 lines
      {starts[1], "other-name", false, 3}, // another transcript's cursor
      {std::nullopt, std::nullopt, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor ? std::to_string(*c.cursor) : "none");
    auto wire = follow(kOwner, false, false, c.cursor, c.name, 2);
    // The cursor at the file's size comes after the lines, so once it is here the whole opening
    // has arrived.
    std::string got = test::readUntil(wire.client, [&](const std::string& r) {
      return hasLine(r, cursorLine(size));
    });
    auto lines = linesOf(got);
    ASSERT_GE(lines.size(), 2u);
    std::uint64_t from = starts[c.firstLine];
    EXPECT_EQ(json::parse(lines[0]),
              (json{{"op", "following"}, {"id", kId}, {"cursor", from}, {"resumed", c.resumed},
                    {"size", size}, {"transcript", kSid}, {"view", "raw"}}));
    std::vector<std::string> expected(raw.begin() + static_cast<long>(c.firstLine), raw.end());
    expected.push_back(cursorLine(size));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
  }
}

TEST_F(FollowStreamTest, OnlyTheOwnerReadsRawLinesOthersGetTheRedactedDigest) {
  std::string path = claudeSession();
  home_.write(path, kSecretLine + "\n");
  const std::string digestView = std::string(TranscriptDigest::schema);
  // The expected line comes from the digest code itself, so this test does not fix its format. The
  // two checks below make sure the sample gives one line to compare and one scrubbed secret.
  const auto digested = TranscriptDigest::counted(kSecretLine, home_.home());
  ASSERT_EQ(digested.lines.size(), 1u);
  ASSERT_EQ(digested.scrubbed, 1);

  struct Case {
    Access::Grant grant;
    bool digest;
    std::string view;
    std::string line;
    std::string logged;
  };
  // The requested view counts only for the owner: the person asks for raw lines and still gets the
  // digest. The newline ending each logged text keeps the raw form from matching a "(digest)"
  // entry.
  const Case cases[] = {
      {kOwner, false, "raw", kSecretLine, "following 0a1b2c3d\n"},
      {kOwner, true, digestView, digested.lines[0], "following 0a1b2c3d (digest)\n"},
      {kPerson, false, digestView, digested.lines[0], "following 0a1b2c3d (digest)\n"},
      {kAgent, true, digestView, digested.lines[0], "following 0a1b2c3d (digest)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grant.login + (c.digest ? " digest" : " raw"));
    auto wire = follow(c.grant, c.digest);
    std::string got = readLines(wire.client, 3);
    auto lines = linesOf(got);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(json::parse(lines[0])["view"], c.view);
    EXPECT_EQ(lines[1], c.line);
    // The cursor counts bytes of the raw transcript, plus 1 for the newline, in the digest view
    // too. A digest line may have quite another length.
    EXPECT_EQ(lines[2], cursorLine(kSecretLine.size() + 1));
    auto actor = Access::actor(peerOf(c.grant), c.grant);
    EXPECT_TRUE(test::eventually([&] {
      return home_.logText().find("remote: " + actor + " " + c.logged) != std::string::npos;
    }));
  }
}

TEST_F(FollowStreamTest, StreamsAppendsRestartsAfterTruncationEndsWithTheSessionAndAudits) {
  std::string path = claudeSession();
  home_.write(path, userLine("before") + "\n");
  auto wire = follow(kPerson);
  std::string got = readLines(wire.client, 3);  // header, the digest of "before", cursor
  std::string header = linesOf(got)[0];

  append(path, kSecretLine + "\n");
  std::uint64_t grown = sizeOf(path);
  // Each read is added to `got`, because the audit's byte count is checked against the full stream
  // at the end.
  got += test::readUntil(wire.client, [&](const std::string& r) {
    return hasLine(r, cursorLine(grown));
  });
  const auto digested = TranscriptDigest::counted(kSecretLine, home_.home());
  EXPECT_TRUE(hasLine(got, digested.lines[0])) << got;
  EXPECT_EQ(got.find("abcdefghijklmnopqrstuv0"), std::string::npos);

  // Cut to nothing: the follower is told to start over from byte 0.
  home_.write(path, "");
  std::string after = test::readUntil(wire.client, [](const std::string& r) {
    return r.find("\"op\":\"following\"") != std::string::npos &&
           r.find(cursorLine(0)) != std::string::npos;
  });
  ASSERT_FALSE(linesOf(after).empty());
  EXPECT_EQ(json::parse(linesOf(after)[0]),
            (json{{"op", "following"}, {"id", kId}, {"cursor", 0}, {"resumed", false},
                  {"size", 0}, {"transcript", kSid}, {"view", TranscriptDigest::schema}}));
  got += after;

  removeRecord();
  // Something may arrive ahead of the end line, so only the end of the tail is compared.
  std::string tail = test::readToEnd(wire.client);
  const std::string ended = "{\"op\":\"ended\",\"reason\":\"the session ended\"}\n";
  ASSERT_GE(tail.size(), ended.size());
  EXPECT_EQ(tail.substr(tail.size() - ended.size()), ended);
  // The count below takes off only the first header with its newline and the end line. The header
  // sent after the cut is therefore part of the audited bytes.
  got += tail;

  EXPECT_TRUE(test::eventually([&] { return home_.audit().size() == 1; }));
  auto entries = home_.audit();
  ASSERT_EQ(entries.size(), 1u);
  const auto& e = entries[0];
  EXPECT_EQ(e.op, "follow");
  EXPECT_EQ(e.kind, "person");
  EXPECT_EQ(e.login, kPerson.login);
  EXPECT_EQ(e.actor, Access::actor(peerOf(kPerson), kPerson));
  EXPECT_EQ(e.session, kId);
  EXPECT_EQ(e.project, "app");
  EXPECT_EQ(e.view, "digest");
  EXPECT_EQ(e.ended, "session ended");
  // Everything after the opening header and before the end line was counted.
  EXPECT_EQ(e.bytes,
            static_cast<std::int64_t>(got.size() - header.size() - 1 - ended.size()));
  EXPECT_EQ(e.lines, 2);  // the digest of "before" and of the secret line
  EXPECT_EQ(e.scrubbed, 1);
  EXPECT_EQ(liveCount(), 0u);
  auto actor = Access::actor(peerOf(kPerson), kPerson);
  EXPECT_NE(home_.logText().find("remote: " + actor + " stopped following 0a1b2c3d"),
            std::string::npos);
}

TEST_F(FollowStreamTest, QuietStreamSendsABareCursorAfterFifteenSecondsAndTheOwnerIsNotAudited) {
  std::string path = claudeSession();
  home_.write(path, userLine("only") + "\n");
  const std::uint64_t size = sizeOf(path);
  // With the cursor at the file's size there is neither a line nor a closing cursor to send, so
  // the header stands alone and the next line read must be the quiet one.
  auto wire = follow(kOwner, false, false, size, kSid);  // resumed at the end: nothing to send
  std::string header = readLines(wire.client, 1);
  ASSERT_EQ(linesOf(header).size(), 1u);
  EXPECT_EQ(json::parse(linesOf(header)[0])["resumed"], true);

  shift_->store(16);
  std::string beat = readLines(wire.client, 1);
  EXPECT_EQ(beat, cursorLine(size) + "\n");
  // The shift is a total, not a step: 32 lies 16 seconds beyond the previous 16, which again
  // passes the 15 quiet seconds.
  shift_->store(32);
  beat = readLines(wire.client, 1);
  EXPECT_EQ(beat, cursorLine(size) + "\n");

  removeRecord();
  EXPECT_EQ(test::readToEnd(wire.client), "{\"op\":\"ended\",\"reason\":\"the session ended\"}\n");
  EXPECT_TRUE(test::eventually([&] {
    return home_.logText().find("stopped following 0a1b2c3d") != std::string::npos;
  }));
  // Checked only after the log shows that the follow has stopped, as an earlier look would prove
  // nothing.
  EXPECT_TRUE(home_.audit().empty());
}

TEST_F(FollowStreamTest, OrientationStandsInForTheHeaderAndDigestLinesFollow) {
  std::string path = claudeSession();
  const std::string raw =
      userLine("old work") + "\n" +
      R"({"type":"user","isCompactSummary":true,"timestamp":"2025-03-01T11:05:00Z","message":{"content":"## 1. Errors and fixes\nFixed the build; password=abcdefghijklmnopqrstuv0\n## 2. Next Step\nShip it.\n"}})" +
      "\n" + userLine("after the summary") + "\n";
  home_.write(path, raw);
  const auto oriented = TranscriptOrient::project(raw, home_.home(), kId, kSid, 400);
  std::string opening;
  // The frames are joined without separators because each already carries its own line end.
  for (const auto& f : oriented.frames) opening += f;
  // Also keeps the count of frames minus 2 below above zero.
  ASSERT_GE(oriented.frames.size(), 3u);

  // A requested cursor is not used: the orientation says where following continues.
  auto wire = follow(kPerson, true, true, 0, kSid);
  std::string got = test::readUntil(
      wire.client, [&](const std::string& r) { return r.size() >= opening.size(); });
  EXPECT_EQ(got, opening);

  append(path, userLine("new line") + "\n");
  std::uint64_t grown = sizeOf(path);
  std::string more = test::readUntil(wire.client, [&](const std::string& r) {
    return hasLine(r, cursorLine(grown));
  });
  auto digested = TranscriptDigest::lines(userLine("new line"), home_.home());
  ASSERT_EQ(digested.size(), 1u);
  // Exact equality shows that following goes on right where the orientation stopped, with nothing
  // repeated or left out.
  EXPECT_EQ(more, digested[0] + "\n" + cursorLine(grown) + "\n");

  // The follower leaves: the audit says so, with the orientation counted.
  wire.shutdownSend();
  EXPECT_TRUE(test::eventually([&] { return home_.audit().size() == 1; }));
  auto entries = home_.audit();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].view, "orient");
  EXPECT_EQ(entries[0].ended, "left");
  // The whole orientation counts here, its first frame included, unlike the header of an ordinary
  // follow.
  EXPECT_EQ(entries[0].bytes, static_cast<std::int64_t>(opening.size() + more.size()));
  // Two of the orientation's frames do not count as lines, and the digest of the new line adds
  // one: 5 frames would give 4.
  EXPECT_EQ(entries[0].lines, static_cast<std::int64_t>(oriented.frames.size() - 2 + 1));
  EXPECT_EQ(entries[0].scrubbed, oriented.scrubbed);
  EXPECT_GE(oriented.scrubbed, 1);
}

TEST_F(FollowStreamTest, OrientationOfAnEventLogIsTheDigestBehindAnOrdinaryHeader) {
  std::string path = laneSession();
  const std::string event =
      R"({"v":2,"ts":"2025-03-01T09:00:02.100Z","session_id":"lane-1","type":"user_message","content":"fix the build"})";
  home_.write(path, event + "\n");
  auto wire = follow(kOwner, true, true);
  std::string got = readLines(wire.client, 3);
  auto lines = linesOf(got);
  ASSERT_EQ(lines.size(), 3u);
  // The transcript's name is the log's file name without ".jsonl", here 0a1b2c3d.events.
  EXPECT_EQ(json::parse(lines[0]),
            (json{{"op", "following"}, {"id", kId}, {"cursor", 0}, {"resumed", false},
                  {"size", event.size() + 1}, {"transcript", kId + ".events"},
                  {"view", TranscriptDigest::schema}}));
  auto digest = EventsDigest::digest({event}, {0}, event.size() + 1, false, home_.home());
  ASSERT_EQ(digest.lines.size(), 1u);
  EXPECT_EQ(lines[1], digest.lines[0]);
  EXPECT_EQ(lines[2], cursorLine(event.size() + 1));
}

TEST_F(FollowStreamTest, AMovedTranscriptIsDrainedBeforeTheNewFileIsFollowed) {
  std::string old = claudeSession();
  home_.write(old, userLine("old one") + "\n");
  auto wire = follow(kOwner);
  // These three lines must be read off first. "old one" and "new one" are equally long, so both
  // files start at 83 bytes and the old file's cursor line would already satisfy the wait below.
  std::string got = readLines(wire.client, 3);

  const std::string sid2 = "5f0c1e2a-0000-4000-8000-000000000002";
  std::string fresh = old.substr(0, old.rfind('/') + 1) + sid2 + ".jsonl";
  // The new file and the last old line are both in place before the record names the new
  // transcript. With the record changed first, the follower could move on before "old two" was
  // written.
  home_.write(fresh, userLine("new one") + "\n");
  append(old, userLine("old two") + "\n");
  claudeSession(sid2);

  std::string rest = test::readUntil(wire.client, [&](const std::string& r) {
    return hasLine(r, cursorLine(sizeOf(fresh)));
  });
  auto lines = linesOf(rest);
  ASSERT_GE(lines.size(), 4u);
  // Whether the last old line comes in the tick before the move was seen or in the same one, it
  // comes first; the new file follows from its start.
  auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("\"op\":\"following\"") != std::string::npos;
  });
  ASSERT_NE(header, lines.end());
  // The search stops at the header and returns it when nothing is found, so any other result means
  // the old line came before it.
  EXPECT_NE(std::find(lines.begin(), header, userLine("old two")), header);
  EXPECT_EQ(json::parse(*header)["transcript"], sid2);
  EXPECT_EQ(json::parse(*header)["cursor"], 0);
  EXPECT_EQ(*(header + 1), userLine("new one"));
}

TEST_F(FollowStreamTest, EndedByTheListenerTheRefusalIsTheLastLineAndTheAuditKeepsTheReason) {
  std::string path = claudeSession();
  home_.write(path, userLine("one") + "\n");
  auto wire = follow(kPerson);
  // Takes the opening off the connection, so that the refusal is all that remains to be read.
  readLines(wire.client, 3);
  server_->q().sync([&] {
    // A failed ASSERT here leaves only the lambda, and the test itself goes on.
    ASSERT_EQ(server_->liveTable().size(), 1u);
    // end() erases the table's own copy
    const std::string key = server_->liveTable().entries().begin()->first;
    // A reference into the table, so it is read before end() erases the entry.
    const auto& entry = server_->liveTable().entries().begin()->second;
    EXPECT_EQ(entry.session, kId);
    EXPECT_EQ(entry.login, kPerson.login);
    EXPECT_EQ(entry.role, LobbyRole::answerer);
    server_->liveTable().end(key, "access revoked");
  });
  // Lines appended now never reach the follower: the refusal ends the stream.
  append(path, userLine("two") + "\n");
  EXPECT_EQ(test::readToEnd(wire.client), "{\"op\":\"refused\",\"reason\":\"access revoked\"}\n");
  EXPECT_TRUE(test::eventually([&] { return home_.audit().size() == 1; }));
  EXPECT_EQ(home_.audit()[0].ended, "access revoked");
  // The reason is kept only until the follow has finished and used it; a leftover entry would show
  // up here.
  server_->q().sync([&] { EXPECT_TRUE(server_->liveTable().endReasons().empty()); });
  EXPECT_EQ(home_.logText().find("stopped following"), std::string::npos);
}

// 2 MiB of lines: a batch of 1 MiB is more than a narrowed connection's buffers hold.
std::string bigTranscript() {
  std::string text;
  // Each line is 65612 bytes with its newline, so 32 of them make 2099584, slightly over 2 MiB.
  const std::string big = userLine(std::string(65536, 'x')) + "\n";
  for (int i = 0; i < 32; ++i) text += big;
  return text;
}

// Waits until more than `bytes` wait to be read at `fd`.
bool waitingMoreThan(int fd, int bytes) {
  return test::eventually([&] {
    // FIONREAD reports unread bytes without taking them, so a later read still begins at the
    // header. A failed call leaves 0, which counts as nothing waiting.
    int now = 0;
    ::ioctl(fd, FIONREAD, &now);
    return now > bytes;
  });
}

TEST_F(FollowStreamTest, ARefusalWaitsForTheBatchOnItsWayAndEndsTheStreamWhole) {
  std::string path = claudeSession();
  home_.write(path, bigTranscript());
  auto wire = followNarrowed();
  // The header has arrived and the first batch is part of the way.
  ASSERT_TRUE(waitingMoreThan(wire.client, 4096));
  server_->q().sync([&] {
    ASSERT_EQ(server_->liveTable().size(), 1u);
    // The key is copied because end() erases the entry it belongs to.
    server_->liveTable().end(std::string(server_->liveTable().entries().begin()->first),
                             "access revoked");
  });
  std::string got = test::readToEnd(wire.client);
  auto lines = linesOf(got);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(got.back(), '\n');
  // A refusal written into the middle of the batch would leave a line that does not parse. The
  // message is cut to 80 characters because a line can exceed 64 KiB.
  for (const auto& line : lines) EXPECT_TRUE(json::accept(line)) << line.substr(0, 80);
  EXPECT_EQ(lines.back(), "{\"op\":\"refused\",\"reason\":\"access revoked\"}");
  EXPECT_EQ(liveCount(), 0u);
}

TEST_F(FollowStreamTest, AFollowerThatStopsReadingIsLetGoOnceItsSendStalls) {
  std::string path = claudeSession();
  const std::string text = bigTranscript();
  home_.write(path, text);
  auto wire = followNarrowed();
  ASSERT_TRUE(waitingMoreThan(wire.client, 4096));
  EXPECT_EQ(liveCount(), 1u);

  // Time runs on while the sends stay outstanding: the follow ends by itself.
  EXPECT_TRUE(test::eventually([&] {
    // Each poll moves the clock on by 50 seconds, so the test needs no exact stall limit. Loading
    // and storing separately is enough, since only this thread changes the shift.
    shift_->store(shift_->load() + 50);
    return liveCount() == 0;
  }));
  std::string rest = test::readToEnd(wire.client);
  // What was already in the buffers can still be read, but the rest of the transcript was never
  // sent.
  EXPECT_LT(rest.size(), text.size());
  EXPECT_NE(home_.logText().find("stopped following 0a1b2c3d"), std::string::npos);
}

}  // namespace
}  // namespace mox::follow_stream_test
