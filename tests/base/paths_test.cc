/*
 * Checks how the sessions folder is chosen, how a home folder is found in password-file text, how
 * the last part of a path is cut out and how a boot gets its identifier. Most cases hand their
 * input to a function as an argument. HomeUnsetUsesThePasswordEntry instead changes the
 * environment of the whole test process and must put it back, and the last test asks the running
 * system.
 */
#include "base/paths.h"

#include "base/boot_id.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ovix {
namespace {

TEST(Paths, SessionsDirRule) {
  using O = std::optional<std::string>;
  // A mox value that is set and not empty wins as it stands, even if relative; an empty one counts
  // as unset. An empty home leaves a path from the root, but a home that is unset or not valid
  // UTF-8 is replaced by /tmp.
  struct Case {
    O mox, home;
    std::string want;
  } cases[] = {
      {"/s", "/h", "/s"},
      {"rel/dir", std::nullopt, "rel/dir"},
      {"", "/h", "/h/Library/Application Support/Mox/sessions"},
      {std::nullopt, "/h/", "/h/Library/Application Support/Mox/sessions"},
      {std::nullopt, "", "/Library/Application Support/Mox/sessions"},
      {std::nullopt, std::nullopt, "/tmp/Library/Application Support/Mox/sessions"},
      {std::nullopt, "/h\xFF", "/tmp/Library/Application Support/Mox/sessions"},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::sessions_dir_from(c.mox, c.home), c.want);
}

// With HOME unset the password entry's home stands in, never the fixed folder under /tmp that
// another user could make first.
TEST(Paths, HomeUnsetUsesThePasswordEntry) {
  // The old values are held as strings of their own, so they outlast the unsetenv calls.
  const std::optional<std::string> home = paths::env("HOME"), mox = paths::env("MOX_SESSIONS_DIR");
  const std::optional<std::string> entry = paths::password_home();
  // This must stand before the variables are removed, because a failed ASSERT returns at once and
  // would skip putting them back.
  ASSERT_TRUE(entry) << "this user has no home folder in the password database";
  ::unsetenv("HOME");
  ::unsetenv("MOX_SESSIONS_DIR");
  // The answer is only stored here; the environment is restored before it is checked.
  const std::string got = paths::sessions_dir();
  if (home) ::setenv("HOME", home->c_str(), 1);
  if (mox) ::setenv("MOX_SESSIONS_DIR", mox->c_str(), 1);
  EXPECT_EQ(got, paths::join(*entry, paths::kSessionsRelative));
}

TEST(Paths, HomeFromPasswd) {
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n"
      "# a comment line\n"
      "short:x:7\n"
      "odd:x:12x:0::/odd:/bin/sh\n"
      "rel:x:20:20::home/rel:/bin/sh\n"
      "ann:x:1000:1000:Ann,,,:/home/ann:/bin/zsh\n"
      "again:x:1000:1000::/home/again:/bin/sh\n"
      "noshell:x:1001:1001::/home/noshell\n"
      "big:x:4294967296:1::/home/big:/bin/sh";
  // The uid of "big" is 2^32, one too large for 32 bits. Clamped it would match 0xFFFFFFFF, which
  // must find nothing.
  const struct {
    std::uint32_t uid;
    std::optional<std::string> want;
  } cases[] = {
      {0, "/root"},
      {1000, "/home/ann"},       // the first entry for the uid
      {1001, "/home/noshell"},   // no shell field
      {12, std::nullopt},        // "12x" is no number
      {20, std::nullopt},        // a relative home
      {7, std::nullopt},         // too few fields
      {0xFFFFFFFFu, std::nullopt},
      {4242, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::home_from_passwd(passwd, c.uid), c.want) << c.uid;
  EXPECT_EQ(paths::home_from_passwd("", 0), std::nullopt);
}

// Slashes at the end are dropped first, so "/src/web//" gives "web". A path of slashes alone gives
// "/", and an empty one stays empty.
TEST(Paths, LastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/src/web", "web"}, {"/src/web//", "web"}, {"zsh", "zsh"}, {"-zsh", "-zsh"},
      {"versions/2.0.10/", "2.0.10"}, {"/", "/"}, {"///", "/"}, {"", ""}, {"/a", "a"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(paths::last_component(path), want) << path;
}

TEST(BootId, FromProcStat) {
  // The btime line is found among the others and its seconds get six zero decimals; a missing line
  // or a value that is no number gives an empty identifier.
  EXPECT_EQ(boot_id_from_proc_stat("cpu 1 2 3\nintr 5\nbtime 1765000000\nprocesses 9\n"),
            "boottime:1765000000.000000");
  EXPECT_EQ(boot_id_from_proc_stat("cpu 1\n"), "");
  EXPECT_EQ(boot_id_from_proc_stat("btime x\n"), "");
  EXPECT_EQ(boot_id_from_proc_stat("btime \n"), "");
}

TEST(BootId, SameInEveryCallOfOneBoot) {
  const std::string id = boot_id();
  // rfind limited to position 0 tests the prefix: it returns 0 only if the text begins with it.
  ASSERT_EQ(id.rfind("boottime:", 0), 0u) << id;
  EXPECT_EQ(id.substr(id.size() - 7), ".000000");
  EXPECT_EQ(boot_id(), id);
}

}  // namespace
}  // namespace ovix
