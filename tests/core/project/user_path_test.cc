/*
 * Checks how a folder search path is obtained from a login shell and combined with another one. A
 * fixed command makes the shell print its PATH between two markers, the parser cuts that value out
 * of whatever else was printed, and merging joins two lists without repeats. The last test runs a
 * real zsh through the first two steps and is skipped where zsh is not installed.
 */
#include "core/project/user_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace mox {
namespace {

TEST(UserPath, ProbeIsTheDocumentedCommand) {
  EXPECT_EQ(UserPath::probe.size(), 44U);
  EXPECT_EQ(UserPath::probe, "print -rn -- __MOX_PATH__\"$PATH\"__MOX_PATH__");
}

TEST(UserPath, ParseFindsTheAnswerAmongNoise) {
  struct Case {
    const char* output;
    std::optional<std::string> path;
  };
  // The first marker pair decides, so text after it is ignored. An unclosed, blank or slash-less
  // answer gives nothing.
  const Case cases[] = {
      {"Welcome!\n__MOX_PATH__/usr/bin:/bin__MOX_PATH__", "/usr/bin:/bin"},
      {"__MOX_PATH__ \n/usr/bin \t__MOX_PATH__tail__MOX_PATH__x", "/usr/bin"},
      {"__MOX_PATH__/usr/bin:/bin", std::nullopt},
      {"__MOX_PATH__ \n\t __MOX_PATH__", std::nullopt},
      {"__MOX_PATH__bin:sbin__MOX_PATH__", std::nullopt},
      {"__MOX_PATH__bin:/usr/bin__MOX_PATH__", "bin:/usr/bin"},
      {"__MOX_PATH__::/x::__MOX_PATH__", "::/x::"},
      {"", std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(UserPath::parse(k.output), k.path) << k.output;
}

TEST(UserPath, MergedKeepsTheLoginOrderFirst) {
  EXPECT_EQ(UserPath::merged("/opt/tools/bin:/usr/bin", std::string("/usr/bin:/bin:/usr/bin")),
            "/opt/tools/bin:/usr/bin:/bin");
  // Empty entries are dropped.
  EXPECT_EQ(UserPath::merged("a::b", std::nullopt), "a:b");
  EXPECT_EQ(UserPath::merged("", std::nullopt), "");
  EXPECT_EQ(UserPath::merged("", std::string("/b:/B")), "/b:/B");
}

TEST(UserPath, AskRunsTheLoginShell) {
  if (::access("/usr/bin/zsh", X_OK) != 0) GTEST_SKIP() << "zsh is not installed";
  ovix::test::TempDir home;
  // A login shell reads the user's start-up files: this one prints noise and adds a folder.
  std::ofstream(home / ".zprofile") << "echo hello from start-up\nexport PATH=/opt/probe/bin:$PATH\n";
  ::setenv("ZDOTDIR", home.path().c_str(), 1);
  // ZDOTDIR must be set before this call, since zsh looks there for .zprofile.
  const auto path = UserPath::ask("/usr/bin/zsh");
  ::unsetenv("ZDOTDIR");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->rfind("/opt/probe/bin:", 0), 0U) << *path;
  EXPECT_FALSE(UserPath::ask(home / "no-shell"));
}

}  // namespace
}  // namespace mox
