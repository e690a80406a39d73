/*
 * Checks how AskRouter turns a transcribed ask into one Route: close, empty, dispatch to an agent,
 * open a link, send to the TV, start a project, or brak for whatever fits no other form. The big
 * table runs through route, and the later tests take its helpers one by one: agentAt for finding
 * agent names among words, key for comparing them, isNonSpeech for noise tags, and closers for the
 * phrases that end a talk. The agent list is passed in with each call, so the same ask can route
 * differently under another list.
 */
#include "core/voice/ask_router.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/voice/tv_link.h"

namespace mox {
namespace {

using AskRouter::Route;

TEST(AskRouterRoute, Examples) {
  // "claude" is also the start of "Claude Code", so the rows can show that the longer name wins:
  // "say hello to claude code" goes to "Claude Code", while "tell claude fix it" goes to "claude".
  // The route carries the name as spelled here, not as spoken.
  const std::vector<std::string> agents{"Claude Code", "codex", "claude"};
  // Built from the host constant in TVLink, so the rows follow a change of host.
  const std::string link = "https://" + std::string(TVLink::hosts.short_link) + "/abcdefghijk";
  const struct {
    std::string ask;
    Route route;
  } cases[] = {
      {"Computer, that's all.", Route::close()},
      {"  that\u2019s it!  ", Route::close()},
      {"bye bye", Route::brak("bye bye")},
      {"ok, bye", Route::brak("ok, bye")},
      {"Computer.", Route::empty()},
      {"computer", Route::brak("computer")},
      {"computers are slow", Route::brak("computers are slow")},
      {"mox. mox", Route::brak("mox")},  // at most one wake word goes
      {"", Route::empty()},
      {" \n\t ", Route::empty()},
      {"?!.", Route::empty()},
      {"Hey Mox, tell Claude Code to run the tests", Route::dispatch("Claude Code", "run the tests")},
      {"tell claude-code to run", Route::dispatch("Claude Code", "run")},
      {"tell claude fix it", Route::dispatch("claude", "fix it")},
      {"ask codex to check the build", Route::dispatch("codex", "to check the build")},
      {"tell codex", Route::brak("tell codex")},
      {"tell codex to", Route::brak("tell codex to")},
      {"tell bob to run", Route::brak("tell bob to run")},
      {"say hello to claude", Route::dispatch("claude", "hello")},
      {"say go to bed to claude", Route::dispatch("claude", "go to bed")},
      {"say hello to claude code", Route::dispatch("Claude Code", "hello")},
      {"say hello to claude please", Route::brak("say hello to claude please")},
      {"say to claude", Route::brak("say to claude")},
      {"open the second link from codex", Route::openLink("codex", 2)},
      {"open the last link", Route::openLink(std::nullopt, 1)},
      {"open links in bob", Route::openLink(std::nullopt, 1)},
      {"open third link. from", Route::openLink(std::nullopt, 3)},
      {"open link two from Claude Code", Route::openLink("Claude Code", 2)},
      {"open settings", Route::brak("open settings")},
      {"play this on the TV", Route::tv(std::nullopt)},
      {"show it on television", Route::tv(std::nullopt)},
      {"open the link on the TV", Route::tv(std::nullopt)},
      {"play something relaxing", Route::brak("play something relaxing")},
      {"play " + link + " now.", Route::tv("play " + link + " now")},
      {"tell codex to play " + link, Route::dispatch("codex", "play " + link)},
      {"Start with Codex in My Project", Route::start("codex", "My Project")},
      {"start with codex now for Big  Thing", Route::start("codex", "Big Thing")},
      {"start codex on mox", Route::brak("start codex on mox")},
      {"start with codex", Route::brak("start with codex")},
      {"start with codex on", Route::brak("start with codex on")},
      {"[BLANK_AUDIO]", Route::empty()},
      {"*laughs*", Route::empty()},
      {"*laughs* ok then", Route::brak("*laughs* ok then")},
      {"What's the weather?", Route::brak("What's the weather")},
      {"\u00C9TEINS la lumi\u00E8re", Route::brak("\u00C9TEINS la lumi\u00E8re")},
  };
  // The expected routes show the finer rules. "tell" drops a following "to" but "ask" keeps it, so
  // "ask codex to check the build" sends "to check the build". A form with a part missing, such as
  // "tell codex to", goes to brak whole instead of dispatching an empty message. End punctuation
  // is cut, and "open the last link" gives the same number 1 as naming no number.
  for (const auto& c : cases) EXPECT_EQ(AskRouter::route(c.ask, agents), c.route) << c.ask;
}

// With no agents "tell codex" is just text for brak, while "open the link from codex" is still a
// link request, only without an agent.
TEST(AskRouterRoute, WithoutAgentsTheAgentFormsFallThrough) {
  EXPECT_EQ(AskRouter::route("tell codex to run", {}), Route::brak("tell codex to run"));
  EXPECT_EQ(AskRouter::route("open the link from codex", {}), Route::openLink(std::nullopt, 1));
}

// "codex" and "CODEX" share one key, so list order is the only thing that can decide between them.
TEST(AskRouterRoute, FirstAgentInTheCallersOrderWins) {
  EXPECT_EQ(AskRouter::route("tell Codex go", {"codex", "CODEX"}), Route::dispatch("codex", "go"));
  EXPECT_EQ(AskRouter::route("tell Codex go", {"CODEX", "codex"}), Route::dispatch("CODEX", "go"));
}

// agentAt gives the listed name and how many words it took. From index 1 the words "claude" and
// "code" join to match "Claude Code", so the count is 2, even though the shorter "claude" comes
// first in the list.
TEST(AskRouterAgentAt, NamesAndBounds) {
  const std::vector<std::string> words{"tell", "claude", "code", "now"};
  const std::vector<std::string> agents{"claude", "Claude Code"};
  EXPECT_EQ(AskRouter::agentAt(words, 1, agents), std::make_pair(std::string("Claude Code"), std::int64_t{2}));
  EXPECT_EQ(AskRouter::agentAt(words, 3, agents), std::nullopt);
  // Index 4 is one past the last word. The negative and the largest index must also give nothing,
  // so a bounds check must not add to the index before testing it, as that sum would overflow.
  EXPECT_EQ(AskRouter::agentAt(words, 4, agents), std::nullopt);
  EXPECT_EQ(AskRouter::agentAt(words, -1, agents), std::nullopt);
  EXPECT_EQ(AskRouter::agentAt(words, INT64_MAX, agents), std::nullopt);
  // A name of punctuation alone has no key and addresses nobody.
  EXPECT_EQ(AskRouter::agentAt({"tell", "--", "x"}, 1, {"!!"}), std::nullopt);
  // "--" and "!!" both have an empty key, and two empty keys must not count as a match.
  EXPECT_EQ(AskRouter::route("tell -- run it", {"!!"}), Route::brak("tell -- run it"));
}

// Keys are compared in place of names, so case, spaces and punctuation make no difference.
// Upper-casing can lengthen a text: the sharp s becomes "SS".
TEST(AskRouterKey, KeepsLettersMarksAndNumbers) {
  EXPECT_EQ(AskRouter::key("Claude Code"), "CLAUDECODE");
  EXPECT_EQ(AskRouter::key("claude-code"), "CLAUDECODE");
  EXPECT_EQ(AskRouter::key("it's"), "ITS");
  EXPECT_EQ(AskRouter::key("stra\u00DFe 2"), "STRASSE2");
  EXPECT_EQ(AskRouter::key("\u0915\u093F"), "\u0915\u093F");  // a letter with its combining vowel sign
  EXPECT_EQ(AskRouter::key("!?"), "");
}

// Text is noise when nothing but bracketed or starred tags remains. An unclosed "[" or "*" runs to
// the end of the text, so "* a" is noise, while a lone "]" opens nothing. Text without a tag, such
// as "...", is not noise here, though route also finds punctuation alone to be empty.
TEST(AskRouterNonSpeech, Tags) {
  const struct {
    const char* text;
    bool noise;
  } cases[] = {
      {"[Music]", true},      {"*coughs*", true},    {"[BLANK_AUDIO] [Music]", true}, {"***", true},
      {"[Music] hello", false}, {"(music)", false},  {"...", false},                  {"[unclosed", true},
      {"* a", true},          {"] a", false},        {"*x* [y] 3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AskRouter::isNonSpeech(c.text), c.noise) << c.text;
}

TEST(AskRouterClosers, TheTwentyOnePhrases) {
  // The fixed size keeps the loop below from passing on an empty or shortened list.
  EXPECT_EQ(AskRouter::closers().size(), 21u);
  for (const std::string& phrase : AskRouter::closers()) {
    EXPECT_EQ(AskRouter::route(phrase, {}), Route::close()) << phrase;
  }
}

}  // namespace
}  // namespace mox
