/*
 * Checks the command line each tool is started with, and the MCP configuration file that Claude's
 * command line names. The table test sets a lane's options, resume id and turn count, then
 * compares the full argument list, so order matters as much as content. Variables come from a map
 * passed in as a lookup, which lets each case choose its own environment. The MCP tests follow the
 * file from the crew's name to the lane, then to the path used, and end with the empty fallback
 * file being made in a temporary folder.
 */
#include "hold/lanes/vendor_argv.h"

#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/whole_file.h"
#include "hold/lanes/claude_mcp.h"
#include "hold/lanes/lane_test_support.h"
#include "temp_dir.h"

namespace ovix {
namespace {

using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string, std::less<>>;

// The returned function owns its copy of the map, so a temporary map can be passed in. The map's
// std::less<> lets find take the string_view without building a string.
EnvLookup lookup(Env env) {
  return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// What every Claude command line here begins with; MCP flags, a resume id and extra arguments
// follow it in that order or are left out.
const Args kClaudeBase = {"claude", "-p", "--verbose", "--output-format", "stream-json",
                          "--input-format", "stream-json", "--include-partial-messages",
                          "--permission-prompt-tool", "stdio", "--replay-user-messages"};
const Args kSorlBase = {"sorl", "run", "--output", "jsonl", "--permission-prompt", "stdin"};

// Takes the first list by value, so the shared base constants are never changed.
Args concat(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One lane as the holder would set it up, and the command line it must give.
struct Case {
  const char* name;
  Vendor vendor;
  // Extra arguments from the user of the lane. Claude and codex pass them on unchanged; grok and
  // sorl drop those that the lane's own options replace.
  Args vendor_args;
  std::optional<std::string> model, provider, effort;
  std::optional<std::string> resume;
  // Only sorl's command line changes with this: above zero it gains -c, unless a resume id is set.
  // Grok's row with 3 shows no such flag.
  std::uint64_t turns_started;
  // Reaches the command line only for grok and sorl. The claude and codex rows that pass "ignored"
  // check that it is left out.
  std::optional<std::string> prompt;
  Env env;
  Args want;
};

TEST(VendorArgv, EveryToolsCommandLine) {
  // A flag is dropped in both its forms: "--tier", "fast" loses two arguments and "--provider=x"
  // one. In the second grok row the lane has the effort high, so "--model", "old" and
  // "--reasoning-effort=low" all go and "--verbose" stays, followed by the lane's own flags.
  // Without a lane effort the old effort flag stays. Sorl's prompt comes after "--", so "-rf the
  // prompt" is not read as options.
  const Case cases[] = {
      {"claude: the empty MCP configuration beside the agent log, extra arguments unchanged",
       Vendor::Claude, {"--model", "x"}, "opus", {}, "high", {}, 0, "ignored", {},
       concat(kClaudeBase, {"--strict-mcp-config", "--mcp-config=/s/ovix-empty-mcp.json",
                            "--model", "x"})},
      {"claude: resumed, and the configuration named by the variable",
       Vendor::Claude, {}, {}, {}, {}, "sess-1", 0, {},
       {{"OVIX_CLAUDE_MCP_CONFIG", "/etc/mcp.json"}},
       concat(kClaudeBase, {"--strict-mcp-config", "--mcp-config=/etc/mcp.json", "--resume",
                            "sess-1"})},
      {"claude: inherit puts no MCP flag at all", Vendor::Claude, {}, {}, {}, {}, {}, 0, {},
       {{"OVIX_CLAUDE_MCP_CONFIG", "inherit"}}, kClaudeBase},
      {"claude: an empty variable is ignored", Vendor::Claude, {}, {}, {}, {}, {}, 0, {},
       {{"OVIX_CLAUDE_MCP_CONFIG", ""}},
       concat(kClaudeBase, {"--strict-mcp-config", "--mcp-config=/s/ovix-empty-mcp.json"})},
      {"codex: app-server, options go over the protocol", Vendor::Codex, {"-c", "x=1"}, "gpt-5",
       {}, "high", "thr", 0, "ignored", {{"OVIX_CODEX_BIN", "/opt/codex"}},
       {"/opt/codex", "app-server", "-c", "x=1"}},
      {"codex: an empty bin variable counts as unset", Vendor::Codex, {}, {}, {}, {}, {}, 0, {},
       {{"OVIX_CODEX_BIN", ""}}, {"codex", "app-server"}},
      {"grok: model replaces the model flags, a joined effort flag stays without an effort",
       Vendor::Grok, {"--model", "old", "--reasoning-effort=low", "--verbose"}, "grok-4", {}, {},
       {}, 0, "hi",
       {}, {"grok", "--output-format", "streaming-json", "--reasoning-effort=low", "--verbose",
            "-m", "grok-4", "-p", "hi"}},
      {"grok: with an effort the joined flag goes too, the lane's effort comes last",
       Vendor::Grok, {"--model", "old", "--reasoning-effort=low", "--verbose"}, "grok-4", {},
       "high", "g-1", 0, "hi", {},
       {"grok", "--output-format", "streaming-json", "--resume", "g-1", "--verbose", "-m",
        "grok-4", "--reasoning-effort", "high", "-p", "hi"}},
      {"grok: no options, no filtering; -m and --effort kept", Vendor::Grok,
       {"-m", "a", "--effort", "b"}, {}, {}, {}, {}, 3, {}, {},
       {"grok", "--output-format", "streaming-json", "-m", "a", "--effort", "b"}},
      {"sorl: the first turn has no -c", Vendor::Sorl, {}, {}, {}, {}, {}, 0, "go", {},
       concat(kSorlBase, {"--", "go"})},
      {"sorl: later turns continue with -c", Vendor::Sorl, {}, {}, {}, {}, {}, 2, "go", {},
       concat(kSorlBase, {"-c", "--", "go"})},
      {"sorl: a resume id wins over -c", Vendor::Sorl, {}, {}, {}, {}, "s-7", 2, "go", {},
       concat(kSorlBase, {"--resume", "s-7", "--", "go"})},
      {"sorl: a model drops --tier and --provider even without a provider", Vendor::Sorl,
       {"--tier", "fast", "--provider=x", "--keep", "--effort", "low"}, "m1", {}, {}, {}, 0,
       "-rf the prompt", {{"OVIX_SORL_BIN", "/bin/sorl2"}},
       {"/bin/sorl2", "run", "--output", "jsonl", "--permission-prompt", "stdin", "--keep",
        "--effort", "low", "--model", "m1", "--", "-rf the prompt"}},
      {"sorl: provider, model and effort in that order", Vendor::Sorl, {"--effort=low"}, "m1",
       "p1", "max", {}, 0, {}, {},
       concat(kSorlBase, {"--provider", "p1", "--model", "m1", "--effort", "max"})},
  };
  for (const Case& c : cases) {
    AgentLane lane = test::fixed_lane(c.vendor, "/w", "/s/ab12.agent.log");
    lane.vendor_args = c.vendor_args;
    lane_set_options(lane, c.model, c.provider, c.effort);
    // The resume step can refuse an id, so it runs only for rows that have one, and a refusal ends
    // the test before the arguments are compared.
    if (c.resume) {
      ASSERT_EQ(test::refusal(lane_resume_id(lane, *c.resume)), std::nullopt) << c.name;
    }
    // Set directly, so a later turn can be checked without starting any tool.
    lane.turns_started = c.turns_started;
    EXPECT_EQ(vendor_argv(lane, c.prompt, lookup(c.env)), c.want) << c.name;
  }
}

TEST(VendorArgv, TheProgramIsTheVariableThenTheLookedUpBinaryThenTheName) {
  AgentLane lane = test::fixed_lane(Vendor::Grok);
  EXPECT_EQ(vendor_argv(lane, {}, lookup({}))[0], "grok");
  // From here on the lane has a looked-up path, so the checks below show whether the variable
  // beats it. A value that cannot be used falls back to this path, not to the bare name.
  lane.vendor_binary = "/home/u/.local/bin/grok";
  EXPECT_EQ(vendor_argv(lane, {}, lookup({}))[0], "/home/u/.local/bin/grok");
  EXPECT_EQ(vendor_argv(lane, {}, lookup({{"OVIX_GROK_BIN", "\xFF"}}))[0],
            "/home/u/.local/bin/grok");  // not UTF-8: not a usable value
  EXPECT_EQ(vendor_argv(lane, {}, lookup({{"OVIX_GROK_BIN", "/x/grok"}}))[0], "/x/grok");
  EXPECT_EQ(vendor_bin_variable(Vendor::Claude), "OVIX_CLAUDE_BIN");
  EXPECT_EQ(vendor_bin_variable(Vendor::Sorl), "OVIX_SORL_BIN");
}

TEST(VendorArgv, AClaudeLaneStartedAgainResumesTheSessionItsAdapterReported) {
  AgentLane lane = test::fixed_lane(Vendor::Claude);
  ASSERT_EQ(test::refusal(lane_resume_id(lane, "stored")), std::nullopt);
  // The adapter learns the session id from the tool's init line. That id is newer than the stored
  // one, so the next start must resume "live".
  adapter_decode_line(lane.adapter, R"({"type":"system","subtype":"init","session_id":"live"})");
  const Args argv = vendor_argv(lane, {}, lookup({{"OVIX_CLAUDE_MCP_CONFIG", "inherit"}}));
  EXPECT_EQ(argv, concat(kClaudeBase, {"--resume", "live"}));
}

TEST(ClaudeMcp, ACrewFileIsUsedOnlyForASafeNameThatNamesARegularFile) {
  test::TempDir home;
  const std::string dir = home / ".config/ovix/claude-mcp";
  // mkdir makes one level at a time, so each parent folder has to come first.
  ASSERT_EQ(::mkdir((home / ".config").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((home / ".config/ovix").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_TRUE(files::append_line(dir + "/crew-1.json", "{}"));
  // This file exists, so when ".hidden" finds nothing the reason is its name, not a missing file.
  // The folder made below does the same for the check that the path is a regular file.
  ASSERT_TRUE(files::append_line(dir + "/.hidden.json", "{}"));
  ASSERT_EQ(::mkdir((dir + "/folder.json").c_str(), 0700), 0);

  struct Case {
    std::string crew;
    Env env;
    // XDG_CONFIG_HOME comes before HOME, as the row with HOME at /nowhere shows, and an empty one
    // counts as unset. The name "../claude-mcp/crew-1" would lead back to a file that exists, so
    // only the check of the name can turn it down.
    std::optional<std::string> found;
  } cases[] = {
      {"crew-1", {{"HOME", home.path()}}, dir + "/crew-1.json"},
      {"crew-1", {{"HOME", "/nowhere"}, {"XDG_CONFIG_HOME", home / ".config"}},
       dir + "/crew-1.json"},
      {"crew-1", {{"HOME", home.path()}, {"XDG_CONFIG_HOME", ""}}, dir + "/crew-1.json"},
      {"crew-1", {}, {}},
      {"crew-2", {{"HOME", home.path()}}, {}},
      {".hidden", {{"HOME", home.path()}}, {}},
      {"../claude-mcp/crew-1", {{"HOME", home.path()}}, {}},
      {"a/b", {{"HOME", home.path()}}, {}},
      {"folder", {{"HOME", home.path()}}, {}},
      {"", {{"HOME", home.path()}}, {}},
  };
  for (const auto& c : cases) {
    // A new lane for each row, so a file found for an earlier crew cannot carry over.
    AgentLane lane = test::fixed_lane(Vendor::Claude);
    claude_mcp_config_file(lane, c.crew, lookup(c.env));
    EXPECT_EQ(lane.mcp_config_file, c.found) << c.crew;
    if (c.found) {
      // With no variable set, the lane's own file is the one used. The value "inherit" wins even
      // over that file and gives no path, which leaves the MCP flag off the command line.
      EXPECT_EQ(claude_mcp_config(lane, lookup({})), c.found);
      EXPECT_EQ(claude_mcp_config(lane, lookup({{"OVIX_CLAUDE_MCP_CONFIG", "inherit"}})),
                std::nullopt);
    }
  }
}

TEST(ClaudeMcp, TheEmptyConfigurationLivesBesideTheAgentLog) {
  AgentLane lane = test::fixed_lane(Vendor::Claude, "/w", "/s/x/ab12.agent.log");
  EXPECT_EQ(claude_empty_mcp_path(lane), "/s/x/ovix-empty-mcp.json");
  // Doubled and trailing slashes do not matter in the comparison, but the leading one does: a
  // relative path is a different file.
  EXPECT_TRUE(is_empty_mcp_path(lane, "/s//x/ovix-empty-mcp.json/"));
  EXPECT_FALSE(is_empty_mcp_path(lane, "s/x/ovix-empty-mcp.json"));
  lane.agent_log_path = "ab12.agent.log";  // no folder: never a shared temporary one
  EXPECT_EQ(claude_empty_mcp_path(lane), "ovix-empty-mcp.json");
  // A log directly under the root must keep its slash, or the path would become relative.
  lane.agent_log_path = "/ab12.agent.log";
  EXPECT_EQ(claude_empty_mcp_path(lane), "/ovix-empty-mcp.json");
}

TEST(ClaudeMcp, TheEmptyConfigurationIsMadePrivateAndOnlyWhenMissing) {
  test::TempDir dir;
  const std::string path = dir / "ovix-empty-mcp.json";
  ASSERT_EQ(test::refusal(ensure_empty_mcp_config(path)), std::nullopt);
  EXPECT_EQ(files::read_all(path), "{\"mcpServers\":{}}\n");
  // The braces, the quoted key and the colon make 17 bytes, and the line feed is the 18th.
  EXPECT_EQ(files::read_all(path)->size(), 18u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_mode also holds the file type, so the mask leaves only the permission bits: read and write
  // for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An existing file is left as it is, even when its content is not the empty configuration.
  ASSERT_TRUE(files::write_whole(path, "whatever it holds"));
  EXPECT_EQ(test::refusal(ensure_empty_mcp_config(path)), std::nullopt);
  EXPECT_EQ(files::read_all(path), "whatever it holds");

  // The folder "gone" does not exist and is not made on the way, so the write is refused. Only the
  // message up to the path is fixed here, not the reason after it.
  const std::string missing = dir / "gone/ovix-empty-mcp.json";
  const std::optional<std::string> refused = test::refusal(ensure_empty_mcp_config(missing));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->starts_with("cannot write " + missing + ": ")) << *refused;
}

}  // namespace
}  // namespace ovix
