/*
 * Checks the sign-in probe from its parsers up to a full run with real files and processes. The
 * reader tests pass text and times straight to the parsers, with kNow as the clock, so results do
 * not depend on the day they run. The AuthWatchProbe tests go through World, whose maps answer the
 * probe's requests and whose vectors record them, so they can check what was asked and in which
 * order as well as the result. The effects tests use real files and child processes, and
 * ProbeOnDisk joins those effects to the probe. Environment variables of the test process carry
 * instructions to the fake claude, so they must be set before the probe runs.
 */
#include "core/vendors/auth_watch_probe.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vendor_times.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace mox {
namespace {

using AuthWatch::Level;
using AuthWatch::Provider;

using namespace test_times;

// ProbeOnDisk really starts this program through AuthWatch::run; the World tests only pass made-up
// paths that are never executed.
const std::string kFakeClaude = ovix::test::source_dir() + "/tests/fakes/claude";

// Effects made of maps, recording what the probe asked for.
struct World {
  // Keyed by full path. A path without an entry reads as nothing, so a test makes a file
  // unreadable by leaving it out or erasing it.
  std::map<std::string, AuthWatch::FileContents> files;
  // A missing key means the folder cannot be listed, which is different from a key with an empty
  // vector: that one is a folder with nothing in it.
  std::map<std::string, std::vector<std::string>> folders;
  // Modification time of the key-chain item in seconds, on the same scale as kNow; nothing means
  // no item was found.
  std::optional<double> keychain_time;
  AuthWatch::RunOutput claude_answer;
  // Requests in the order they came, including those that found nothing.
  std::vector<std::string> reads, lists, runs;

  // The callbacks made here and below capture this, so the World must stay alive and in place
  // while they are in use. probe() meets that by using them within one call.
  AuthWatch::Runner runner() {
    return [this](const std::string& path, const std::vector<std::string>& args) {
      std::string line = path;
      // Joining with single spaces lets a test compare a whole command as one string.
      for (const auto& a : args) line += " " + a;
      runs.push_back(line);
      return claude_answer;
    };
  }
  AuthWatch::FileReader reader() {
    return [this](const std::string& path) -> std::optional<AuthWatch::FileContents> {
      // Recorded before the lookup, so an attempt on a missing file still shows up. The log test
      // counts on this for the file it erases.
      reads.push_back(path);
      const auto it = files.find(path);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
  }
  AuthWatch::FolderLister lister() {
    return [this](const std::string& path) -> std::optional<std::vector<std::string>> {
      lists.push_back(path);
      const auto it = folders.find(path);
      if (it == folders.end()) return std::nullopt;
      return it->second;
    };
  }
  AuthWatch::KeychainReader keychain() {
    return [this](const std::string& service, const std::string& account) -> std::optional<double> {
      // Non-fatal checks are needed here: the ASSERT macros return without a value and would not
      // compile in a lambda that returns one.
      EXPECT_EQ(service, "gemini");
      EXPECT_EQ(account, "antigravity");
      return keychain_time;
    };
  }
  // Passing nothing for claude stands for a machine without the tool. The home folder is "/h", so
  // keys in files and folders must start with it.
  std::vector<Provider> probe(const std::optional<std::string>& claude, bool keychainReadable = true) {
    return AuthWatch::probe("/h", kNow, keychainReadable, claude, runner(), reader(), lister(),
                            keychain());
  }
};

TEST(AuthWatchReaders, Claude) {
  // 36 hours is 1.5 days, inside the two-day limit for urgent.
  const std::string in36h = AuthWatch::iso(kNow + 36 * kHour);
  // A false loggedIn means signed out only when the key chain could be read; with keychainReadable
  // false the same answer gives unknown. A signed-out result keeps the plan but drops the days
  // left. The expiry in the year 10000 is ignored rather than refused, so that login is ok without
  // a deadline. loggedIn must be a real boolean inside an object: "true", 1, an array, plain text
  // and empty output give no provider.
  struct Case {
    std::string status;
    bool keychainReadable;
    // A bare std::nullopt empties the outer optional. An existing provider whose sign-in is not
    // known therefore has to be written std::optional<bool>(), which fills the outer one with an
    // empty inner one.
    std::optional<std::optional<bool>> signedIn;  // outer nothing: no provider
    Level level;
    std::optional<double> daysLeft;
    std::optional<std::string> plan;
  } cases[] = {
      {R"({"loggedIn": false})", true, std::optional<bool>(false), Level::signedOut, std::nullopt, std::nullopt},
      {R"({"loggedIn": false})", false, std::optional<bool>(), Level::unknown, std::nullopt, std::nullopt},
      {R"({"loggedIn": true})", true, std::optional<bool>(true), Level::ok, std::nullopt, std::nullopt},
      {R"({"loggedIn": true, "loginExpiresAt": ")" + in36h + R"(", "subscriptionType": "max"})", true,
       std::optional<bool>(true), Level::urgent, 1.5, "max"},
      {R"({"loggedIn": false, "loginExpiresAt": ")" + in36h + R"(", "subscriptionType": "pro"})", true,
       std::optional<bool>(false), Level::signedOut, std::nullopt, "pro"},
      {R"({"loggedIn": true, "loginExpiresAt": "10000-01-01T00:00:00Z"})", true,
       std::optional<bool>(true), Level::ok, std::nullopt, std::nullopt},
      {R"({"loggedIn": "true"})", true, std::nullopt, Level::unknown, std::nullopt, std::nullopt},
      {R"({"loggedIn": 1})", true, std::nullopt, Level::unknown, std::nullopt, std::nullopt},
      {R"([{"loggedIn": true}])", true, std::nullopt, Level::unknown, std::nullopt, std::nullopt},
      {"Logged in as someone", true, std::nullopt, Level::unknown, std::nullopt, std::nullopt},
      {"", true, std::nullopt, Level::unknown, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto p = AuthWatch::claude(c.status, kNow, c.keychainReadable);
    // Fatal, because the lines below dereference both optionals.
    ASSERT_EQ(p.has_value(), c.signedIn.has_value()) << c.status;
    if (!p) continue;
    EXPECT_EQ(p->signedIn, *c.signedIn) << c.status;
    EXPECT_EQ(p->level, c.level) << c.status;
    EXPECT_EQ(p->daysLeft, c.daysLeft) << c.status;
    EXPECT_EQ(p->plan, c.plan) << c.status;
    EXPECT_EQ(p->id, "claude");
    EXPECT_EQ(p->source, "claude auth status");
    EXPECT_EQ(p->fix, "claude auth login");
    // The status output supplies a deadline but no renewal time, so this stays empty even for a
    // signed-in user.
    EXPECT_FALSE(p->renewedAt);
  }
}

TEST(AuthWatchReaders, GrokAndCodexFiles) {
  // Three days before 2025-03-04T05:06:07Z, which gives the 2025-03-01T05:06:07Z expected below:
  // for grok the file's modification time serves as the renewal time.
  const double modified = kNow - 3 * kDay;
  // A refresh token that is present but empty counts as signed out, not as an unreadable file.
  const auto empty_only = AuthWatch::grok(R"({"a":{"refresh_token":""}})", modified, kNow);
  ASSERT_TRUE(empty_only);
  EXPECT_EQ(empty_only->level, Level::signedOut);
  EXPECT_EQ(empty_only->renewedAt, "2025-03-01T05:06:07Z");
  EXPECT_EQ(empty_only->source, "~/.grok/auth.json");
  EXPECT_EQ(empty_only->fix, "grok login --device-auth");
  // One non-empty token among the nested objects is enough for signed in. Without a modification
  // time the provider still exists, only without a renewal time.
  const auto one_of_two = AuthWatch::grok(
      R"({"a":{"refresh_token":""},"b":{"refresh_token":"r"},"refresh_token":"top-level"})",
      std::nullopt, kNow);
  ASSERT_TRUE(one_of_two);
  EXPECT_EQ(one_of_two->signedIn, true);
  EXPECT_EQ(one_of_two->level, Level::ok);
  EXPECT_FALSE(one_of_two->renewedAt);
  // A refresh_token directly at the top level is not an entry, so the file is readable but holds
  // no sign-in.
  const auto top_level_only = AuthWatch::grok(R"({"refresh_token":"r"})", modified, kNow);
  EXPECT_EQ(top_level_only->signedIn, false);
  // An array at the top and bytes that are not JSON both give no provider at all, unlike the
  // signed-out results above.
  EXPECT_FALSE(AuthWatch::grok(R"([{"refresh_token":"r"}])", modified, kNow));
  EXPECT_FALSE(AuthWatch::grok("\x01\x02", modified, kNow));

  // Codex is signed in with either a non-empty API key or a non-empty tokens.refresh_token; an
  // object with neither is signed out. The renewal time comes from last_refresh inside the file.
  // It turns soon at 21 days, so 20.9 is still ok, and 2025-02-01 is 31 days back and past the
  // limit. A last_refresh that is a number is ignored.
  struct Case {
    std::string bytes;
    std::optional<bool> signedIn;  // nothing: no provider
    Level level;
    std::optional<std::string> renewed;
  } cases[] = {
      {R"({"OPENAI_API_KEY":"sk-1"})", true, Level::ok, std::nullopt},
      {R"({"OPENAI_API_KEY":null})", false, Level::signedOut, std::nullopt},
      {R"({"OPENAI_API_KEY":"","tokens":{"refresh_token":"r"}})", true, Level::ok, std::nullopt},
      {R"({"tokens":"refresh_token"})", false, Level::signedOut, std::nullopt},
      {R"({"tokens":{"refresh_token":"r"},"last_refresh":")" + AuthWatch::iso(kNow - 21 * kDay) + R"("})",
       true, Level::soon, AuthWatch::iso(kNow - 21 * kDay)},
      {R"({"tokens":{"refresh_token":"r"},"last_refresh":")" + AuthWatch::iso(kNow - 20.9 * kDay) + R"("})",
       true, Level::ok, AuthWatch::iso(kNow - 20.9 * kDay)},
      {R"({"tokens":{"refresh_token":"r"},"last_refresh":"2025-02-01T00:00:00.123456789Z"})", true,
       Level::soon, "2025-02-01T00:00:00.123456789Z"},
      {R"({"tokens":{"refresh_token":"r"},"last_refresh":1e300})", true, Level::ok, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto p = AuthWatch::codex(c.bytes, kNow);
    ASSERT_TRUE(p) << c.bytes;
    EXPECT_EQ(p->signedIn, c.signedIn) << c.bytes;
    EXPECT_EQ(p->level, c.level) << c.bytes;
    // The text is kept as written, so the nine fraction digits of one case must come back
    // unchanged.
    EXPECT_EQ(p->renewedAt, c.renewed) << c.bytes;
    EXPECT_EQ(p->source, "~/.codex/auth.json");
    EXPECT_EQ(p->fix, "codex login --device-auth");
  }
  EXPECT_FALSE(AuthWatch::codex("[]", kNow));
  // The explicit length 9 takes in the seven characters of the object, the NUL and the brace after
  // it. Without it the view would end at the NUL and hold valid JSON.
  EXPECT_FALSE(AuthWatch::codex(std::string_view("{\"a\":1}\0{", 9), kNow));  // NUL: not JSON
}

TEST(AuthWatchReaders, Agy) {
  // token has to be an object; a plain string there gives no provider, and neither does an array
  // at the top.
  EXPECT_FALSE(AuthWatch::agyTokenFile(R"({"token":"r"})", kNow, kNow));
  EXPECT_FALSE(AuthWatch::agyTokenFile("[]", kNow, kNow));
  const auto out = AuthWatch::agyTokenFile(R"({"token":{"refresh_token":""}})", kNow, kNow);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->level, Level::signedOut);
  EXPECT_EQ(out->source, "~/.gemini/antigravity-cli/antigravity-oauth-token");
  // Eleven days without a renewal is past the idle limit for agy, so a valid token is still
  // reported as soon.
  const auto in = AuthWatch::agyTokenFile(R"({"token":{"refresh_token":"r"}})", kNow - 11 * kDay, kNow);
  EXPECT_EQ(in->level, Level::soon);
  EXPECT_TRUE(in->idle());

  // The first entry with a success line decides. The first text has none, the second matches at
  // two days, and the third, at three days, is no longer considered. Both success wordings count.
  const Provider logs = AuthWatch::agyLogs(
      {{"nothing here", kNow - kDay},
       {"... Experiments refreshed after login ...", kNow - 2 * kDay},
       {"silent auth succeeded", kNow - 3 * kDay}},
      kNow);
  EXPECT_EQ(logs.signedIn, true);
  EXPECT_EQ(logs.renewedAt, AuthWatch::iso(kNow - 2 * kDay));
  EXPECT_EQ(logs.unusedDays, 2.0);
  EXPECT_EQ(logs.source, "~/.gemini/antigravity-cli/log");
  EXPECT_EQ(logs.fix, "agy");
  // A success line proves the sign-in even when the file's time is missing; only the renewal time
  // is lost.
  const Provider no_time = AuthWatch::agyLogs({{"silent auth succeeded", std::nullopt}}, kNow);
  EXPECT_EQ(no_time.signedIn, true);
  EXPECT_FALSE(no_time.renewedAt);
  // A failure line is no proof of being signed out, so the level is unknown, the same as for no
  // logs at all.
  EXPECT_EQ(AuthWatch::agyLogs({{"silent auth failed", kNow}}, kNow).level, Level::unknown);
  EXPECT_EQ(AuthWatch::agyLogs({}, kNow).level, Level::unknown);

  // The extra 0.7 seconds must be cut off, not rounded up to the next second, for the renewal text
  // below to match.
  const Provider kc = AuthWatch::agyKeychain(kNow - 10.5 * kDay + 0.7, kNow);
  EXPECT_EQ(kc.source, "Keychain gemini/antigravity");
  EXPECT_EQ(kc.renewedAt, AuthWatch::iso(kNow - 10.5 * kDay));  // whole seconds
  EXPECT_EQ(kc.unusedDays, 10.5);
  EXPECT_EQ(kc.level, Level::soon);
}

// The claude search takes the first candidate that exists: the user's .local/bin wins over
// Homebrew, and /usr/local/bin wins over .claude/local, which is still found when it is the only
// one.
TEST(AuthWatchReaders, ClaudePathAndChildEnvironment) {
  auto only = [](std::set<std::string> present) {
    // Captured by value, since the parameter is gone by the time the returned predicate is called.
    return [present](const std::string& p) { return present.count(p) > 0; };
  };
  EXPECT_EQ(AuthWatch::claudePath("/Users/a", only({"/opt/homebrew/bin/claude",
                                                     "/Users/a/.local/bin/claude"})),
            "/Users/a/.local/bin/claude");
  EXPECT_EQ(AuthWatch::claudePath("/Users/a", only({"/usr/local/bin/claude",
                                                     "/Users/a/.claude/local/claude"})),
            "/usr/local/bin/claude");
  EXPECT_EQ(AuthWatch::claudePath("/Users/a", only({"/Users/a/.claude/local/claude"})),
            "/Users/a/.claude/local/claude");
  EXPECT_FALSE(AuthWatch::claudePath("/Users/a", only({})));

  // HOME and USER are filled in when missing or empty, and a non-empty value is left alone. With
  // HOME set to "/elsewhere" and USER empty, only USER changes. Other variables pass through
  // untouched.
  struct Case {
    Environment in;
    Environment want;
  } cases[] = {
      {{}, {{"USER", "me"}, {"HOME", "/home/me"}}},
      {{{"HOME", ""}, {"USER", "other"}, {"X", "1"}},
       {{"HOME", "/home/me"}, {"USER", "other"}, {"X", "1"}}},
      {{{"HOME", "/elsewhere"}, {"USER", ""}}, {{"HOME", "/elsewhere"}, {"USER", "me"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AuthWatch::childEnvironment(c.in, "me", "/home/me"), c.want);
  }
}

TEST(AuthWatchProbe, EveryToolInOrder) {
  World w;
  w.claude_answer = {0, R"({"loggedIn":true,"subscriptionType":"max"})"};
  // The modification time given here comes back as grok's renewal time below.
  w.files["/h/.grok/auth.json"] = {R"({"x":{"refresh_token":"r"}})", kNow - kDay};
  w.files["/h/.codex/auth.json"] = {R"({"OPENAI_API_KEY":"k"})", kNow};
  w.keychain_time = kNow - kDay;
  const auto found = w.probe("/opt/claude");
  // Fatal, because the checks below index up to found[3].
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].id, "claude");
  EXPECT_EQ(found[0].plan, "max");
  EXPECT_EQ(found[1].id, "grok");
  EXPECT_EQ(found[1].renewedAt, AuthWatch::iso(kNow - kDay));
  EXPECT_EQ(found[2].id, "codex");
  EXPECT_EQ(found[3].id, "agy");
  EXPECT_EQ(found[3].source, "Keychain gemini/antigravity");
  // Exactly one command for the whole probe: the other tools are judged from files and the key
  // chain, without being started.
  EXPECT_EQ(w.runs, (std::vector<std::string>{"/opt/claude auth status --json"}));
  EXPECT_TRUE(w.lists.empty()) << "the key-chain item wins, so the logs are not listed";
}

TEST(AuthWatchProbe, UnusableAnswersAndFiles) {
  World w;
  w.claude_answer = {127, ""};  // could not be started
  // Valid JSON of the wrong shape here and broken JSON for codex; both must lead to no provider.
  w.files["/h/.grok/auth.json"] = {"[1,2]", kNow};
  w.files["/h/.codex/auth.json"] = {"{not json", kNow};
  const auto found = w.probe("/opt/claude");
  ASSERT_EQ(found.size(), 1u) << "grok and codex are left out, agy has no folder";
  // The parser gives nothing for empty output, but the probe knows the tool is installed, so it
  // reports claude as unknown instead of dropping it.
  EXPECT_EQ(found[0], Provider::make("claude", std::nullopt, std::nullopt, kNow,
                                     "claude auth status", "claude auth login"));
  EXPECT_EQ(found[0].level, Level::unknown);

  World none;
  // Without a claude path, files, folders or a key-chain item there is nothing to report, and no
  // command may be started.
  EXPECT_TRUE(none.probe(std::nullopt).empty());
  EXPECT_TRUE(none.runs.empty());
}

// Newest is decided by file name, not by modification time. The times here run the other way (34
// is the oldest, 10 the latest), so sorting by time would read the wrong files and fail.
TEST(AuthWatchProbe, AgyLogsNewestTwentyFirstSuccessDecides) {
  World w;
  const std::string log = "/h/.gemini/antigravity-cli/log";
  auto& names = w.folders[log];
  // 25 names from 10 to 34, added in ascending order, so the probe has to sort them itself. The
  // newest twenty are 34 down to 15.
  for (int i = 10; i < 35; ++i) {
    const std::string name = "cli-2025-03-" + std::to_string(i) + ".log";
    names.push_back(name);
    w.files[log + "/" + name] = {"start\n", kNow - i * kHour};
  }
  names.push_back("other-2025-03-99.log");
  // It has a success line and the latest time of all, but its name does not start with "cli-", so
  // it must not be read or decide anything.
  w.files[log + "/other-2025-03-99.log"] = {"silent auth succeeded", kNow};
  // Two of the newest twenty hold a success line; the newer one decides. The oldest five are
  // past the twenty and are never read, success line or not.
  w.files[log + "/cli-2025-03-20.log"].bytes = "x\nsilent auth succeeded\n";
  // Would give 17 hours instead of the expected 20 if the probe did not stop at the first success.
  w.files[log + "/cli-2025-03-17.log"].bytes = "Experiments refreshed after login";
  w.files[log + "/cli-2025-03-12.log"].bytes = "silent auth succeeded";
  w.files.erase(log + "/cli-2025-03-34.log");  // unreadable: skipped

  const auto found = w.probe(std::nullopt);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].signedIn, true);
  EXPECT_EQ(found[0].renewedAt, AuthWatch::iso(kNow - 20 * kHour));
  std::vector<std::string> log_reads;
  for (const auto& r : w.reads) {
    // Drops the attempts on the grok and codex files, which go through the same reader.
    if (r.starts_with(log)) log_reads.push_back(r.substr(log.size() + 1));
  }
  std::vector<std::string> want;
  // Reading stops at 20, the first log with a success line, so 19 to 15 are not opened although
  // they are among the twenty. The erased 34 is in the list because the attempt is recorded.
  for (int i = 34; i >= 20; --i) want.push_back("cli-2025-03-" + std::to_string(i) + ".log");
  EXPECT_EQ(log_reads, want);
}

TEST(AuthWatchProbe, AgyFolderWithoutCliLogsIsUnknownAndAnEmptyOneIsNothing) {
  World w;
  // Neither name counts as a CLI log, yet a folder with something in it shows that the tool was
  // used, hence unknown and not nothing.
  w.folders["/h/.gemini/antigravity-cli/log"] = {"server.log", "cli"};
  const auto found = w.probe(std::nullopt);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].level, Level::unknown);
  EXPECT_EQ(found[0].source, "~/.gemini/antigravity-cli/log");

  World empty;
  empty.folders["/h/.gemini/antigravity-cli/log"] = {};
  EXPECT_TRUE(empty.probe(std::nullopt).empty());
}

TEST(AuthWatchEffects, KeychainItemModifiedAsksForAttributesOnly) {
  std::vector<std::vector<std::string>> calls;
  // Makes a runner that notes the call and gives a fixed answer. The code and text are copied into
  // it because they are parameters of this lambda; calls is shared by reference.
  auto answering = [&](int code, std::string out) -> AuthWatch::Runner {
    return [&calls, code, out](const std::string& path, const std::vector<std::string>& args) {
      std::vector<std::string> call{path};
      call.insert(call.end(), args.begin(), args.end());
      calls.push_back(call);
      return AuthWatch::RunOutput{code, out};
    };
  };
  // The doubled backslash puts the four characters \000 in the text instead of a NUL byte. The
  // date has to come from the quoted part, as the hex part holds none.
  const std::string listing = "    \"mdat\"<timedate>=0x00  \"20250304050607Z\\000\"\n";
  // This system has no key-chain tool: the item is not found and nothing runs.
  EXPECT_FALSE(AuthWatch::keychainItemModified("gemini", "antigravity", answering(0, listing)));
  EXPECT_FALSE(AuthWatch::keychainItemModified("gemini", "antigravity", answering(0, listing),
                                               "/no/such/security"));
  EXPECT_TRUE(calls.empty());

  // Any executable stands in for the tool: the runner decides what it prints.
  EXPECT_EQ(AuthWatch::keychainItemModified("gemini", "antigravity", answering(0, listing), "/bin/sh"),
            at("2025-03-04T05:06:07Z"));
  ASSERT_EQ(calls.size(), 1u);
  // The arguments must not include -w or -g, with which the macOS tool would also show the
  // password; the attributes alone carry the date.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"/bin/sh", "find-generic-password", "-s", "gemini",
                                                "-a", "antigravity"}));
  // A failing exit code outweighs a well-formed listing, and output without a date gives nothing
  // even with exit code 0.
  EXPECT_FALSE(AuthWatch::keychainItemModified("gemini", "antigravity", answering(44, listing), "/bin/sh"));
  EXPECT_FALSE(AuthWatch::keychainItemModified("gemini", "antigravity", answering(0, "garbage"), "/bin/sh"));
}

TEST(AuthWatchEffects, ReadFileTakesRegularFilesOnly) {
  ovix::test::TempDir dir;
  const std::string file = dir / "auth.json";
  // The temporary stream closes at the end of this statement, so the bytes are written before the
  // times are set. A later flush would overwrite the modification time.
  std::ofstream(file) << "{\"a\":1}";
  // The first entry is the access time, the second the modification time. Half a second shows that
  // fractions are kept, and 1741064767.5 is exact in a double, so it can be compared for equality.
  const timespec times[2] = {{1741064767, 0}, {1741064767, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const auto got = AuthWatch::readFile(file);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "{\"a\":1}");
  EXPECT_EQ(got->modified, 1741064767.5);

  // Links are followed: the result has the target's bytes and the target's time, not the link's
  // own.
  ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(AuthWatch::readFile(dir / "link"), got);

  // A plain open of a FIFO for reading blocks until a writer comes, and none ever does here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(AuthWatch::readFile(dir / "fifo"));  // refused, never waited on
  EXPECT_FALSE(AuthWatch::readFile(dir.path()));
  EXPECT_FALSE(AuthWatch::readFile(dir / "missing"));

  const auto names = AuthWatch::listFolder(dir.path());
  ASSERT_TRUE(names);
  // Compared as a set because folder order is not fixed. "." and ".." are left out, while the FIFO
  // is listed even though readFile refuses it.
  EXPECT_EQ(std::set<std::string>(names->begin(), names->end()),
            (std::set<std::string>{"auth.json", "link", "fifo"}));
  EXPECT_FALSE(AuthWatch::listFolder(dir / "missing"));
}

TEST(AuthWatchEffects, RunGivesTheChildAUserAndAHome) {
  EXPECT_EQ(AuthWatch::run("/no/such/program", {}, 5), (AuthWatch::RunOutput{127, ""}));
  // One variable is empty and the other missing, to cover both ways in which a value can be
  // absent.
  ASSERT_EQ(::setenv("HOME", "", 1), 0);
  ASSERT_EQ(::unsetenv("USER"), 0);
  const auto out = AuthWatch::run("/bin/sh", {"-c", "echo \"[$HOME][$USER]\"; echo err >&2; exit 3"}, 30);
  EXPECT_EQ(out.code, 3);
  // Shows that the echo ran and its output arrived; without this the two checks for absent text
  // would also pass on empty output.
  EXPECT_NE(out.data.find("]["), std::string::npos);
  EXPECT_EQ(out.data.find("[]"), std::string::npos) << out.data;  // neither is left empty
  EXPECT_EQ(out.data.find("err"), std::string::npos);              // standard error is not kept
}

// The whole probe against a home folder on disk and the fake claude tool, with the effects a
// caller plugs in.
class ProbeOnDisk : public ::testing::Test {
 protected:
  void write(const std::string& rel, const std::string& bytes, double mtime) {
    const std::string path = home.path() + "/" + rel;
    const std::string folder = path.substr(0, path.rfind('/'));
    // Makes each parent in turn, as mkdir creates one level only: for "/t/.grok" first "/t", then
    // "/t/.grok". Starting at 1 skips the leading slash. Results are ignored because most levels
    // exist already; a real failure shows up at utimensat.
    for (std::size_t i = 1; i <= folder.size(); ++i) {
      if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0700);
    }
    std::ofstream(path, std::ios::binary) << bytes;
    const timespec t[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    // A fatal failure here leaves only this helper, not the test that called it.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
  }

  // The key chain is passed as not readable, so a signed-out answer from claude would come back as
  // unknown. The timeout applies to claude alone; the key-chain tool has its own five seconds.
  std::vector<Provider> probe(double timeout = 30) {
    return AuthWatch::probe(
        home.path(), kNow, false, kFakeClaude,
        [timeout](const std::string& p, const std::vector<std::string>& a) {
          return AuthWatch::run(p, a, timeout);
        },
        AuthWatch::readFile, AuthWatch::listFolder,
        [](const std::string& s, const std::string& a) {
          return AuthWatch::keychainItemModified(
              s, a, [](const std::string& p, const std::vector<std::string>& args) {
                return AuthWatch::run(p, args, 5);
              });
        });
  }

  // GoogleTest builds a new fixture object for each test, so files written by one test are not
  // seen by the next.
  ovix::test::TempDir home;
};

TEST_F(ProbeOnDisk, ReturnsEveryToolsProviderAndLevel) {
  write("claude-status.json",
        R"({"loggedIn":true,"loginExpiresAt":")" + AuthWatch::iso(kNow + 36 * kHour) +
            R"(","subscriptionType":"max","email":"a@b"})",
        kNow);
  // The child inherits this variable through AuthWatch::run, which is how the fake tool finds the
  // file to print.
  ASSERT_EQ(::setenv("OVIX_FAKE_CLAUDE_STATUS", (home / "claude-status.json").c_str(), 1), 0);
  write(".grok/auth.json", R"({"user-1":{"refresh_token":"secret","create_time":"2025-01-01T00:00:00Z"}})",
        kNow - 3 * kDay);
  // The file itself is dated kNow, so the expected 22 days can only come from last_refresh.
  write(".codex/auth.json",
        R"({"tokens":{"refresh_token":"secret"},"last_refresh":")" + AuthWatch::iso(kNow - 22 * kDay) + R"("})",
        kNow);
  write(".gemini/antigravity-cli/log/cli-2025-03-01.log", "boot\nsilent auth succeeded\n",
        kNow - 11 * kDay);
  // An older success that must not win: it would turn the expected 11 idle days into 40.
  write(".gemini/antigravity-cli/log/cli-2025-02-01.log", "silent auth succeeded\n", kNow - 40 * kDay);

  const auto found = probe();
  ASSERT_EQ(found.size(), 4u);
  // Id, level, days left and idle days. claude alone has a deadline, so it alone has days left,
  // and the others are measured by idle time.
  const std::vector<std::tuple<std::string, Level, std::optional<double>, std::optional<double>>> want = {
      {"claude", Level::urgent, 1.5, std::nullopt},
      {"grok", Level::ok, std::nullopt, 3.0},
      {"codex", Level::soon, std::nullopt, 22.0},
      {"agy", Level::soon, std::nullopt, 11.0},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(found[i].id, std::get<0>(want[i]));
    EXPECT_EQ(found[i].level, std::get<1>(want[i])) << found[i].id;
    EXPECT_EQ(found[i].daysLeft, std::get<2>(want[i])) << found[i].id;
    EXPECT_EQ(found[i].unusedDays, std::get<3>(want[i])) << found[i].id;
  }
  EXPECT_EQ(found[0].plan, "max");
  EXPECT_EQ(found[3].source, "~/.gemini/antigravity-cli/log");
  const AuthWatch::Snapshot snap{"host", kNow, found};
  // urgent is the worst level present, and it shares exit code 10 with soon.
  EXPECT_EQ(snap.exitCode(), 10);
  // Both token files above use the word "secret" as the token, so a single search covers grok and
  // codex.
  EXPECT_EQ(snap.data().find("secret"), std::string::npos) << "a token reached the snapshot";
}

TEST_F(ProbeOnDisk, AMisbehavingClaudeIsUnknownAndNeverHangsTheProbe) {
  write("signed-in.json", R"({"loggedIn":true})", kNow);
  struct Case {
    const char* mode;
    bool answers;  // prints a status before misbehaving
    Level level;
  } cases[] = {
      {"garbage", false, Level::unknown},
      {"silent", false, Level::unknown},
      {"hang", false, Level::unknown},       // ignores SIGTERM: killed after the grace
      {"grandchild", true, Level::ok},       // its answer is read, the holder of its output ended
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::setenv("OVIX_FAKE_CLAUDE_MODE", c.mode, 1), 0);
    ASSERT_EQ(::setenv("OVIX_FAKE_CLAUDE_STATUS", (home / "signed-in.json").c_str(), 1), 0);
    // Only the hanging mode needs to run into the timeout, so it gets a short one; the others get
    // 30 seconds so that a slow machine does not change their result. The std::string makes this a
    // comparison of text, not of pointers.
    const auto found = probe(c.mode == std::string("hang") ? 0.3 : 30);
    // The home folder holds no files of the other tools, so claude is the only provider, and it
    // stays in the list even when it gives no usable answer.
    ASSERT_EQ(found.size(), 1u) << c.mode;
    EXPECT_EQ(found[0].id, "claude");
    EXPECT_EQ(found[0].level, c.level) << c.mode;
    EXPECT_EQ(found[0].signedIn, c.answers ? std::optional<bool>(true) : std::nullopt) << c.mode;
  }
  ::unsetenv("OVIX_FAKE_CLAUDE_MODE");
}

}  // namespace
}  // namespace mox
