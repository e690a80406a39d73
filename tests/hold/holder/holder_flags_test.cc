#include "hold/holder/holder_flags.h"
#include "temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace ovix {

// Readable failures.
void PrintTo(const Error& e, std::ostream* os) { *os << "[" << e.message << "] status " << e.code; }

namespace {

using O = std::optional<std::string>;

const FlagEnv kEnv{"/home/u", "/bin/sh"};

HolderFlags read_ok(const ArgList& args, const FlagEnv& env = kEnv) {
  auto got = read_holder_flags(args, env);
  if (!got.ok()) {
    ADD_FAILURE() << ::testing::PrintToString(args) << ": " << got.error().message;
    return {};
  }
  return *got;
}

std::optional<Error> read_error(const ArgList& args) {
  auto got = read_holder_flags(args, kEnv);
  if (!got.ok()) return got.error();
  return std::nullopt;
}

TEST(HolderFlags, IdRule) {
  const Error required{"--id <hex, ≤16> required", 2};
  struct Case {
    ArgList args;
    bool ok;
  } cases[] = {
      {{"--id", "0"}, true},
      {{"--id", "0123456789abcdef"}, true},
      {{"--id", "ABCDEF"}, true},
      {{"--id", "aBc9"}, true},
      {{"--id", "0123456789abcdef0"}, false},  // 17 digits
      {{"--id", "g"}, false},
      {{"--id", "12g4"}, false},
      {{"--id", ""}, false},
      {{"--id", " 1"}, false},
      {{"--id", "\xEF\xBC\x91"}, false},  // a full-width digit is not an ASCII one
      {{"--id"}, false},
      {{"--id", "--", "1"}, false},
      {{"--", "--id", "1"}, false},
      {{"--crew", "x"}, false},
  };
  for (const auto& c : cases) {
    const auto error = read_error(c.args);
    if (c.ok) {
      EXPECT_FALSE(error) << ::testing::PrintToString(c.args);
    } else {
      EXPECT_EQ(error, required) << ::testing::PrintToString(c.args);
    }
  }
}

TEST(HolderFlags, Agent) {
  struct Case {
    std::string word;
    std::optional<Vendor> vendor;
  } cases[] = {{"claude", Vendor::Claude}, {"codex", Vendor::Codex}, {"grok", Vendor::Grok},
               {"sorl", Vendor::Sorl},
               {"Claude", std::nullopt}, {"", std::nullopt}, {"sorl ", std::nullopt}};
  for (const auto& c : cases) {
    auto got = read_holder_flags({"--id", "1", "--agent", c.word}, kEnv);
    if (c.vendor) {
      ASSERT_TRUE(got.ok()) << c.word;
      EXPECT_EQ(got->agent, c.vendor) << c.word;
    } else {
      ASSERT_FALSE(got.ok()) << c.word;
      EXPECT_EQ(got.error(), (Error{"--agent " + c.word + ": expected claude, codex, grok or sorl", 2}));
    }
  }
}

TEST(HolderFlags, TerminalSession) {
  struct Case {
    ArgList args;
    std::vector<std::string> command;
  } cases[] = {
      {{"--id", "1", "--", "echo", "hi"}, {"echo", "hi"}},
      // After "--" every word is the command's, flags of the holder's included.
      {{"--id", "1", "--", "a", "--", "--owner-only", "-h"}, {"a", "--", "--owner-only", "-h"}},
      // Nothing to run: the login shell, as a login shell.
      {{"--id", "1"}, {"/bin/sh", "-l"}},
      {{"--id", "1", "--"}, {"/bin/sh", "-l"}},
  };
  for (const auto& c : cases) {
    const HolderFlags f = read_ok(c.args);
    EXPECT_EQ(f.command, c.command) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(f.vendor_args.empty());
  }
  EXPECT_EQ(read_ok({"--id", "1"}, FlagEnv{}).command, (std::vector<std::string>{"/bin/zsh", "-l"}));
}

TEST(HolderFlags, DefaultsAndBareFlags) {
  HolderFlags f = read_ok({"--id", "1", "--", "--owner-only", "--allow-cli-answers"});
  EXPECT_EQ(f.crew, "CREW");
  EXPECT_EQ(f.cwd, "/home/u");
  EXPECT_FALSE(f.owner_only);
  EXPECT_FALSE(f.cli_answers);

  f = read_ok({"--owner-only", "--id", "1", "--allow-cli-answers", "--crew", "C",
               "--cwd", "rel/dir", "--recovered-from", "ab", "--", "sh"});
  EXPECT_TRUE(f.owner_only);
  EXPECT_TRUE(f.cli_answers);
  EXPECT_EQ(f.crew, "C");
  EXPECT_EQ(f.cwd, "rel/dir");
  EXPECT_EQ(f.recovered_from, "ab");
  EXPECT_EQ(f.command, (std::vector<std::string>{"sh"}));

  struct Case {
    FlagEnv env;
    std::string cwd;
  } cases[] = {
      {{std::nullopt, std::nullopt}, "/"},
      {{"", std::nullopt}, ""},  // empty but set: kept, and the holder fails to enter it
      {{"/h\xFF", std::nullopt}, "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_ok({"--id", "1"}, c.env).cwd, c.cwd);
}

TEST(HolderFlags, LaneOptionsAreKeptOnlyWhereTheyApply) {
  const ArgList options = {"--model", "m", "--provider", "p", "--effort", "e", "--resume", "r",
                           "--recovered-from", "old", "--", "--vendor", "arg"};
  struct Case {
    std::string agent;  // empty: a terminal session
    bool lane, provider;
  } cases[] = {{"", false, false}, {"claude", true, false}, {"sorl", true, true}};
  for (const auto& c : cases) {
    ArgList args = {"--id", "1"};
    if (!c.agent.empty()) args.insert(args.end(), {"--agent", c.agent});
    args.insert(args.end(), options.begin(), options.end());
    const HolderFlags f = read_ok(args);
    auto when = [](bool kept, const char* v) { return kept ? O(v) : O(); };
    EXPECT_EQ(f.model, when(c.lane, "m")) << c.agent;
    EXPECT_EQ(f.effort, when(c.lane, "e")) << c.agent;
    EXPECT_EQ(f.resume, when(c.lane, "r")) << c.agent;
    EXPECT_EQ(f.provider, when(c.provider, "p")) << c.agent;
    EXPECT_EQ(f.recovered_from, O("old")) << c.agent;
    const std::vector<std::string> rest = {"--vendor", "arg"};
    EXPECT_EQ(c.lane ? f.vendor_args : f.command, rest) << c.agent;
    EXPECT_TRUE((c.lane ? f.command : f.vendor_args).empty()) << c.agent;
  }
  // A lane with nothing after its flags has no vendor arguments and no command.
  const HolderFlags lane = read_ok({"--id", "1", "--agent", "codex"});
  EXPECT_TRUE(lane.vendor_args.empty());
  EXPECT_TRUE(lane.command.empty());
}

// Before "--" every word must be a flag of the holder's, once, apart from its value: a mistyped
// one would start a session without what it asked for (an --owner-onyl one open to every
// viewer). Refused with status 2, as a bad --id is.
TEST(HolderFlags, WhatTheHolderDoesNotTakeIsRefused) {
  const struct {
    ArgList args;
    std::string refusal;
  } cases[] = {
      {{"--id", "5e", "--owner-onyl", "--", "bash"}, "unknown flag --owner-onyl"},
      {{"--id", "5e", "--owner-only=yes", "--", "bash"}, "unknown flag --owner-only=yes"},
      {{"--id", "5e", "--cwd=/tmp", "--", "bash"}, "unknown flag --cwd=/tmp"},
      {{"--id", "5e", "--crwe", "X"}, "unknown flag --crwe"},
      {{"--id", "5e", "-x", "--", "bash"}, "unknown flag -x"},
      {{"--id", "5e", "--id", "6f"}, "--id is given twice"},
      {{"--id", "5e", "--owner-only", "--owner-only"}, "--owner-only is given twice"},
      {{"--id", "5e", "--agent", "codex", "--model", "a", "--model", "b"}, "--model is given twice"},
      {{"--id", "5e", "--crew", "--", "bash"}, "--crew needs a value"},
      {{"--id", "5e", "--cwd"}, "--cwd needs a value"},
      {{"--id", "5e", "-h=1"}, "unknown flag -h=1"},
      {{"--id", "5e", "-", "sh"}, "unknown flag -"},
      // Without a good id that is what is said, whatever else the flags hold.
      {{"--id", "--crwe"}, "--id <hex, ≤16> required"},
      {{"--owner-onyl", "--", "sh"}, "--id <hex, ≤16> required"},
      {{"-H"}, "--id <hex, ≤16> required"},
      {{"--id", "zz", "--crwe"}, "--id <hex, ≤16> required"},
      {{"--id", "5e", "--\x1b[2J"}, "unknown flag --\\x1b[2J"},
  };
  for (const auto& c : cases) {
    const std::optional<Error> got = read_error(c.args);
    EXPECT_EQ(got, (Error{c.refusal, 2})) << ::testing::PrintToString(c.args);
  }
}

// The holder's flags run up to "--" or to the first word that is no flag nor a flag's value,
// whichever comes first; every word from there on is the command's (a lane's: the vendor's),
// untouched, as env and nohup read theirs. A value is the word after its flag, whatever it
// begins with.
TEST(HolderFlags, FlagsRunUpToTheCommand) {
  const struct {
    ArgList args;
    std::vector<std::string> command;
    std::string crew = "CREW";
    bool owner_only = false;
  } cases[] = {
      // Flag position, then command position.
      {{"--id", "1", "--owner-only", "sh", "-c", "x"}, {"sh", "-c", "x"}, "CREW", true},
      {{"--id", "1", "vim", "-h"}, {"vim", "-h"}},
      {{"--id", "1", "ls", "--color"}, {"ls", "--color"}},
      {{"--id", "1", "sh", "-c", "x", "--owner-only", "--crew", "zz", "--help"},
       {"sh", "-c", "x", "--owner-only", "--crew", "zz", "--help"}},
      {{"--id", "1", "env", "--", "--id", "2"}, {"env", "--", "--id", "2"}},
      // "--" ends the flags, and only the first is dropped.
      {{"--id", "1", "--", "-h"}, {"-h"}},
      {{"--id", "1", "--", "--", "x"}, {"--", "x"}},
      {{"--id", "1", "--crew", "C", "--", "vim"}, {"vim"}, "C"},
      // A value is no command word, whatever it begins with.
      {{"--id", "1", "--crew", "-x", "top"}, {"top"}, "-x"},
      {{"--id", "1", "--crew", "--bogus", "top"}, {"top"}, "--bogus"},
      {{"--id", "1", "--crew", "my", "crew", "--", "bash"}, {"crew", "--", "bash"}, "my"},
      {{"--crew", "C", "--id", "1", "--owner-only"}, {"/bin/sh", "-l"}, "C", true},
  };
  for (const auto& c : cases) {
    const HolderFlags f = read_ok(c.args);
    EXPECT_FALSE(f.help) << ::testing::PrintToString(c.args);
    EXPECT_EQ(f.command, c.command) << ::testing::PrintToString(c.args);
    EXPECT_EQ(f.crew, c.crew) << ::testing::PrintToString(c.args);
    EXPECT_EQ(f.owner_only, c.owner_only) << ::testing::PrintToString(c.args);
  }
  // A lane's words after its flags are the vendor's by the same rule.
  const HolderFlags lane = read_ok({"--id", "1", "--agent", "codex", "exec", "--model", "m"});
  EXPECT_EQ(lane.vendor_args, (std::vector<std::string>{"exec", "--model", "m"}));
  EXPECT_EQ(lane.model, std::nullopt);
}

// Asked for help in flag position, the holder reads nothing else (and starts nothing); in
// command position it is the command's word.
TEST(HolderFlags, Help) {
  for (const ArgList& args : std::vector<ArgList>{{"--id", "5e", "--help"}, {"--id", "5e", "--owner-onyl", "-h"},
                                                  {"-h", "--id", "5e"}, {"--id", "5e", "--crew", "-h", "sh"}}) {
    EXPECT_TRUE(read_ok(args).help) << ::testing::PrintToString(args);
  }
  for (const ArgList& args : std::vector<ArgList>{{"--id", "5e", "--", "sh", "--help"}, {"--id", "5e", "sh", "--help"}}) {
    const HolderFlags f = read_ok(args);
    EXPECT_FALSE(f.help) << ::testing::PrintToString(args);
    EXPECT_EQ(f.command, (std::vector<std::string>{"sh", "--help"}));
  }
}

// Holder mode is what any first word that begins with "-" asks for, except help and the version.
TEST(HolderFlags, IsHolderForm) {
  const struct {
    ArgList args;
    bool holder;
  } cases[] = {{{"--id", "1"}, true}, {{"-H"}, true},        {{"-"}, true},          {{"--"}, true},
               {{"-h"}, false},        {{"--help"}, false},   {{"-V", "x"}, false},   {{"--version"}, false},
               {{"list"}, false},      {{""}, false},         {{}, false}};
  for (const auto& c : cases) EXPECT_EQ(is_holder_form(c.args), c.holder) << ::testing::PrintToString(c.args);
}

// A value that would read as another flag when `recover` passes it on is refused.
TEST(HolderFlags, LaneValueThatBeginsWithADash) {
  for (const std::string flag : {"--model", "--provider", "--effort"}) {
    for (const std::string value : {"-x", "--high", "-"}) {
      EXPECT_EQ(read_error({"--id", "1", "--agent", "sorl", flag, value}),
                (Error{flag + " " + value + ": expected a name, not a value that begins with \"-\"", 1}));
    }
  }
  EXPECT_EQ(read_ok({"--id", "1", "--agent", "sorl", "--model", "a-b"}).model, "a-b");
}

class LoginShell : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"bash", "fish", "zsh.bak"}) std::ofstream(dir_ + "/" + name) << "";
    std::filesystem::create_symlink(dir_ + "/bash", dir_ + "/ksh");
    std::filesystem::create_symlink(dir_ + "/missing", dir_ + "/dash");
  }
  test::TempDir tmp_;
  std::string dir_ = tmp_.path();
};

TEST_F(LoginShell, AcceptsOnlyAnExistingAbsoluteKnownShell) {
  struct Case {
    std::optional<std::string> shell;
    std::string want;
  } cases[] = {
      {std::nullopt, "/bin/zsh"},
      {"", "/bin/zsh"},
      {"zsh", "/bin/zsh"},                 // relative
      {"bin/bash", "/bin/zsh"},            // relative
      {dir_ + "/bash", dir_ + "/bash"},
      {dir_ + "/ksh", dir_ + "/ksh"},      // a link to an existing file
      {dir_ + "/dash", "/bin/zsh"},        // a link to nothing
      {dir_ + "/fish", "/bin/zsh"},        // not one of the five
      {dir_ + "/zsh.bak", "/bin/zsh"},
      {dir_ + "/sh", "/bin/zsh"},          // one of the five, but missing
      {dir_ + "/\xFF/bash", "/bin/zsh"},   // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(login_shell(c.shell), c.want) << c.shell.value_or("<unset>");
}

// Without the usual fallback shell (missing, or a file that cannot be run), sessions run on
// /bin/sh instead of ending at once.
TEST_F(LoginShell, FallbackOnlyWhenItCanRun) {
  ::chmod((dir_ + "/fish").c_str(), 0755);
  const struct {
    std::string fallback, want;
  } cases[] = {
      {dir_ + "/fish", dir_ + "/fish"},
      {dir_ + "/no-zsh", "/bin/sh"},
      {dir_ + "/zsh.bak", "/bin/sh"},  // not executable
      {dir_, "/bin/sh"},               // a folder
  };
  for (const auto& c : cases) {
    EXPECT_EQ(login_shell(std::nullopt, c.fallback), c.want) << c.fallback;
    EXPECT_EQ(login_shell(dir_ + "/fish", c.fallback), c.want) << c.fallback;
  }
}

}  // namespace
}  // namespace ovix
