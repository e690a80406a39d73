/*
 * Follows a new session from detecting tools to choosing what to start. Shell output from the
 * probe is read into a set of tool names, that set is narrowed to the kinds worth offering, and a
 * picked kind becomes either a lane or a terminal command. The earlier tests give each step
 * literal input, while the last one runs the chain against a real shell and a temporary PATH.
 */
#include "core/sessions/new_session.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "../../temp_dir.h"

namespace mox::new_session_test {
namespace {

using namespace NewSession;
using Names = std::set<std::string>;
using Kinds = std::vector<Kind>;

TEST(NewSession, KindsAndTheirNames) {
  EXPECT_EQ(allCases(), (Kinds{Kind::grok, Kind::codex, Kind::sorl, Kind::agy, Kind::shell}));
  const char* raws[] = {"grok", "codex", "sorl", "agy", "shell"};
  const char* titles[] = {"GROK", "CODEX", "SORL", "AGY", "SHELL"};
  for (std::size_t i = 0; i < allCases().size(); ++i) {
    const Kind kind = allCases()[i];
    EXPECT_EQ(rawValue(kind), raws[i]);
    EXPECT_EQ(title(kind), titles[i]);
    EXPECT_EQ(fromRaw(raws[i]), kind);
  }
  EXPECT_EQ(binary(Kind::agy), "agy");
  EXPECT_EQ(binary(Kind::shell), std::nullopt);
  EXPECT_TRUE(hasLane(Kind::sorl));
  EXPECT_FALSE(hasLane(Kind::agy));
  EXPECT_FALSE(hasLane(Kind::shell));
  // Matching is exact: letter case and a trailing space both make a raw value unknown.
  for (const char* other : {"Grok", "SHELL", "", "bash", "codex "}) {
    EXPECT_EQ(fromRaw(other), std::nullopt) << other;
  }
}

TEST(NewSession, ProbeAsksForEveryToolSeparately) {
  // The commands are joined by semicolons so that a missing tool, whose command fails, does not
  // stop the later ones from running.
  EXPECT_EQ(probe(), "command -v grok; command -v codex; command -v sorl; command -v agy");
}

TEST(NewSession, FoundReadsOnlyAbsolutePaths) {
  // A line counts only if its first character is a slash, and its last path component is the name.
  // Vertical tab, form feed and the Unicode separators end a line too. In the last case the
  // combining accent fuses with the slash into another character, so the path is not absolute.
  const std::pair<const char*, Names> cases[] = {
      {"", {}},
      {"/usr/local/bin/grok\n/opt/bin/codex\n", {"grok", "codex"}},
      {"/usr/local/bin/grok\r\n/opt/bin/codex\r\n", {"grok", "codex"}},
      {"/a/grok\r/b/codex", {"grok", "codex"}},
      {"/a/grok\v/b/sorl\f/c/agy\u0085/d/codex\u2028/e/x\u2029/f/y", {"grok", "sorl", "agy", "codex", "x", "y"}},
      {" /usr/bin/grok\n", {}},
      {"alias codex='codex --fast'\ncodex () { :; }\nsorl\n", {}},
      {"/opt/sorl/\n", {"sorl"}},
      {"\n\n/bin/agy\n\n", {"agy"}},
      {"/\u0301grok\n", {}},
  };
  for (const auto& [output, want] : cases) EXPECT_EQ(found(output), want) << output;
}

TEST(NewSession, OfferedIsTheInstalledAgentsThenTheShell) {
  // The result follows the order of allCases(), not the alphabetical order of the set: codex and
  // grok come back as grok, codex. Names that are no agent add nothing, and "shell" in the set
  // does not offer the shell twice.
  const std::pair<Names, Kinds> cases[] = {
      {{}, {Kind::shell}},
      {{"codex", "grok"}, {Kind::grok, Kind::codex, Kind::shell}},
      {{"agy", "sorl", "bash", "shell"}, {Kind::sorl, Kind::agy, Kind::shell}},
      {{"Grok", "codex2"}, {Kind::shell}},
  };
  for (const auto& [names, want] : cases) EXPECT_EQ(offered(names), want);
}

TEST(NewSession, Plans) {
  struct Case {
    Kind kind;
    bool laneHolder;
    const char* shell;
    Plan want;
  };
  // A lane needs both a lane holder and a kind that has lanes, so agy stays a terminal even with a
  // holder. A shell that is not an absolute path, such as "bash" or an empty text, gives way to
  // /bin/zsh.
  const Case cases[] = {
      {Kind::shell, true, "/usr/bin/fish", Terminal{{"/usr/bin/fish", "-l"}}},
      {Kind::shell, false, "bash", Terminal{{"/bin/zsh", "-l"}}},
      {Kind::shell, false, "", Terminal{{"/bin/zsh", "-l"}}},
      {Kind::agy, true, "/bin/sh", Terminal{{"agy"}}},
      {Kind::codex, false, "/bin/sh", Terminal{{"codex"}}},
      {Kind::codex, true, "/bin/sh", Lane{"codex"}},
      {Kind::grok, true, "", Lane{"grok"}},
      {Kind::sorl, false, "", Terminal{{"sorl"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan(c.kind, c.laneHolder, c.shell), c.want) << rawValue(c.kind) << c.laneHolder;
  }
}

TEST(NewSession, Crew) {
  EXPECT_EQ(crew(Kind::shell, "web"), "SHELL");
  EXPECT_EQ(crew(Kind::shell, ""), "SHELL");
  // Upper-casing may lengthen the text, as ß becomes SS.
  EXPECT_EQ(crew(Kind::sorl, "api"), "API\u00B7SORL");
  EXPECT_EQ(crew(Kind::codex, "web"), "WEB\u00B7CODEX");
  EXPECT_EQ(crew(Kind::grok, "straße"), "STRASSE\u00B7GROK");
}

TEST(NewSession, WindroveTab) {
  using Line = std::vector<std::string>;
  // Only the last path component of the first word is compared, with case; an empty command line
  // counts as having the tab.
  const std::pair<Line, bool> cases[] = {
      {{}, true},
      {{"/usr/local/bin/claude"}, true},
      {{"claude", "--resume", "x"}, true},
      {{"/usr/local/bin/Claude"}, false},
      {{"/usr/local/bin/claude-code"}, false},
      {{"zsh", "claude"}, false},
      {{""}, false},
  };
  for (const auto& [line, want] : cases) {
    EXPECT_EQ(hasWindroveTab(line), want) << (line.empty() ? "(empty)" : line.front());
  }
}

// Through the real /bin/sh, with a PATH of our own: what is installed is offered, what is not
// executable, a folder of a tool's name and what lies outside PATH are not.
TEST(NewSession, ProbeThroughTheRealShellFindsWhatIsInstalled) {
  ovix::test::TempDir dir;
  const std::string bin = dir / "bin";
  const std::string other = dir / "other";
  ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  // The mode is set by chmod because a stream creates its file without execute permission.
  auto make = [](const std::string& path, mode_t mode) {
    std::ofstream(path) << "#!/bin/sh\n";
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  make(bin + "/codex", 0755);
  make(bin + "/agy", 0700);
  make(bin + "/grok", 0644);           // not executable
  ASSERT_EQ(::mkdir((bin + "/sorl").c_str(), 0700), 0);  // a folder
  make(other + "/grok", 0755);        // installed, but not on this PATH

  EXPECT_EQ(offered(installed({{"PATH", bin}})), (Kinds{Kind::codex, Kind::agy, Kind::shell}));
  // With both folders on PATH, the search passes over the grok that cannot be executed and finds
  // the one in the second folder.
  EXPECT_EQ(offered(installed({{"PATH", bin + ":" + other}})),
            (Kinds{Kind::grok, Kind::codex, Kind::agy, Kind::shell}));
  EXPECT_EQ(offered(installed({{"PATH", dir / "none"}})), (Kinds{Kind::shell}));
}

}  // namespace
}  // namespace mox::new_session_test
