// Every word reaches its verb as the verb's row reads it. Against a stand-in holder that records
// what it gets, each request verb sends exactly the prompt or value that was typed: "-h",
// "--help" and "--" inside it included (a "--" right after say's id only ends the flags). Help
// is asked only where a flag may stand. The holder form's flags end where its command begins,
// and every word from there on reaches the command; in flag position it refuses a flag it does
// not take before anything of the session exists.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/fake_holder.h"
#include "e2e/harness.h"
#include "e2e/holder_fixture.h"
#include "e2e/session_files.h"

namespace ovix::test {
namespace verb_words_test {

using Json = nlohmann::json;

constexpr const char* kId = "0ab1e5";

// The stand-in takes every request that asks to be confirmed, and lists no models.
std::optional<std::string> take_requests(const Json& request) {
  const std::string op = request.value("op", "");
  if (request.value("confirm", false)) return Json{{"of", op}, {"op", "accepted"}}.dump();
  if (op == "models") return R"({"models":[],"op":"models","schema":"ovix.models.v1"})";
  return std::nullopt;
}

FakeHolder::Options taking_requests() {
  FakeHolder::Options options;
  options.answer = take_requests;
  return options;
}

class VerbWords : public ::testing::Test {
 protected:
  VerbWords() {
    put_record(sandbox, kId,
               {{"boot_id", this_boot()}, {"cli_answers", true}, {"holder", "ovix-hold 0.1.0+b7077b791"},
                {"holder_pid", ::getpid()}, {"lane", "agent"}});
    fake.emplace(sandbox.sessions + "/" + kId + ".sock", taking_requests());
  }

  Sandbox sandbox;
  std::optional<FakeHolder> fake;  // made once its folder is there
};

TEST_F(VerbWords, EachVerbSendsWhatWasTyped) {
  const auto say = [](const char* text) { return Json{{"op", "say"}, {"text", text}}; };
  const auto answer = [](const char* text) {
    return Json{{"answer", text}, {"id", "r1"}, {"op", "answer"}, {"via", "cli"}};
  };
  const struct {
    std::vector<std::string> args;
    Json request;
  } cases[] = {
      {{"say", kId, "what", "does", "-h", "do"}, say("what does -h do")},
      {{"say", kId, "explain", "--help", "output"}, say("explain --help output")},
      {{"say", kId, "-h"}, say("-h")},
      {{"say", kId, "fix", "--", "it"}, say("fix -- it")},
      {{"say", kId, "--", "-x"}, say("-x")},
      {{"answer", kId, "r1", "-h"}, answer("-h")},
      {{"answer", kId, "r1", "--", "-1"}, answer("-- -1")},
      {{"answer", kId, "r1", "allow", "--pattern", "git *"},
       {{"answer", "allow"}, {"id", "r1"}, {"op", "answer"}, {"pattern", "git *"}, {"via", "cli"}}},
      {{"set-mode", kId, "-h"}, {{"mode", "-h"}, {"op", "set_mode"}}},
      {{"set-mode", kId, "plan", "--", "x"}, {{"mode", "plan -- x"}, {"op", "set_mode"}}},
      {{"set-model", kId, "m", "--", "--provider", "p"}, {{"model", "m -- --provider p"}, {"op", "set_model"}}},
      {{"set-model", kId, "m", "--provider", "p"}, {{"model", "m"}, {"op", "set_model"}, {"provider", "p"}}},
      {{"set-effort", kId, "very", "high"}, {{"effort", "very high"}, {"op", "set_effort"}}},
      {{"interrupt", kId}, {{"op", "interrupt"}}},
      {{"events", kId, "--since", "7"}, {{"op", "replay"}, {"since", 7}}},
      {{"models", kId, "--json"}, {{"op", "models"}}},
  };
  for (const auto& c : cases) {
    const std::string name = ::testing::PrintToString(c.args);
    const std::size_t before = fake->received().size();
    const RunResult r = run_hold(sandbox, c.args);
    EXPECT_EQ(r.exit_code, 0) << name << " " << r.describe();
    ASSERT_TRUE(fake->wait_for([&](const std::vector<Frame>& got) { return got.size() > before; })) << name;
    const std::vector<Frame> got = fake->received();
    EXPECT_EQ(got.size(), before + 1) << name;
    std::optional<Json> request = got[before].kind == kFrameJson ? read_json_object(got[before].payload)
                                                                 : std::nullopt;
    ASSERT_TRUE(request) << name;
    request->erase("confirm");  // whether the verb asks for a confirmation is not the point here
    EXPECT_EQ(*request, c.request) << name;
  }
}

// Before the free text begins (and anywhere in a verb that takes none) "-h" and "--help" ask for
// the usage: it is printed, and nothing is sent.
TEST_F(VerbWords, HelpOnlyWhereAFlagMayStand) {
  const struct {
    std::vector<std::string> args;
    std::string usage;
  } cases[] = {
      {{"say", "--help"}, "say <id> <text>"},
      {{"say", "-h"}, "say <id> <text>"},
      {{"attach", "--help"}, "attach <id> [--read-only]"},
      {{"attach", kId, "-h"}, "attach <id> [--read-only]"},
      {{"answer", kId, "--help"}, "answer <id> <request_id> <answer> [--pattern P]"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_hold(sandbox, c.args);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.out, "usage: ovix-hold " + c.usage + "\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(fake->received().empty());
}

// A word that begins with "-" is named as a flag; any other as an argument.
TEST_F(VerbWords, ListTakesOnlyItsFlags) {
  for (const auto& [arg, kind] : {std::pair{"foo", "argument"}, std::pair{"-x", "flag"}}) {
    const RunResult r = run_hold(sandbox, {"list", arg});
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_EQ(r.err,
              "ovix-hold: list: unknown " + std::string(kind) + " " + arg + "\n" +
                  "ovix-hold: usage: ovix-hold list [--orphans | --recoverable] [--json]\n");
    EXPECT_EQ(r.out, "");
  }
}

// Without "--", the holder's flags end at the first word that is no flag nor a flag's value:
// that word and every one after it are the command's, the holder's own flags and "-h" included,
// and the holder takes none of them.
TEST(HolderForm, TheCommandsWordsReachTheCommand) {
  Sandbox sandbox;
  const std::string folder = sandbox.path("d");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  put_file(folder + "/listed-here", "");
  const std::string got = sandbox.path("got");

  Holder sh(sandbox, {"sh", "-c", "printf '%s\\n' \"$@\" > " + got, "x", "-h", "--owner-only", "--crew", "zz"},
            {"--cwd", folder});
  sh.without_double_dash();
  Conn first = sh.start_with_viewer();
  ASSERT_TRUE(first.connected()) << sh.stderr_text();
  ASSERT_TRUE(wait_until([&] { return read_file(got) == "-h\n--owner-only\n--crew\nzz\n"; }))
      << read_file(got).value_or("<nothing>");
  const std::optional<Json> record = sh.until_record([](const Json& r) { return r.contains("state"); });
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->contains("owner_only")) << record->dump();
  EXPECT_EQ(record->value("crew", ""), "CREW");
  EXPECT_EQ(record->value("cwd", ""), folder);

  // A flag of the command's own that the holder does not know starts the command all the same.
  Holder ls(sandbox, {"ls", "--color=never", folder}, {}, {}, "ab13");
  ls.without_double_dash();
  Conn viewer = ls.start_with_viewer();
  ASSERT_TRUE(viewer.connected()) << ls.stderr_text();
  EXPECT_TRUE(viewer.until_output("listed-here")) << viewer.output();
  const std::optional<Json> ended = ls.until_record([](const Json& r) { return r.value("state", "") == "exited"; });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->value("exit_code", -1), 0);
}

// A mistyped flag of the holder form never starts a session without what it asked for: it is
// refused with status 2, naming the flag, before the holder makes anything (not even the
// sessions folder) or starts the session's program.
TEST(HolderForm, RefusesWhatItDoesNotTakeBeforeAnythingExists) {
  Sandbox sandbox;
  const struct {
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {{"--id", "5e", "--owner-onyl", "--", "true"}, "unknown flag --owner-onyl"},
      {{"--id", "5e", "--owner-only=yes", "--", "bash"}, "unknown flag --owner-only=yes"},
      {{"--id", "5e", "--cwd=/tmp", "--", "bash"}, "unknown flag --cwd=/tmp"},
      {{"--id", "5e", "--crwe", "X", "--", "bash"}, "unknown flag --crwe"},
      {{"--id", "5e", "--id", "6f", "--", "bash"}, "--id is given twice"},
      // Before the command begins, a word that begins with "-" is the holder's.
      {{"--id", "5e", "-x", "vim", "-h"}, "unknown flag -x"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_hold(sandbox, c.args);
    EXPECT_EQ(r.exit_code, 2) << r.describe();
    EXPECT_EQ(r.err, "ovix-hold: " + c.refusal + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(exists(sandbox.sessions));
}

}  // namespace verb_words_test
}  // namespace ovix::test
