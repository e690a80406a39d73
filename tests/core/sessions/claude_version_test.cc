/*
 * Checks three steps of version handling: splitting a version text into numbers, ordering two
 * versions by those numbers, and reading the installed version from the symbolic link under a home
 * folder. The first two run over tables of plain values. The last works on real links in a
 * temporary home, which it replaces one after another, so each expectation depends on the link
 * made just before it.
 */
#include "core/sessions/claude_version.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../../temp_dir.h"

namespace mox::claude_version_test {
namespace {

using namespace ClaudeVersion;
using Parts = std::optional<std::vector<std::int64_t>>;

TEST(ClaudeVersion, Parts) {
  // Empty pieces between dots are dropped, and at least two numbers must remain: "2..3" gives 2
  // and 3, while "2." leaves a single number and is refused. A sign is accepted, but a letter, a
  // space or a number one past INT64_MAX makes the whole text unreadable.
  const std::pair<const char*, Parts> cases[] = {
      {"2.0.10", std::vector<std::int64_t>{2, 0, 10}},
      {"2..3", std::vector<std::int64_t>{2, 3}},
      {".2.3.", std::vector<std::int64_t>{2, 3}},
      {"+1.-2", std::vector<std::int64_t>{1, -2}},
      {"9223372036854775807.0", std::vector<std::int64_t>{INT64_MAX, 0}},
      {"9223372036854775808.0", std::nullopt},
      {"2", std::nullopt},
      {"2.", std::nullopt},
      {"", std::nullopt},
      {"2.0.1a", std::nullopt},
      {"2. 0", std::nullopt},
      {"v2.0", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parts(text), want) << text;
}

TEST(ClaudeVersion, Older) {
  struct Case {
    std::optional<std::string> a, b;
    bool older;
  };
  // Numbers decide, not text, so 2.0.9 is older than 2.0.10. A missing part counts as zero: 2.1
  // and 2.1.0 are equal, yet 2.1 is older than 2.1.1. If either side is absent or unreadable, the
  // answer is false.
  const Case cases[] = {
      {"2.0.9", "2.0.10", true},  {"2.0.10", "2.0.9", false}, {"2.1", "2.1.0", false},
      {"2.1.0", "2.1", false},    {"2.1", "2.1.1", true},     {"1.99", "2.0", true},
      {"2.0", "2.0", false},      {"2", "3.0", false},        {"2.0", "x.y", false},
      {std::nullopt, "2.0", false}, {"2.0", std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isOlder(c.a, c.b), c.older) << c.a.value_or("-") << " vs " << c.b.value_or("-");
  }
}

TEST(ClaudeVersion, InstalledIsTheLinkTargetsLastComponent) {
  ovix::test::TempDir home;
  std::filesystem::create_directories(home / ".local/bin");
  const std::string link = home / ".local/bin/claude";
  EXPECT_EQ(installed(home.path()), std::nullopt) << "no link";

  ASSERT_EQ(::symlink("../share/claude/versions/2.0.10", link.c_str()), 0);
  EXPECT_EQ(installed(home.path()), "2.0.10") << "read one level, even when the target is missing";

  // symlink() fails when the name already exists, so the previous link has to go first.
  std::filesystem::remove(link);
  ASSERT_EQ(::symlink("/opt/claude/versions/2.1.3/", link.c_str()), 0);
  EXPECT_EQ(installed(home.path()), "2.1.3") << "a trailing slash aside";

  std::filesystem::remove(link);
  ASSERT_EQ(::symlink("/opt/claude/current", link.c_str()), 0);
  EXPECT_EQ(installed(home.path()), std::nullopt) << "a target that is no version";

  std::filesystem::remove(link);
  ASSERT_EQ(::symlink("claude", link.c_str()), 0);
  EXPECT_EQ(installed(home.path()), std::nullopt) << "a link into a loop";

  // Without this removal the stream would follow the looping link and fail to open instead of
  // creating a regular file.
  std::filesystem::remove(link);
  { std::ofstream(link) << "#!/bin/sh\n"; }
  EXPECT_EQ(installed(home.path()), std::nullopt) << "a file, not a link";
}

}  // namespace
}  // namespace mox::claude_version_test
