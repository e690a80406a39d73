// The README holds: each of its command lines has an entry in readme_examples.h, and this program
// runs its own entries as written (the daemon's run in tests/listen_e2e), in README order.
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/holder_fixture.h"
#include "e2e/lane_fixture.h"
#include "e2e/pty_fixture.h"
#include "e2e/readme_examples.h"
#include "test_paths.h"

namespace ovix::test::readme_examples_test {
namespace {

using Json = nlohmann::json;

std::string readme() { return read_file(ovix::test::source_dir() + "/README.md").value_or(""); }

TEST(ReadmeExamples, EveryCommandLineHasItsEntry) {
  const std::vector<std::string> lines = readme_command_lines(readme());
  ASSERT_FALSE(lines.empty());
  std::set<std::string> entries;
  for (const ReadmeExample& e : readme_examples()) entries.insert(std::string(e.line));
  for (const std::string& line : lines) {
    EXPECT_TRUE(entries.count(line)) << "a README command line no test proves:\n  " << line;
  }
  const std::set<std::string> shown(lines.begin(), lines.end());
  for (const std::string& entry : entries) {
    EXPECT_TRUE(shown.count(entry)) << "an entry whose line the README no longer shows:\n  " << entry;
  }
  for (const ReadmeExample& e : readme_examples()) {
    if (e.proof == Proof::kTest && e.program == "e2e") {
      EXPECT_TRUE(test_exists(e.shows)) << e.shows << " proves " << e.line;
    }
  }
}

// The agent tools' sides of the turn the README walks through: claude asks to run a command,
// takes the answer, works until interrupted; the others only start.
const char kClaudeTurn[] = R"(expect "subtype":"initialize"
print {"type":"system","subtype":"init","session_id":"c-readme","cwd":"/w","model":"opus"}
expect "type":"user"
print {"type":"control_request","request_id":"req-1","request":{"subtype":"can_use_tool","tool_name":"Bash","tool_use_id":"tu_1","input":{"command":"make test"}}}
expect "req-1"
print {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Fixing"}},"session_id":"c-readme"}
expect "subtype":"interrupt"
print {"type":"result","subtype":"error_during_execution","is_error":true,"terminal_reason":"aborted_streaming","stop_reason":null}
)";

const Json kCatalog = {
    {"providers",
     {{"xai", {{"fetched_at", 1700000000}, {"models", {{{"id", "grok-4"}, {"aliases", {"grok"}}}}}}}}}};

class Readme : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(sandbox.home + "/src/app");
    std::filesystem::create_directories(work);
    std::filesystem::create_directory_symlink(ovix::test::build_dir(), work + "/build");
    sandbox.env.set("SHELL", "/bin/sh");
    for (const char* tool : {"claude", "codex", "grok", "sorl"}) {
      lanes.emplace(tool, std::make_unique<Lane>(sandbox, tool));
    }
    lanes.at("claude")->script(kClaudeTurn);
    put_sorl_catalog(lanes.at("sorl")->catalog_path(), kCatalog);
  }

  Env env_for(std::string_view session) const {
    if (auto lane = lanes.find(std::string(session)); lane != lanes.end()) return lane->second->env();
    Env env = sandbox.env;
    env.set("OVIX_SORL_CATALOG", lanes.at("sorl")->catalog_path());
    return env;
  }

  std::string id_of(std::string_view session) const {
    if (session == "terminal") return kTerminalId;
    if (session == "detached") return kDetachedId;
    if (auto lane = lanes.find(std::string(session)); lane != lanes.end()) return lane->second->id();
    return "";
  }

  // The request id of the first prompt the lane's events show.
  std::string pending_request(const Lane& lane) const {
    const auto prompt = lane.until_event([](const Json& e) { return e.contains("pending"); });
    return prompt ? (*prompt)["pending"].value("request_id", "") : "";
  }

  std::string command(const ReadmeExample& e) const {
    std::string line = replaced(std::string(e.line), "<id>", id_of(e.session));
    if (line.find("<request_id>") != std::string::npos) {
      line = replaced(line, "<request_id>", pending_request(*lanes.at(std::string(e.session))));
    }
    return line;
  }

  RunResult run_line(const ReadmeExample& e) const {
    RunOptions options;
    options.args = {"-c", command(e)};
    options.env = env_for(e.session);
    options.cwd = work;
    return run("/bin/bash", options);
  }

  // Runs the line on a terminal: the session it attaches to answers, then Ctrl-\ detaches.
  RunResult run_on_terminal(const ReadmeExample& e) const {
    PtyProcess::Options options;
    options.args = {"-c", command(e)};
    options.env = env_for(e.session);
    options.stderr_on_terminal = true;
    options.cwd = work;
    PtyProcess tty = PtyProcess::start("/bin/bash", options);
    tty.type("echo readme-$((40+2))\r");
    tty.read_until("readme-42");
    tty.type("\x1c");
    RunResult result;
    const auto status = tty.wait();
    tty.read_to_end();
    if (status && WIFEXITED(*status)) result.exit_code = WEXITSTATUS(*status);
    result.out = tty.output();
    return result;
  }

  Sandbox sandbox;
  std::string work = sandbox.path("checkout");
  static constexpr const char* kTerminalId = "7e57ab1e";
  // The session the README starts without attaching.
  static constexpr const char* kDetachedId = "de7ac4ed";
  Holder terminal{sandbox, {"/bin/sh"}, {}, {}, kTerminalId};
  std::map<std::string, std::unique_ptr<Lane>, std::less<>> lanes;
};

TEST_F(Readme, CommandLinesRunAsWritten) {
  // A first viewer starts the shell (and the record that `list` reads) at once.
  const Conn first = terminal.start_with_viewer();
  ASSERT_TRUE(first.connected()) << terminal.stderr_text();
  ASSERT_TRUE(terminal.until_record([](const Json& r) { return r.contains("pid"); }));
  for (const ReadmeExample& e : readme_examples()) {
    if (e.program != "e2e" || e.proof == Proof::kTest) continue;
    SCOPED_TRACE(std::string(e.line));
    if (e.proof == Proof::kCi) {
      EXPECT_NE(read_file(ovix::test::source_dir() + "/.ci/run").value_or("").find("exec " + std::string(e.line)),
                std::string::npos);
      continue;
    }
    if (e.proof == Proof::kCrashThenRun) lanes.at(std::string(e.session))->crash();
    const std::string id = id_of(e.session);
    // The session started in the background is attached to once its holder is up, as the
    // README says: a moment later, not in the same instant.
    if (e.session == "detached" && e.proof == Proof::kRunOnTerminal) {
      ASSERT_TRUE(wait_for_file(sandbox.sessions + "/" + id + ".sock"));
    }
    const RunResult r = e.proof == Proof::kRunOnTerminal ? run_on_terminal(e) : run_line(e);
    EXPECT_EQ(r.exit_code, e.status) << r.describe() << "\n" << r.out << r.err;
    const std::string shows = e.session.empty() ? std::string(e.shows)
                                                : replaced(std::string(e.shows), "<id>", id);
    EXPECT_NE((r.out + r.err).find(shows), std::string::npos) << r.out << r.err;
    // What a new lane or a recovered one is called from here on.
    const Json answer = Json::parse(r.out, nullptr, false);
    if (answer.is_object() && answer.value("ok", false) && answer.contains("record")) {
      lanes.at(std::string(e.session))->set_id(answer.value("id", ""));
    }
  }
  // The session started without attaching runs the shell it was given, in the folder given.
  const std::optional<std::string> detached =
      read_file(sandbox.sessions + "/" + kDetachedId + ".json");
  EXPECT_EQ(run_hold(sandbox, {"end", kDetachedId}).exit_code, 0);
  // Its holder was left to this process when the shell that started it ended.
  reap_exited();
  ASSERT_TRUE(detached) << "no record of the session started without attaching";
  const Json record = Json::parse(*detached, nullptr, false);
  EXPECT_EQ(record.value("cwd", ""), sandbox.home + "/src/app") << record;
  EXPECT_EQ(record.value("command", Json()), Json::array({"/bin/sh"})) << record;
}

}  // namespace
}  // namespace ovix::test::readme_examples_test
