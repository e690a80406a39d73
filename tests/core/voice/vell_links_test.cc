/*
 * Checks the command lines, web addresses and repair hints that Vell builds from plain values.
 * Command lines are compared as text and then run through a real shell, so both the quoting and
 * what it means to /bin/sh are pinned. The web tests follow an address from the choice of its base
 * to the finished URL with the channel in the fragment. The last test reads a JSON report and
 * picks the check to show.
 */
#include "core/voice/vell_links.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/common/runner.h"

namespace mox {
namespace {

// Only the nonce of a decision reaches the command line. The title is filled in so that a title
// leaking into the line would break the comparisons below.
Vell::Decision decision(std::string nonce) {
  Vell::Decision d;
  d.nonce = std::move(nonce);
  d.title = "ignored";
  return d;
}

// The words a real POSIX shell hands to the tool for `line`: the tool is a shell function that
// prints each argument followed by a NUL byte.
std::vector<std::string> shell_words(const std::string& line) {
  RunRequest request;
  // The newline after the function ends its definition, so `line` starts as a command of its own.
  // NUL is the separator because no shell argument can contain one, while a value may well hold
  // spaces or line ends.
  request.command.argv = {"/bin/sh", "-c",
                          "vell() { for a in \"$@\"; do printf '%s\\0' \"$a\"; done; }\n" + line};
  request.timeout = 30;
  const RunResult result = run(request);
  EXPECT_TRUE(result.ok()) << line << "\n" << result.err;
  std::vector<std::string> words;
  std::string word;
  // Each NUL closes a word, even an empty one: an empty argument prints a lone NUL and is kept as
  // "". Dropping empty words would hide an argument that the quoting had lost.
  for (const char c : result.out) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  EXPECT_TRUE(word.empty()) << "output not ended by NUL: " << result.out;
  return words;
}

// Words made only of plain characters stay bare, and others go in single quotes. A quote inside
// closes the quoted part, adds an escaped quote and opens it again, so don't becomes 'don'\''t'.
// The empty choice must be written as '', or the shell would take --channel as the value of
// --choice.
TEST(VellDecideLine, QuotesEachValueAsOneWord) {
  struct Case {
    std::string choice;
    std::string text;  // the choice as the line writes it
  };
  const Case cases[] = {
      {"approve", "approve"},
      {"ship it", "'ship it'"},
      {"don't", "'don'\\''t'"},
      {"", "''"},
      {"a_b@c%d+e=f:g,h.i/j-k", "a_b@c%d+e=f:g,h.i/j-k"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vell::decideLine(decision("0a1b2c3d"), c.choice, "ops"),
              "vell decide --nonce 0a1b2c3d --choice " + c.text + " --channel ops");
  }
}

// The same value goes into all three places, so a missing quote at any one of them changes the
// word list. Comparing words rather than text leaves the quoting style free as long as the shell
// reads the value back.
TEST(VellDecideLine, RealShellSeesExactlyTheValues) {
  const std::vector<std::string> hostile = {
      "",          "ship it",     "'",          "''\\'",           "$HOME",     "`touch /tmp/x`",
      "$(id)",     "a\nb",        "line\r\n",   "*",               "~root",     "; rm -rf /",
      "\\",        "\"q\"",       "tab\there",  "-n",              "#c",        "caf\u00e9 \u2603",
      "!event",    "{a,b}",       "a'b'c",      "end\\",
  };
  for (const std::string& value : hostile) {
    const std::string line = Vell::decideLine(decision(value), value, value);
    // The tool's own name is not among the words, since the shell function prints only its
    // arguments.
    const std::vector<std::string> expected = {"decide", "--nonce", value, "--choice", value,
                                               "--channel", value};
    EXPECT_EQ(shell_words(line), expected) << line;
  }
}

TEST(VellWebBase, OverrideSatelliteAndDefault) {
  const std::string sat = R"({"hub_url":"https://hub.example.org/x "})";
  struct Case {
    std::optional<std::string> override;
    std::optional<std::string> satellite;
    std::string expected;
  };
  const Case cases[] = {
      {" \t https://mine.example \u00a0", std::nullopt, "https://mine.example"},
      {"   ", sat, "https://hub.example.org/x "},  // spaces only fall through; hub_url untrimmed
      {"\n", sat, "\n"},                            // line ends are not trimmed
      {"not a url", std::nullopt, "not a url"},     // an override is not checked
      {std::nullopt, R"({"hub_url":"http://hub.example.org"})", std::string(Vell::publicWeb)},
      {std::nullopt, R"({"hub_url":"https:/no-host"})", std::string(Vell::publicWeb)},
      {std::nullopt, R"({"hub_url":"HTTPS://hub.example.org"})", std::string(Vell::publicWeb)},
      {std::nullopt, R"({"hub_url":7})", std::string(Vell::publicWeb)},
      {std::nullopt, "[]", std::string(Vell::publicWeb)},
      {std::nullopt, "not json", std::string(Vell::publicWeb)},
      {std::nullopt, std::nullopt, std::string(Vell::publicWeb)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vell::webBase(c.override, c.satellite), c.expected)
        << (c.override ? *c.override : "-") << " / " << (c.satellite ? *c.satellite : "-");
  }
  // With position 0, rfind can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(Vell::publicWeb).rfind("https://", 0), 0u);
}

TEST(VellWebURL, ChannelRouteInTheFragment) {
  const std::optional<URL> ops = Vell::webURL("https://hub.example/", std::string("ops"));
  ASSERT_TRUE(ops);
  EXPECT_EQ(ops->absolute, "https://hub.example/#/c/ops");
  EXPECT_EQ(ops->fragment, "/c/ops");

  EXPECT_EQ(Vell::webURL("https://hub.example", std::string("a b/c\u00e9"))->absolute,
            "https://hub.example/#/c/a%20b/c%C3%A9");
  EXPECT_EQ(Vell::webURL("https://hub.example//", std::nullopt)->absolute, "https://hub.example/");
  EXPECT_EQ(Vell::webURL("https://hub.example/", std::nullopt)->absolute, "https://hub.example");
  EXPECT_FALSE(Vell::webURL("/", std::nullopt));  // nothing left to read
  // A port that is not a number makes the whole address unreadable, so no URL comes back.
  EXPECT_FALSE(Vell::webURL("https://hub.example:port", std::nullopt));
}

// A check counts as failed when it has a severity other than exactly "ok", so "OK" fails too, and
// a check with no severity is passed over. A code that is not text becomes CHECK, a missing detail
// leaves nothing after the colon, and a fix that is not text is dropped. One entry that is not an
// object spoils the whole list, even after a failed check.
TEST(VellDoctorFix, FirstFailedCheck) {
  struct Case {
    std::string report;
    std::optional<Vell::DoctorFix> expected;
  };
  const Case cases[] = {
      {R"({"checks":[{"code":"A"},{"severity":"warn","code":"PATH","detail":"bin missing",
          "fix":"add bin"},{"severity":"error","code":"LATER"}]})",
       Vell::DoctorFix{"PATH: bin missing", std::string("add bin")}},
      {R"({"checks":[{"severity":"OK","code":"X","detail":"d"}]})", Vell::DoctorFix{"X: d", std::nullopt}},
      {R"({"checks":[{"severity":"fail","code":5,"fix":7}]})", Vell::DoctorFix{"CHECK: ", std::nullopt}},
      {R"({"checks":[{"severity":"ok"},{}]})", std::nullopt},
      {R"({"checks":[]})", std::nullopt},
      {R"({"checks":[{"severity":"warn"},"text"]})", std::nullopt},
      {R"({"checks":{"severity":"warn"}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([{"checks":[]}])", std::nullopt},
      {"{", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Vell::doctorFix(c.report), c.expected) << c.report;
}

}  // namespace
}  // namespace mox
