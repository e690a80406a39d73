// Routing one spoken or typed ask: a message for an agent, the start of a session, a link to open
// from an agent's output, something for the TV, the end of the conversation, nothing (empty text
// or noise), or, when no form fits, the ask handed to the settings tool. The caller acts on the
// route; this only classifies.
//
// Words are matched after fixed normalisations, never by likeness: lower-casing, trimming of
// stated characters, and name keys that keep only the letters, marks and numbers of the
// upper-cased text. The agent names are handed in on every call, in the caller's order of
// preference. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mox::AskRouter {

struct Route {
  enum class Kind { dispatch, start, openLink, brak, tv, close, empty };
  Kind kind = Kind::empty;
  std::optional<std::string> agent;  // dispatch: always; openLink: when one was named
  std::optional<std::string> text;   // dispatch: the message; brak: the ask; tv: the ask with a link
  std::string harness;               // start: one word, lower-cased
  std::string project;               // start: words as spoken
  std::int64_t index = 0;            // openLink: 1, 2 or 3

  static Route dispatch(std::string agent, std::string text) {
    return Route{Kind::dispatch, std::move(agent), std::move(text), {}, {}, 0};
  }
  static Route start(std::string harness, std::string project) {
    return Route{Kind::start, std::nullopt, std::nullopt, std::move(harness), std::move(project), 0};
  }
  static Route openLink(std::optional<std::string> agent, std::int64_t index) {
    return Route{Kind::openLink, std::move(agent), std::nullopt, {}, {}, index};
  }
  static Route brak(std::string text) { return Route{Kind::brak, std::nullopt, std::move(text), {}, {}, 0}; }
  static Route tv(std::optional<std::string> text) {
    return Route{Kind::tv, std::nullopt, std::move(text), {}, {}, 0};
  }
  static Route close() { return Route{Kind::close, std::nullopt, std::nullopt, {}, {}, 0}; }
  static Route empty() { return Route{}; }

  bool operator==(const Route&) const = default;
};

// Classifies one ask; every text gives exactly one route.
Route route(std::string_view text, const std::vector<std::string>& agents);

// The matching key of a name: upper-cased, with every scalar that is not a letter, mark or
// number removed ("Claude Code" and "claude-code" both give "CLAUDECODE").
std::string key(std::string_view text);

// Whether a transcript holds only noise tags ("[Music]", "*coughs*").
bool isNonSpeech(std::string_view text);

// The agent named by the words starting at `at`: the entry as the caller gave it and the number
// of words the name took (a two-word name wins over a one-word one). A name whose key is empty
// (only punctuation) never matches: it would make any punctuation word address that agent.
std::optional<std::pair<std::string, std::int64_t>> agentAt(const std::vector<std::string>& words, std::int64_t at,
                                                            const std::vector<std::string>& agents);

// The closing phrases, compared lower-cased and without apostrophes.
const std::unordered_set<std::string>& closers();

}  // namespace mox::AskRouter
