/*
 * Checks the steps that tell whether a running MCP server is older than its file on disk. A
 * command line is first recognised as a server and given a name, lsof output is read into sets of
 * inodes per process, and a verdict is then reached from inodes for compiled programs or from
 * times for scripts. The summary gathers the names of the stale ones. Each step works on plain
 * values, so the tests start no process.
 */
#include "core/vendors/mcp_freshness.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

namespace MF = McpFreshness;
using std::nullopt;
using Argv = std::vector<std::string>;

TEST(McpFreshnessLaunch, RecognisesServers) {
  // The last member of a Launch is true for a script run by an interpreter, whose path then stands
  // as the entry. The script must be the first argument, so "--inspect" or "-m" gives nothing, and
  // its file name must carry the mcp mark; a folder named files-mcp is not enough. "python3x" is
  // no known interpreter and is taken as the server program itself. An argument with a
  // shell-snapshots path rules the process out.
  struct Case {
    Argv argv;
    std::optional<MF::Launch> want;
  } cases[] = {
      {{}, nullopt},
      {{"/usr/local/bin/node", "/srv/files-mcp/server.js"}, nullopt},
      {{"/usr/local/bin/node", "/srv/files/files-mcp-server.js"},
       MF::Launch{"files", "/srv/files/files-mcp-server.js", true}},
      {{"node", "--inspect", "x-mcp.js"}, nullopt},
      {{"/usr/bin/python3", "-m", "weather_mcp"}, nullopt},
      {{"/usr/bin/Python3.12", "w_MCP.py"}, MF::Launch{"w", "w_MCP.py", true}},
      {{"python"}, nullopt},
      {{"/usr/bin/python3x", "a-mcp.py"}, MF::Launch{"python3x", "/usr/bin/python3x", false}},
      {{"/opt/bin/notes-mcp"}, MF::Launch{"notes", "/opt/bin/notes-mcp", false}},
      {{"/opt/bin/server", "--transport", "mcp"}, MF::Launch{"server", "/opt/bin/server", false}},
      {{"/bin/zsh", "-c", "source /h/.claude/shell-snapshots/s.sh && x-mcp"}, nullopt},
      {{"/opt/bin/notes-mcp", "/h/.claude/shell-snapshots/"}, nullopt},
      {{"tarnel", "run", "X", "--", "node", "server-mcp.js"},
       MF::Launch{"tarnel", "tarnel", false}},
      {{"/usr/bin/ls", "-l"}, nullopt},
  };
  for (const Case& c : cases) {
    // The last argument labels a failure; the check is needed because back() on an empty vector is
    // undefined.
    EXPECT_EQ(MF::launch(c.argv), c.want) << (c.argv.empty() ? "" : c.argv.back());
  }
}

TEST(McpFreshnessLaunch, NamesAndWrapper) {
  EXPECT_EQ(MF::name("/srv/files/files-mcp-server.js"), "files");
  EXPECT_EQ(MF::name("Notes_MCP"), "Notes");
  // The suffix stays when nothing would be left without it.
  EXPECT_EQ(MF::name("/x/-mcp"), "-mcp");
  // Only the last extension goes, and what remains no longer ends in the suffix.
  EXPECT_EQ(MF::name("a_mcp_server.tar.gz"), "a_mcp_server.tar");
  // The suffix is removed once, not repeatedly.
  EXPECT_EQ(MF::name("a-mcp-mcp"), "a-mcp");
  EXPECT_EQ(MF::name("plain"), "plain");
  EXPECT_EQ(MF::name("\xc3\xa9t\xc3\xa9-MCP-Server"), "\xc3\xa9t\xc3\xa9");

  EXPECT_TRUE(MF::isTarnelWrapper({"/usr/local/bin/tarnel", "run", "X", "--", "node", "a.js"}));
  EXPECT_FALSE(MF::isTarnelWrapper({"tarnel", "run", "X"}));
  EXPECT_FALSE(MF::isTarnelWrapper({"Tarnel", "run", "--"}));
  EXPECT_FALSE(MF::isTarnelWrapper({"tarnel", "exec", "--"}));
  EXPECT_FALSE(MF::isTarnelWrapper({"tarnel"}));
  EXPECT_FALSE(MF::isTarnelWrapper({}));
}

TEST(McpFreshnessLsof, FieldOutput) {
  using Map = std::map<std::int64_t, std::set<std::uint64_t>>;
  // A "p" line starts a process and the "i" lines after it belong to that process; the "f" line is
  // passed over.
  EXPECT_EQ(MF::parseLsof("p12\nfcwd\ni100\np13\ni200\ni201\n"),
            (Map{{12, {100}}, {13, {200, 201}}}));
  // An inode before any process is dropped, while a process without inodes is still listed.
  EXPECT_EQ(MF::parseLsof("i5\np7\n"), (Map{{7, {}}}));
  EXPECT_EQ(MF::parseLsof("px\ni9\n"), Map{});
  // The bare "p" leaves no current process, so 3 is lost, and the second "p1" adds 4 to the same
  // set. The largest 64-bit value is kept; one more does not fit and is dropped.
  EXPECT_EQ(MF::parseLsof("p1\ni2\np\ni3\np1\n\n\ni4\ni-1\ni\nix\ni18446744073709551615\n"
                          "i18446744073709551616"),
            (Map{{1, {2, 4, 18446744073709551615u}}}));
  EXPECT_EQ(MF::parseLsof(""), Map{});
}

TEST(McpFreshnessJudge, VerdictTable) {
  using S = MF::State;
  EXPECT_EQ(MF::compiled(nullopt, std::set<std::uint64_t>{1}),
            (MF::Verdict{S::unmeasured, "entry_unreadable"}));
  EXPECT_EQ(MF::compiled(1, nullopt), (MF::Verdict{S::unmeasured, "mapped_inode_unreadable"}));
  // An empty set is treated like an unreadable one; otherwise it would pass for stale.
  EXPECT_EQ(MF::compiled(1, std::set<std::uint64_t>{}),
            (MF::Verdict{S::unmeasured, "mapped_inode_unreadable"}));
  // One match among the mapped inodes is enough.
  EXPECT_EQ(MF::compiled(1, std::set<std::uint64_t>{3, 1}), (MF::Verdict{S::current, "inode"}));
  EXPECT_EQ(MF::compiled(2, std::set<std::uint64_t>{3, 1}), (MF::Verdict{S::stale, "inode"}));

  EXPECT_EQ(MF::script(nullopt, nullopt), (MF::Verdict{S::unmeasured, "entry_unreadable"}));
  EXPECT_EQ(MF::script(10, nullopt), (MF::Verdict{S::unmeasured, "start_unknown"}));
  // A file may be up to two seconds newer than the start: 102 against 100 is current, 102.001 is
  // stale.
  EXPECT_EQ(MF::script(102, 100), (MF::Verdict{S::current, "mtime_vs_start"}));
  EXPECT_EQ(MF::script(102.001, 100), (MF::Verdict{S::stale, "mtime_vs_start"}));
  EXPECT_EQ(MF::script(5, 100), (MF::Verdict{S::current, "mtime_vs_start"}));

  for (S s : {S::current, S::stale, S::unmeasured}) EXPECT_EQ(MF::state(MF::rawValue(s)), s);
  EXPECT_EQ(MF::state("Stale"), nullopt);
}

TEST(McpFreshnessSummary, StaleServersThatMarkTabs) {
  using S = MF::State;
  std::vector<MF::Server> servers = {
      {"mox", 1, "/m", S::stale, "inode"},      {"qiv", 2, "/q", S::stale, "inode"},
      {"qiv", 3, "/q", S::stale, "inode"},      {"b", 4, "/b", S::stale, "mtime_vs_start"},
      {"a", 5, "/a", S::stale, "inode"},        {"c", 6, "/c", S::current, "inode"},
      {"d", 7, "/d", S::unmeasured, "start_unknown"}, {"b", 8, "/b", S::stale, "inode"},
  };
  // Names come sorted and once each, so the two stale "b" servers give one entry. Stale servers
  // that heal go into the second list, and "mox" is in neither because it does not mark tabs.
  EXPECT_EQ(MF::summary(servers), (MF::Summary{{"a", "b"}, {"qiv"}}));
  EXPECT_TRUE(servers[1].heals());
  EXPECT_FALSE(servers[0].heals());
  EXPECT_FALSE(MF::marksTab("mox"));
  EXPECT_TRUE(MF::marksTab("Mox"));
  EXPECT_EQ(MF::summary({}), MF::Summary{});
}

}  // namespace
}  // namespace mox
