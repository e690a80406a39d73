// Peers on the private network against the real daemon and real holders: admission, the list of
// each role and grant, attach with its relay and roles, the roster ending a viewer, follow in its
// views, the audit of every non-owner action, and the quit that ends every viewer.
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/access/access_audit.h"
#include "core/transcript/claude_join.h"
#include "e2e/holder_fixture.h"
#include "listen_e2e/daemon_fixture.h"
#include "listen_e2e/net_namespace.h"
#include "rude/frame.h"

namespace mox::e2e {
namespace {

using nlohmann::json;
using ovix::Frame;

const std::string kBadRequest =
    "bad request — {\"op\":\"list\"}, {\"op\":\"attach\",\"id\":\"<8 hex>\"} or "
    "{\"op\":\"follow\",\"id\":\"<8 hex>\"}";

std::function<bool(const Frame&)> jsonOp(const std::string& op) {
  return [op](const Frame& frame) {
    const auto value = frameJson(frame);
    return value && value->value("op", "") == op;
  };
}

std::function<bool(const json&)> lineOp(const std::string& op) {
  return [op](const json& line) { return line.is_object() && line.value("op", "") == op; };
}

std::string input(std::string_view text) {
  return ovix::encode_frame(ovix::kFrameInput, text).value();
}

json with(json base, const json& extra) {
  base.update(extra);
  return base;
}

std::set<std::string> ids(const json& listing) {
  std::set<std::string> out;
  for (const auto& row : listing.value("sessions", json::array())) out.insert(row.value("id", ""));
  return out;
}

// A terminal session of `command` held in the home, with the test's own viewer connected (which
// starts the program); `record` once it names the program's pid.
struct Held {
  ovix::test::Holder holder;
  ovix::test::Conn local;
  std::optional<json> record;

  Held(DaemonHome& home, const std::string& id, std::vector<std::string> command)
      : holder(home.sandbox, std::move(command), {}, {}, id), local(holder.start_with_viewer()) {
    if (local.connected()) {
      record = holder.until_record([](const json& r) { return r.contains("pid"); });
    }
  }
};

TEST(RemoteAccess, AdmissionAndTheListOfEachGrant) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  const std::string project = s.home.project();
  Held held(s.home, "ab12cd34", {"/bin/sh"});
  ASSERT_TRUE(held.record) << held.holder.stderr_text();
  s.home.fakeRecord("0f0f0f0f", {{"cwd", "/work/other"}});
  s.home.fakeRecord("1e1e1e1e", {{"cwd", s.home.home()}, {"owner_only", true}});
  // A record whose holder is gone is no session.
  s.home.fakeRecord("2d2d2d2d", {{"cwd", s.home.home()}});
  {
    json dead = json::parse(*ovix::test::read_file(s.home.sessionsDir() + "/2d2d2d2d.json"));
    dead["holder_pid"] = 999999999;
    std::ofstream(s.home.sessionsDir() + "/2d2d2d2d.json") << dead.dump();
  }

  // The owner, from another machine of the owner's, sees everything, folders included.
  const auto owner = ask(kOwnerLaptop, {{"op", "list"}});
  ASSERT_TRUE(owner);
  EXPECT_EQ((*owner)["role"], "owner");
  EXPECT_TRUE((*owner)["machine"].is_string());
  EXPECT_EQ(ids(*owner), (std::set<std::string>{"ab12cd34", "0f0f0f0f", "1e1e1e1e"}));
  for (const auto& row : (*owner)["sessions"]) {
    EXPECT_TRUE(row.contains("cwd")) << row;
    EXPECT_FALSE(row.contains("project")) << row;
  }

  // A person sees the sessions of the granted project that are not the owner's alone, without
  // folders; so does the agent machine, as a viewer.
  const struct {
    int peer;
    const char* role;
  } grants[] = {{kAna, "driver"}, {kBo, "viewer"}, {kAgent, "viewer"}};
  for (const auto& g : grants) {
    const auto listing = ask(g.peer, {{"op", "list"}});
    ASSERT_TRUE(listing) << g.peer;
    EXPECT_EQ((*listing)["role"], g.role) << g.peer;
    EXPECT_EQ(ids(*listing), std::set<std::string>{"ab12cd34"}) << g.peer;
    const json& row = (*listing)["sessions"][0];
    EXPECT_EQ(row["project"], project);
    EXPECT_FALSE(row.contains("cwd")) << row;
    EXPECT_EQ(row["pid"], (*held.record)["pid"]);
  }
  // Listed again within ten minutes: audited once.
  EXPECT_TRUE(ask(kAna, {{"op", "list"}}));

  // Peers that are not admitted: unknown to the roster, unknown to Tailscale, or whose whois
  // never answers (bounded, so the next peer is served).
  for (int peer : {kStranger, kFails, kHangs}) {
    EXPECT_EQ(ask(peer, {{"op", "list"}}), (json{{"error", "not allowed"}})) << peer;
  }
  EXPECT_TRUE(s.home.untilLog(
      " W remote: refused 100.64.0.6 — not owner@example.com by tailscale whois\n"));

  // Sessions outside the grant are not told apart from missing ones.
  for (const auto& request :
       {json{{"op", "attach"}, {"id", "0f0f0f0f"}}, json{{"op", "follow"}, {"id", "1e1e1e1e"}},
        json{{"op", "attach"}, {"id", "2d2d2d2d"}}}) {
    EXPECT_EQ(ask(kAna, request), (json{{"error", "no session " + request["id"].get<std::string>()}}));
  }

  // Bad requests: from a person, refused and audited with the op word; from the owner, only
  // the reply.
  const struct {
    std::string line;
    const char* ended;
  } bad[] = {
      {R"({"op":"frobnicate"})" "\n", "bad request: frobnicate"},
      {R"({"op":"attach","id":"AB12CD34"})" "\n", "bad request: attach"},
      {"hello\n", "bad request: unparsed"},
      {std::string(5000, 'x') + "\n", "bad request: unparsed"},
  };
  for (const auto& b : bad) {
    Peer ana(kAna);
    ana.send(b.line);
    ana.readToEnd();
    EXPECT_EQ(ana.lines(), (std::vector<json>{json{{"error", kBadRequest}}})) << b.ended;
  }
  // A line that arrives slowly, in pieces, is still one request.
  {
    Peer slow(kBo);
    slow.send("{\"op\":");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    slow.send("\"list\"}\n");
    slow.readToEnd();
    ASSERT_EQ(slow.lines().size(), 1u) << slow.received();
    EXPECT_EQ(slow.lines()[0]["role"], "viewer");
  }
  Peer ownerBad(kOwnerLaptop);
  ownerBad.send("{\"op\":\"frobnicate\"}\n");
  ownerBad.readToEnd();
  EXPECT_EQ(ownerBad.lines(), (std::vector<json>{json{{"error", kBadRequest}}}));

  // An agent machine may not attach.
  const auto agentAttach = ask(kAgent, {{"op", "attach"}, {"id", "ab12cd34"}});
  ASSERT_TRUE(agentAttach);
  EXPECT_EQ((*agentAttach)["error"].get<std::string>().rfind("agents follow the digest — ", 0), 0u);

  // The audit: one listing of each non-owner, each bad request, the refused attach; nothing of
  // the owner and nothing of peers that were not admitted.
  ASSERT_TRUE(s.home.untilAudit([](const AccessAudit::Entry& e) { return e.op == "refused-attach"; }));
  std::multiset<std::string> audited;
  for (const auto& e : s.home.audit()) {
    EXPECT_NE(e.login, "owner@example.com");
    EXPECT_NE(e.login, "eve@example.com");
    audited.insert(e.login + " " + e.op + " " + e.ended);
  }
  EXPECT_EQ(audited, (std::multiset<std::string>{
                         "ana@example.com list listed 1",
                         "bo@example.com list listed 1",
                         "tag:ci list listed 1",
                         "ana@example.com refused bad request: frobnicate",
                         "ana@example.com refused bad request: attach",
                         "ana@example.com refused bad request: unparsed",
                         "ana@example.com refused bad request: unparsed",
                         "tag:ci refused-attach agents follow the digest",
                     }));
  const auto agentList = s.home.untilAudit(
      [](const AccessAudit::Entry& e) { return e.login == "tag:ci" && e.op == "list"; });
  ASSERT_TRUE(agentList);
  EXPECT_EQ(agentList->kind, "agent");
  EXPECT_EQ(agentList->actor, "agent:ci@ci-box");
  EXPECT_EQ(agentList->lines, 1);
}

TEST(RemoteAccess, AttachRelaysByRoleAndTheRosterEndsAViewer) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  Held held(s.home, "ab12cd34", {"/bin/sh"});
  ASSERT_TRUE(held.record) << held.holder.stderr_text();

  // The driver: granted first, then the relay both ways.
  Peer ana(kAna);
  ana.sendLine({{"op", "attach"}, {"id", "ab12cd34"}});
  ASSERT_TRUE(ana.untilFrame(jsonOp("granted"))) << ana.received();
  EXPECT_EQ(ana.received()[0], 'j');
  EXPECT_EQ(frameJson(ana.frames().front()),
            (json{{"actor", "driver:ana@ana-mac"}, {"op", "granted"}, {"role", "driver"}}));
  ana.send(input("echo ana_$((6*7))\n"));
  ana.readUntil([&](const std::string&) { return ana.output().find("ana_42") != std::string::npos; });
  EXPECT_NE(ana.output().find("ana_42"), std::string::npos) << ana.output();
  EXPECT_TRUE(held.local.until_output("ana_42"));

  // The viewer: granted read-only; its input never reaches the holder.
  Peer bo(kBo);
  bo.sendLine({{"op", "attach"}, {"id", "ab12cd34"}});
  ASSERT_TRUE(bo.untilFrame(jsonOp("granted")));
  EXPECT_EQ(frameJson(bo.frames().front()),
            (json{{"actor", "viewer:bo@bo-mac"}, {"op", "granted"}, {"role", "viewer"}}));
  bo.send(input("echo bo_$((5*5))\n"));
  ana.send(input("echo after_$((2*2))\n"));
  EXPECT_TRUE(held.local.until_output("after_4"));
  bo.readUntil([&](const std::string&) { return bo.output().find("after_4") != std::string::npos; });
  EXPECT_NE(bo.output().find("after_4"), std::string::npos);
  EXPECT_EQ(held.local.output().find("bo_"), std::string::npos) << held.local.output();

  // The control socket sees both.
  const auto live = s.daemon.control(R"({"op":"live"})");
  ASSERT_TRUE(live);
  std::set<std::string> rows;
  for (const auto& row : (*live)["rows"]) {
    rows.insert(row.value("actor", "") + " " + row.value("role", "") + " " +
                row.value("session", ""));
  }
  EXPECT_EQ(rows, (std::set<std::string>{"driver:ana@ana-mac driver ab12cd34",
                                         "viewer:bo@bo-mac viewer ab12cd34"}));

  // Output keeps flowing while the roster drops bo: the goodbye comes after a whole frame.
  ana.send(input("while :; do echo tick; sleep 0.01; done &\n"));
  bo.readUntil([&](const std::string&) { return bo.output().find("tick\r\ntick") != std::string::npos; });
  std::string roster = s.home.castRoster();
  roster.erase(roster.find("[[people]]\nlogin = \"bo@"), roster.find("[[agents]]") - roster.find("[[people]]\nlogin = \"bo@"));
  s.home.roster(roster);
  ASSERT_TRUE(bo.untilFrame(jsonOp("refused"))) << s.home.log();
  EXPECT_TRUE(bo.readToEnd());
  std::string leftover;
  const auto frames = bo.frames(&leftover);
  EXPECT_EQ(leftover, "");
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frameJson(frames.back()), (json{{"op", "refused"}, {"reason", "access revoked"}}));
  EXPECT_TRUE(s.home.untilLog(" I remote: dropped viewer:bo@bo-mac from ab12cd34 — access revoked\n"));
  const auto boAudit = s.home.untilAudit([](const AccessAudit::Entry& e) { return e.login == "bo@example.com"; });
  ASSERT_TRUE(boAudit);
  EXPECT_EQ(boAudit->op, "attach");
  EXPECT_EQ(boAudit->view, "terminal");
  EXPECT_EQ(boAudit->ended, "access revoked");
  EXPECT_EQ(boAudit->session, "ab12cd34");
  EXPECT_GT(boAudit->bytes, 0);
  // ana is still attached: the roster left her alone.
  ana.send(input("kill $!; echo still_$((3*3))\n"));
  ana.readUntil([&](const std::string&) { return ana.output().find("still_9") != std::string::npos; });
  EXPECT_NE(ana.output().find("still_9"), std::string::npos);

  // The owner's own attach is never audited; the owner drops ana through the control socket.
  Peer owner(kOwnerLaptop);
  owner.sendLine({{"op", "attach"}, {"id", "ab12cd34"}});
  ASSERT_TRUE(owner.untilFrame(jsonOp("granted")));
  EXPECT_EQ(frameJson(owner.frames().front()),
            (json{{"actor", "owner:owner@laptop"}, {"op", "granted"}, {"role", "owner"}}));
  EXPECT_EQ(s.daemon.control(R"({"op":"drop","login":"ANA@example.com"})"),
            (json{{"dropped", 1}}));
  ASSERT_TRUE(ana.untilFrame(jsonOp("refused")));
  EXPECT_EQ(frameJson(ana.frames().back()),
            (json{{"op", "refused"}, {"reason", "dropped by the owner"}}));
  EXPECT_TRUE(s.home.untilAudit([](const AccessAudit::Entry& e) {
    return e.login == "ana@example.com" && e.ended == "dropped by the owner";
  }));
  owner.close();
  EXPECT_TRUE(ovix::test::wait_until([&] {
    const auto rows = s.daemon.control(R"({"op":"live"})");
    return rows && (*rows)["rows"].empty();
  }));
  for (const auto& e : s.home.audit()) EXPECT_NE(e.login, "owner@example.com");
}

// Every bad request is a refusal in the audit log, and the log keeps only its newest lines: a
// viewer who sends them by the thousand must not push out the entry of her own earlier attach.
TEST(RemoteAccess, TenThousandBadRequestsLeaveTheEarlierAttachInTheAudit) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  Held held(s.home, "ab12cd34", {"/bin/sh"});
  ASSERT_TRUE(held.record) << held.holder.stderr_text();
  {
    Peer ana(kAna);
    ana.sendLine({{"op", "attach"}, {"id", "ab12cd34"}});
    ASSERT_TRUE(ana.untilFrame(jsonOp("granted")));
  }
  ASSERT_TRUE(s.home.untilAudit([](const AccessAudit::Entry& e) { return e.op == "attach"; }));

  constexpr int kBad = 10'000;
  std::atomic<int> next{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      const std::string line = std::string(R"({"op":"frobnicate"})") + "\n";
      while (next.fetch_add(1) < kBad) {
        Peer ana(kAna);
        ana.send(line);
        if (ana.readToEnd() && ana.received().find("bad request") != std::string::npos) ++answered;
      }
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_GT(answered.load(), kBad / 2) << s.home.log();  // the rest met the cap of waiting ones

  // The quit writes what was folded; the attach is still there, and every refusal is counted.
  EXPECT_EQ(s.daemon.control(R"({"op":"quit"})"), json::parse(R"({"ok":true})"));
  EXPECT_EQ(s.daemon.waitExit(), 0);
  const auto audit = s.home.audit();
  std::size_t attaches = 0;
  std::int64_t refusals = 0;
  for (const auto& e : audit) {
    if (e.op == "attach") ++attaches;
    if (e.op != "refused") continue;
    const std::string folded = "folded: ";
    if (e.ended.rfind(folded, 0) == 0) {
      refusals += std::stoll(e.ended.substr(folded.size()));
    } else {
      EXPECT_EQ(e.ended, "bad request: frobnicate");
      ++refusals;
    }
  }
  EXPECT_EQ(attaches, 1u);
  EXPECT_EQ(refusals, answered.load());
  EXPECT_LT(audit.size(), 200u);
}

TEST(RemoteAccess, AHolderThatDiesMidAttachEndsOnlyThatAttach) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  Held held(s.home, "ab12cd34", {"/bin/sh"});
  ASSERT_TRUE(held.record) << held.holder.stderr_text();
  Peer ana(kAna);
  ana.sendLine({{"op", "attach"}, {"id", "ab12cd34"}});
  ASSERT_TRUE(ana.untilFrame(jsonOp("granted")));

  ::kill(held.holder.pid(), SIGKILL);
  held.holder.wait_exit();  // reaped: a zombie would still answer as alive
  EXPECT_TRUE(ana.readToEnd());
  const auto entry = s.home.untilAudit([](const AccessAudit::Entry& e) { return e.op == "attach"; });
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->ended, "left");
  // The daemon serves on; the dead holder's record is no session.
  const auto listing = ask(kAna, {{"op", "list"}});
  ASSERT_TRUE(listing);
  EXPECT_EQ((*listing)["sessions"], json::array());
  EXPECT_EQ(s.daemon.control(R"({"op":"live"})"), json::parse(R"({"rows":[]})"));
}

// A terminal session whose program is the agent tool: its session file names the transcript.
struct Transcript {
  std::string path;
  std::string name = "5e55-1on";

  Transcript(const DaemonHome& home, long long pid) {
    const std::string cwd = "/work/shop";
    std::filesystem::create_directories(home.home() + "/.claude/sessions");
    std::ofstream(home.home() + "/.claude/sessions/" + std::to_string(pid) + ".json")
        << json{{"sessionId", name}, {"cwd", cwd}, {"status", "busy"}}.dump();
    path = ClaudeJoin::transcriptPath(home.home(), cwd, name).value();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream created(path);
  }
  void say(const std::string& who, const std::string& text, const std::string& at) const {
    json line{{"type", who},
              {"timestamp", "2026-01-01T" + at + ".000Z"},
              {"message", {{"role", who}, {"content", text}}}};
    if (who == "assistant") line["message"]["content"] = json::array({{{"type", "text"}, {"text", text}}});
    std::ofstream(path, std::ios::app) << line.dump() << "\n";
  }
};

TEST(RemoteAccess, FollowViewsResumeHeartbeatAndEnd) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  Held held(s.home, "cd12ef34", {"/bin/sh", "-c", "sleep 600"});
  ASSERT_TRUE(held.record) << held.holder.stderr_text();
  Transcript t(s.home, (*held.record)["pid"].get<long long>());
  const std::string secret = "AKIAABCDEFGHIJKLMNOP";
  t.say("user", "deploy with key " + secret, "10:00:00");
  t.say("assistant", "deploying now", "10:00:05");
  const json follow{{"op", "follow"}, {"id", "cd12ef34"}};

  // The digest: a header naming the digest, one line per message with the secret redacted,
  // then the cursor.
  Peer ana(kAna);
  ana.sendLine(with(follow, {{"view", "digest"}}));
  const auto firstCursor = ana.untilLine(lineOp("cursor"));
  ASSERT_TRUE(firstCursor) << ana.received();
  auto lines = ana.lines();
  ASSERT_GE(lines.size(), 4u) << ana.received();
  EXPECT_EQ(lines[0]["op"], "following");
  EXPECT_EQ(lines[0]["view"], "mox.follow.digest/1");
  EXPECT_EQ(lines[0]["resumed"], false);
  EXPECT_EQ(lines[0]["transcript"], t.name);
  EXPECT_EQ(lines[1]["who"], "user");
  EXPECT_EQ(lines[1]["t"], "10:00:00");
  EXPECT_EQ(lines[2]["text"], "deploying now");
  EXPECT_EQ(ana.received().find(secret), std::string::npos);
  const auto at = (*firstCursor)["at"].get<std::uint64_t>();
  EXPECT_EQ(at, std::filesystem::file_size(t.path));

  // What is appended arrives with a new cursor.
  t.say("assistant", "done", "10:01:00");
  ASSERT_TRUE(ana.untilLine([&](const json& l) { return lineOp("cursor")(l) && l["at"] != at; }));
  EXPECT_NE(ana.received().find("\"text\":\"done\""), std::string::npos);
  const auto at2 = ana.lines().back()["at"].get<std::uint64_t>();

  // With nothing appended, a bare cursor line repeats the offset (every 15 seconds).
  const std::size_t seen = ana.lines().size();
  ASSERT_TRUE(ana.untilLine([&](const json&) { return ana.lines().size() > seen; }, std::chrono::seconds(40)));
  EXPECT_EQ(ana.lines()[seen], (json{{"at", at2}, {"op", "cursor"}}));
  ana.close();

  // Resuming from the cursor: the header echoes it, and only what came after arrives.
  t.say("user", "thanks", "10:02:00");
  Peer again(kAna);
  again.sendLine(with(follow, {{"view", "digest"}, {"cursor", at2}, {"transcript", t.name}}));
  ASSERT_TRUE(again.untilLine([&](const json& l) { return lineOp("cursor")(l) && l["at"] != at2; }));
  lines = again.lines();
  EXPECT_EQ(lines[0]["cursor"], at2);
  EXPECT_EQ(lines[0]["resumed"], true);
  ASSERT_EQ(lines.size(), 3u) << again.received();
  EXPECT_EQ(lines[1]["text"], "thanks");

  // A person asking for raw lines gets the digest; the owner gets the lines as stored.
  Peer bo(kBo);
  bo.sendLine(follow);
  ASSERT_TRUE(bo.untilLine(lineOp("cursor")));
  EXPECT_EQ(bo.lines()[0]["view"], "mox.follow.digest/1");
  EXPECT_EQ(bo.received().find(secret), std::string::npos);
  Peer owner(kOwnerLaptop);
  owner.sendLine(follow);
  ASSERT_TRUE(owner.untilLine(lineOp("cursor")));
  EXPECT_EQ(owner.lines()[0]["view"], "raw");
  EXPECT_NE(owner.received().find(secret), std::string::npos);
  EXPECT_EQ(owner.received().substr(owner.received().find('\n') + 1, std::filesystem::file_size(t.path)),
            *ovix::test::read_file(t.path));

  // Orientation: its own following frame, then digest lines and its cursor.
  Peer agent(kAgent);
  agent.sendLine(with(follow, {{"view", "orient"}}));
  ASSERT_TRUE(agent.untilLine(lineOp("cursor")));
  EXPECT_EQ(agent.lines()[0]["op"], "following");
  EXPECT_EQ(agent.lines()[0]["view"], "mox.follow.orient/1");
  EXPECT_EQ(agent.received().find(secret), std::string::npos);

  // The session ends: every follower is told, and the connections close.
  const auto ended = ovix::test::run_hold(s.home.sandbox, {"end", "cd12ef34"});
  EXPECT_EQ(ended.exit_code, 0) << ended.describe();
  for (Peer* peer : {&again, &bo, &owner, &agent}) {
    ASSERT_TRUE(peer->untilLine(lineOp("ended"))) << peer->received();
    EXPECT_EQ(peer->lines().back(), (json{{"op", "ended"}, {"reason", "the session ended"}}));
    EXPECT_TRUE(peer->readToEnd());
  }

  // One audit line per non-owner follow, with its view and what it sent. Each is written as its
  // follow ends, in no set order, so all four are waited for.
  ASSERT_TRUE(ovix::test::wait_until([&] { return s.home.audit().size() >= 4; }));
  std::multiset<std::string> audited;
  for (const auto& e : s.home.audit()) {
    EXPECT_EQ(e.op, "follow");
    EXPECT_EQ(e.session, "cd12ef34");
    audited.insert(e.login + " " + e.view + " " + e.ended);
    if (e.view == "digest" && e.login == "ana@example.com" && e.ended == "left") {
      EXPECT_EQ(e.lines, 3);
      EXPECT_EQ(e.scrubbed, 1);
    }
  }
  EXPECT_EQ(audited, (std::multiset<std::string>{"ana@example.com digest left",
                                                 "ana@example.com digest session ended",
                                                 "bo@example.com digest session ended",
                                                 "tag:ci orient session ended"}));
}

// A lane writes a key to its event log in three deltas, each seen by a poll of its own: a
// follower who is not the owner gets one line, with the key redacted, never the key in pieces.
TEST(RemoteAccess, AKeyStreamedOverThreePollsReachesAFollowerAsOneRedactedLine) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  const std::string events = s.home.sessionsDir() + "/ee11ff22.events.jsonl";
  auto append = [&](const json& event) {
    std::ofstream(events, std::ios::app) << event.dump() << "\n";
  };
  append({{"type", "user_message"}, {"ts", "2026-01-01T10:00:00.000Z"}, {"content", "the key?"}});
  s.home.fakeRecord("ee11ff22", {{"cwd", s.home.home()},
                                 {"lane", "agent"},
                                 {"source", "codex"},
                                 {"events_file", "ee11ff22.events.jsonl"}});

  Peer bo(kBo);
  bo.sendLine({{"op", "follow"}, {"id", "ee11ff22"}});
  const auto first = bo.untilLine(lineOp("cursor"));
  ASSERT_TRUE(first) << bo.received() << s.home.log();
  const std::string key = "sk-ant-api03-" + std::string(16, 'Q') + std::string(16, 'Z');
  const std::vector<std::string> pieces = {"Your key is " + key.substr(0, 16), key.substr(16, 12),
                                           key.substr(28) + " now."};
  for (const std::string& piece : pieces) {
    append({{"type", "assistant_text"}, {"ts", "2026-01-01T10:00:01.000Z"}, {"delta", piece}});
    // The stream reads the log every half second, so each piece is read by polls of its own
    // (on a slow machine perhaps fewer: the test then proves less, but never fails falsely).
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  }
  append({{"type", "turn_complete"}, {"ts", "2026-01-01T10:00:02.000Z"}});
  const auto prose = bo.untilLine([](const json& l) { return l.value("who", "") == "assistant"; });
  ASSERT_TRUE(prose) << bo.received();
  EXPECT_EQ((*prose)["text"], "Your key is [redacted:anthropic-key] now.");
  EXPECT_EQ((*prose)["scrubbed"], 1);
  ASSERT_TRUE(bo.untilLine([&](const json& l) {
    return lineOp("cursor")(l) && l["at"] == std::filesystem::file_size(events);
  }));
  for (const std::string& piece : {key.substr(0, 8), key.substr(16, 12), key.substr(28, 8)}) {
    EXPECT_EQ(bo.received().find(piece), std::string::npos) << piece << "\n" << bo.received();
  }
  std::size_t assistantLines = 0;
  for (const json& line : bo.lines()) assistantLines += line.value("who", "") == "assistant";
  EXPECT_EQ(assistantLines, 1u) << bo.received();
}

TEST(RemoteAccess, SigtermEndsEveryViewerWithItsReason) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  Held held(s.home, "ab12cd34", {"/bin/sh"});
  ASSERT_TRUE(held.record) << held.holder.stderr_text();
  Transcript t(s.home, (*held.record)["pid"].get<long long>());
  t.say("user", "hello", "10:00:00");

  Peer ana(kAna);
  ana.sendLine({{"op", "attach"}, {"id", "ab12cd34"}});
  ASSERT_TRUE(ana.untilFrame(jsonOp("granted")));
  Peer agent(kAgent);
  agent.sendLine({{"op", "follow"}, {"id", "ab12cd34"}});
  ASSERT_TRUE(agent.untilLine(lineOp("cursor")));

  ASSERT_EQ(::kill(s.daemon.pid(), SIGTERM), 0);
  ASSERT_TRUE(ana.untilFrame(jsonOp("refused")));
  EXPECT_EQ(frameJson(ana.frames().back()),
            (json{{"op", "refused"}, {"reason", "this Mac stopped serving"}}));
  ASSERT_TRUE(agent.untilLine(lineOp("refused")));
  EXPECT_EQ(agent.lines().back(), (json{{"op", "refused"}, {"reason", "this Mac stopped serving"}}));
  EXPECT_EQ(s.daemon.waitExit(), 0);
  EXPECT_TRUE(ana.readToEnd());
  EXPECT_TRUE(agent.readToEnd());
  EXPECT_NE(s.home.log().find(" I SIGTERM\n"), std::string::npos);

  // Both were audited before the process ended.
  std::set<std::string> audited;
  for (const auto& e : s.home.audit()) audited.insert(e.login + " " + e.op + " " + e.ended);
  EXPECT_EQ(audited, (std::set<std::string>{"ana@example.com attach this Mac stopped serving",
                                            "tag:ci follow this Mac stopped serving"}));
  // The session outlives the daemon.
  EXPECT_TRUE(held.holder.record());
}

}  // namespace
}  // namespace mox::e2e
