/*
 * Checks how the codex program is found, how it is asked for its rate limits and how its answer is
 * read. The exchange tests start a fake codex that plays a script and records its arguments,
 * process id and input; the script and the record folder reach it through environment variables.
 * Exchange does the whole run and the clean-up checks in its constructor, and a test then looks at
 * reply, started and sent. The reading tests need no process: they hand JSON to the parser through
 * read().
 */
#include "core/vendors/codex_usage.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/json_fields.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace mox {
namespace {

using VendorUsage::Codex;
using VendorUsage::Meter;

const std::string kFakeCodex = ovix::test::source_dir() + "/tests/fakes/codex";

TEST(CodexPath, TriesTheCandidatesInOrder) {
  std::vector<std::string> asked;
  // Makes a probe that accepts one path and notes each path it is asked about, so the test sees
  // both the order and that the search stops at the first hit. The hit is copied into the inner
  // lambda because the argument is gone once the statement ends.
  auto only = [&](const std::string& hit) {
    return [&asked, hit](const std::string& p) {
      asked.push_back(p);
      return p == hit;
    };
  };
  EXPECT_EQ(VendorUsage::codexPath("/Users/a", only("/usr/local/bin/codex")), "/usr/local/bin/codex");
  EXPECT_EQ(asked, (std::vector<std::string>{"/Users/a/.local/bin/codex", "/opt/homebrew/bin/codex",
                                             "/usr/local/bin/codex"}));
  EXPECT_EQ(VendorUsage::codexPath("/Users/a", only("/Users/a/.local/bin/codex")),
            "/Users/a/.local/bin/codex");
  EXPECT_EQ(VendorUsage::codexPath("/Users/a", [](const std::string&) { return false; }),
            std::nullopt);
}

// Counts the threads of this process by the entries the kernel keeps for them; names that begin
// with a dot are "." and "..". The result is 0 when the folder cannot be opened.
std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// A file that cannot be opened gives an empty string, which Exchange relies on when the fake was
// ended before it wrote its records.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs codexRPC against the fake app server playing `script`; checks that the server's process
// is gone (reaped, so no zombie) and that no thread of the exchange is left.
struct Exchange {
  ovix::test::TempDir dir;
  std::optional<std::string> reply;
  // What the fake recorded about its own start, or a null value when it left no readable record.
  nlohmann::json started;
  // The raw bytes the fake received, line ends included.
  std::string sent;

  // `mustStart`: false where the deadline may pass before the fake's interpreter is up, so that
  // it is ended before it could record itself.
  Exchange(const std::string& script, double timeout, bool mustStart = true) {
    const std::string script_path = dir.path() + "/script";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the fake is started.
    std::ofstream(script_path) << script;
    ::setenv("OVIX_FAKE_SCRIPT", script_path.c_str(), 1);
    ::setenv("OVIX_FAKE_RECORD", dir.path().c_str(), 1);
    // Taken right before the call, so a thread that codexRPC starts and does not join shows up as
    // a difference.
    const std::size_t threads = thread_count();
    reply = VendorUsage::codexRPC(kFakeCodex, timeout);
    EXPECT_EQ(thread_count(), threads);
    ::unsetenv("OVIX_FAKE_SCRIPT");
    ::unsetenv("OVIX_FAKE_RECORD");
    started = ovix::json::parse_object(slurp(dir.path() + "/1.json")).value_or(nlohmann::json());
    sent = slurp(dir.path() + "/1.in");
    // Asking a null value whether it contains a member gives false, so a missing record needs no
    // check of its own.
    if (started.contains("pid")) {
      const std::string proc = "/proc/" + std::to_string(started["pid"].get<int>());
      struct stat st {};
      // A process keeps its /proc entry until its parent has waited for it, so a failing stat
      // shows that it has ended and was also collected.
      EXPECT_NE(::stat(proc.c_str(), &st), 0) << "the app server is still there";
    } else if (mustStart) {
      ADD_FAILURE() << "the fake did not start";
    }
  }
};

// Carries id 2, the id of the rate limit request; the reply to initialize has id 1.
const std::string kReply =
    R"({"jsonrpc":"2.0","id":2,"result":{"rateLimits":{"primary":{"usedPercent":12}}}})";

TEST(CodexRPC, ReturnsTheReplyAfterALogLineAndANotification) {
  // The log line is not JSON and the notification has no id, so both must be passed over while
  // waiting for id 2. The closing hang keeps the server alive after its reply, so codexRPC has to
  // end it.
  Exchange x("expect \"method\":\"initialize\"\n"
             "print {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"userAgent\":\"x\"}}\n"
             "expect account/rateLimits/read\n"
             "print 2026-01-01 INFO reading rate limits\n"
             "print {\"jsonrpc\":\"2.0\",\"method\":\"account/updated\",\"params\":{}}\n"
             "print " + kReply + "\n"
             "hang\n",
             30);
  // The line comes back unparsed and without its line end; VendorUsage::codex does the reading.
  EXPECT_EQ(x.reply, kReply);
  EXPECT_EQ(x.started["argv"], nlohmann::json::parse(
                                   R"(["-s","read-only","-a","on-request","app-server"])"));
  // The greeting goes first and the two further lines follow in order. The next test shows that
  // they wait for a good answer to initialize.
  EXPECT_EQ(x.sent, std::string(VendorUsage::codexHello) + "\n" +
                        std::string(VendorUsage::codexAsk[0]) + "\n" +
                        std::string(VendorUsage::codexAsk[1]) + "\n");
}

TEST(CodexRPC, InitializeErrorGivesNothingEvenFromAServerThatIgnoresTermination) {
  // With the termination signal ignored, a polite request is not enough: the check in Exchange
  // that the process is gone passes only if it is ended by force.
  Exchange x("on TERM ignore\n"
             "expect initialize\n"
             "print {\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32600,\"message\":\"no\"}}\n"
             "hang\n",
             30);
  EXPECT_EQ(x.reply, std::nullopt);
  EXPECT_EQ(x.sent, std::string(VendorUsage::codexHello) + "\n");  // nothing more was asked
}

TEST(CodexRPC, SilentServerGivesNothingAtTheDeadline) {
  // The half second is the deadline itself here, where the 30 seconds of other tests are only an
  // upper bound. If the fake does manage to start, its process is still checked.
  Exchange x("hang\n", 0.5, false);
  EXPECT_EQ(x.reply, std::nullopt);
}

TEST(CodexRPC, ServerThatClosesItsInputAndLeavesGivesNothing) {
  // The server may be gone before the greeting is written. Writing to a pipe without a reader
  // raises SIGPIPE, which by default would end the whole test program.
  Exchange x("exit 0\n", 30);
  EXPECT_EQ(x.reply, std::nullopt);
}

TEST(CodexRPC, ErrorReplyToTheRateLimitRequestGivesNothing) {
  // The error does answer id 2, but without a result there is nothing to read, so the line is not
  // handed back.
  Exchange x("expect initialize\nprint {\"id\":1,\"result\":{}}\nexpect rateLimits\n"
             "print {\"id\":2,\"error\":{\"code\":1}}\n",
             30);
  EXPECT_EQ(x.reply, std::nullopt);
}

TEST(CodexRPC, ProgramThatCannotStartGivesNothing) {
  EXPECT_EQ(VendorUsage::codexRPC("/no/such/codex", 5), std::nullopt);
}

// Wraps a bare result the way the server's reply line does, since the parser takes that whole
// line.
std::optional<Codex> read(const std::string& result) {
  return VendorUsage::codex(R"({"jsonrpc":"2.0","id":2,"result":)" + result + "}");
}

TEST(CodexReading, WhereTheLimitsAre) {
  EXPECT_EQ(VendorUsage::codex("not json"), std::nullopt);
  EXPECT_EQ(VendorUsage::codex(R"({"result":[]})"), std::nullopt);
  EXPECT_EQ(read(R"({})"), std::nullopt);
  // An array under "codex" does not count as limits, and there is no "rateLimits" to turn to.
  EXPECT_EQ(read(R"({"rateLimitsByLimitId":{"codex":[]}})"), std::nullopt);
  // "rateLimitsByLimitId" without "codex" falls back to "rateLimits".
  const auto fallback = read(R"({"rateLimitsByLimitId":{"other":{"planType":"pro"}},
                                 "rateLimits":{"planType":"team"}})");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->plan, "TEAM");
  const auto byId = read(R"({"rateLimitsByLimitId":{"codex":{"planType":"pro"}},
                             "rateLimits":{"planType":"team"}})");
  ASSERT_TRUE(byId);
  // Limits without any window are still a reading: a plan, no meters, no credits, no expiry and no
  // limit reached.
  EXPECT_EQ(*byId, (Codex{"PRO", {}, 0, std::nullopt, false}));
}

TEST(CodexReading, MetersAndTheActiveWindow) {
  const auto both = read(R"({"rateLimits":{
      "primary":{"usedPercent":40,"windowDurationMins":300,"resetsAt":1700000000},
      "secondary":{"usedPercent":40,"windowDurationMins":10080}}})");
  ASSERT_TRUE(both);
  // At most one window is active, the one with the higher percentage; at 40 against 40 the first
  // wins. 10080 minutes are 7 * 24 * 60, hence WEEK.
  EXPECT_EQ(both->meters, (std::vector<Meter>{{"5H", 40, 1700000000.0, true},
                                              {"WEEK", 40, std::nullopt, false}}));
  const auto higherSecond = read(R"({"rateLimits":{"primary":{"usedPercent":10},
                                                    "secondary":{"usedPercent":true}}})");
  ASSERT_TRUE(higherSecond);
  // A true reads as 1, which is below 10, so the first window stays active. Without a duration the
  // name is LIMIT.
  EXPECT_EQ(higherSecond->meters, (std::vector<Meter>{{"LIMIT", 10, std::nullopt, true},
                                                      {"LIMIT", 1, std::nullopt, false}}));
  // A window must be above 0 to be active, so neither of these is.
  const auto idle = read(R"({"rateLimits":{"primary":{"usedPercent":0},
                                            "secondary":{"usedPercent":-3}}})");
  ASSERT_TRUE(idle);
  EXPECT_FALSE(idle->meters[0].active);
  EXPECT_FALSE(idle->meters[1].active);
  const auto onlySecond = read(R"({"rateLimits":{"secondary":{"usedPercent":"12.5"}}})");
  ASSERT_TRUE(onlySecond);
  EXPECT_EQ(onlySecond->meters, (std::vector<Meter>{{"LIMIT", 12.5, std::nullopt, true}}));
  // A percentage that is no number leaves the window out.
  for (const char* bad : {R"("lots")", "null", "{}", R"("nan")"}) {
    const auto r = read(std::string(R"({"rateLimits":{"primary":{"usedPercent":)") + bad + "}}}");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->meters.empty()) << bad;
  }
}

TEST(CodexReading, WindowNames) {
  // Whole days give D, whole hours H and anything else M, with seven days as WEEK: 1440 is 1D, 120
  // is 2H, 90 stays 90M. Fractions are cut, so 299.7 is 299M, and zero or less gives LIMIT. 1e300
  // is held at the largest 64-bit value, which is no multiple of 60 and so stays in minutes.
  const struct {
    const char* mins;
    const char* name;
  } cases[] = {{"300", "5H"},     {"10080", "WEEK"}, {"1440", "1D"},     {"60", "1H"},
               {"90", "90M"},     {"299.7", "299M"}, {"0", "LIMIT"},    {"-60", "LIMIT"},
               {"1e300", "9223372036854775807M"},       {"-1e300", "LIMIT"}, {"\"120\"", "2H"}};
  for (const auto& c : cases) {
    const auto r = read(std::string(R"({"rateLimits":{"primary":{"usedPercent":1,"windowDurationMins":)") +
                        c.mins + "}}}");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->meters.size(), 1u);
    EXPECT_EQ(r->meters[0].name, c.name) << c.mins;
  }
  EXPECT_EQ(VendorUsage::windowName(45), "45M");
  EXPECT_EQ(VendorUsage::windowName(120), "2H");
}

TEST(CodexReading, CreditsLimitReachedAndPlan) {
  const auto r = read(R"({"rateLimits":{"rateLimitReachedType":"","planType":"Plus"},
      "rateLimitResetCredits":{"credits":[{"status":"available","expiresAt":200},
        {"status":"available","expiresAt":100},{"status":"used","expiresAt":50},
        {"status":"Available","expiresAt":10},{"status":"available"}]}})");
  ASSERT_TRUE(r);
  // Three credits have the exact status "available", one of them without an expiry. The earliest
  // expiry among them is 100; the 50 and the 10 belong to credits that do not count. An empty
  // rateLimitReachedType still means reached.
  EXPECT_EQ(*r, (Codex{"PLUS", {}, 3, 100.0, true}));
  const auto none = read(R"({"rateLimits":{"rateLimitReachedType":null,"planType":""},
      "rateLimitResetCredits":{"credits":[1,2]}})");
  ASSERT_TRUE(none);
  // A null type means not reached, an empty plan is no plan, and credits that are not objects are
  // not counted.
  EXPECT_EQ(*none, (Codex{std::nullopt, {}, 0, std::nullopt, false}));
  EXPECT_EQ(VendorUsage::codexPlan("enterprise"), "ENTERPRISE");
  EXPECT_EQ(VendorUsage::codexPlan(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace mox
