/*
 * Classifies an ask by trying fixed forms in a fixed order; the first that fits gives the route.
 * `route` trims the text, drops a wake word, rules out noise and closing phrases, then splits the
 * rest into words and a lower-cased copy with matching positions. The form matchers return nothing
 * when the ask is not theirs, so control falls to the next one. Verbs are looked up in the
 * lower-cased words, while messages and projects are taken from the words as spoken. Agent names
 * go through `agentAt`, which compares the keys that `key` makes.
 */
#include "core/voice/ask_router.h"

#include <algorithm>
#include <array>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "core/voice/tv_link.h"

namespace mox::AskRouter {
namespace {

constexpr std::array<std::string_view, 3> kWakeWords{"computer", "hey mox", "mox"};
constexpr std::array<std::string_view, 6> kPlayVerbs{"play", "load", "put", "watch", "show", "open"};
// Upper case, unlike the verb tables, because `tvRoute` compares these with the output of `key`.
constexpr std::array<std::string_view, 2> kTVWords{"TV", "TELEVISION"};
constexpr std::array<std::string_view, 7> kTVObjects{"THIS", "THAT", "IT", "CLIPBOARD", "VIDEO", "LINK", "YOUTUBE"};
constexpr std::array<std::string_view, 4> kTellVerbs{"tell", "ask", "sarn", "message"};
constexpr std::array<std::string_view, 3> kLinkPrepositions{"from", "in", "on"};
constexpr std::array<std::string_view, 3> kStartPrepositions{"on", "in", "for"};
// Longest first: `agentAt` returns at the first match, so with 1 in front a two-word name could
// lose to its first word.
constexpr std::array<std::int64_t, 2> kNameLengths{2, 1};

struct Ordinal {
  std::string_view word;
  std::int64_t index;
};
constexpr std::array<Ordinal, 12> kOrdinals{{{"last", 1},
                                             {"latest", 1},
                                             {"newest", 1},
                                             {"first", 1},
                                             {"1", 1},
                                             {"one", 1},
                                             {"2", 2},
                                             {"two", 2},
                                             {"second", 2},
                                             {"3", 3},
                                             {"three", 3},
                                             {"third", 3}}};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

// `text` without the characters of `set` (each a one-byte character) at its ends. Whole
// characters are compared, so a point that carries a combining mark stays.
std::string_view trimChars(std::string_view text, std::string_view set) {
  const std::vector<std::size_t> bounds = ovix::text::grapheme_boundaries(text);
  const auto inSet = [&](std::size_t i) {
    return bounds[i + 1] - bounds[i] == 1 && set.find(text[bounds[i]]) != std::string_view::npos;
  };
  std::size_t first = 0, last = bounds.size() - 1;  // characters [first, last)
  while (first < last && inSet(first)) ++first;
  while (last > first && inSet(last - 1)) --last;
  return text.substr(bounds[first], bounds[last] - bounds[first]);
}

// Removes one leading wake word that a comma, space or point follows.
std::string_view dropWakeWord(std::string_view text) {
  const std::vector<std::size_t> bounds = ovix::text::grapheme_boundaries(text);
  const std::size_t count = bounds.size() - 1;
  for (const std::string_view wake : kWakeWords) {
    const std::size_t n = wake.size();  // wake words are ASCII: bytes are characters
    // A text that is nothing but the wake word is kept, since there is no following character for
    // `bounds[n + 1]` to delimit.
    if (count <= n) continue;
    if (ovix::text::to_lower(text.substr(0, bounds[n])) != wake) continue;
    const std::string_view next = text.substr(bounds[n], bounds[n + 1] - bounds[n]);
    if (next != "," && next != " " && next != ".") continue;
    // The cut starts at the separator, which the trim then removes with its neighbours: "Hey mox,
    // play this" leaves "play this". Returning here means a second wake word stays in the text.
    return trimChars(text.substr(bounds[n]), " ,.");
  }
  return text;
}

std::string withoutApostrophes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\'') {
      ++i;
    } else if (text.substr(i, 3) == "\u2019") {
      // The typographic apostrophe takes three bytes in UTF-8, hence the three-byte comparison and
      // step.
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    // Runs of spaces add no empty words, so callers may count words and read the first one as the
    // verb.
    if (end > pos) words.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

// A link anywhere in the ask wins and the whole text travels with the route. Without one, a screen
// word and an object word must both occur, in any order: "put this on the TV" gives a TV route
// with no text.
std::optional<Route> tvRoute(const std::string& text, const std::vector<std::string>& words) {
  if (TVLink::parse(text, false)) return Route::tv(text);
  bool screen = false, object = false;
  for (const std::string& word : words) {
    const std::string k = key(word);
    screen = screen || among(kTVWords, k);
    object = object || among(kTVObjects, k);
  }
  if (screen && object) return Route::tv(std::nullopt);
  return std::nullopt;
}

std::optional<Route> tellRoute(const std::vector<std::string>& words, const std::vector<std::string>& lower,
                               const std::vector<std::string>& agents) {
  if (!among(kTellVerbs, lower[0]) || words.size() < 3) return std::nullopt;
  const auto named = agentAt(words, 1, agents);
  if (!named) return std::nullopt;
  // For "tell claude code to run tests" with an agent "Claude Code", the name takes 2 words, so
  // `from` is 3; the "to" there is skipped and the message is "run tests". After the other verbs a
  // "to" stays in the message.
  std::size_t from = 1 + static_cast<std::size_t>(named->second);
  if (from < words.size() && lower[from] == "to" && lower[0] == "tell") ++from;
  std::string message = joined(words, from, words.size());
  if (message.empty()) return std::nullopt;
  return Route::dispatch(named->first, std::move(message));
}

std::optional<Route> openLinkRoute(const std::vector<std::string>& words, const std::vector<std::string>& lower,
                                   const std::vector<std::string>& agents) {
  if (lower[0] != "open") return std::nullopt;
  if (std::none_of(lower.begin(), lower.end(), [](const std::string& w) { return w.rfind("link", 0) == 0; })) {
    return std::nullopt;
  }
  // The first ordinal in spoken order decides, and an ask without one means link 1: "open the
  // second link from claude" gives 2.
  std::int64_t index = 1;
  for (const std::string& w : lower) {
    const auto it = std::find_if(kOrdinals.begin(), kOrdinals.end(), [&](const Ordinal& o) { return o.word == w; });
    if (it != kOrdinals.end()) {
      index = it->index;
      break;
    }
  }
  std::optional<std::string> agent;
  // Searches backwards so that the last preposition decides: in "open the link in the notes from
  // claude" it is "from". The search stops there even if no agent follows, which leaves the route
  // without an agent.
  for (std::size_t p = lower.size(); p-- > 0;) {
    if (!among(kLinkPrepositions, lower[p])) continue;
    if (p + 1 < words.size()) {
      if (auto named = agentAt(words, static_cast<std::int64_t>(p + 1), agents)) agent = named->first;
    }
    break;
  }
  return Route::openLink(std::move(agent), index);
}

std::optional<Route> sayRoute(const std::vector<std::string>& words, const std::vector<std::string>& lower,
                              const std::vector<std::string>& agents) {
  if (lower[0] != "say") return std::nullopt;
  // The last "to" is taken so that the message may contain others: "say go to bed to claude" sends
  // "go to bed".
  const auto to = std::find(lower.rbegin(), lower.rend(), "to");
  if (to == lower.rend()) return std::nullopt;
  const std::size_t x = static_cast<std::size_t>(lower.rend() - to);  // the position after "to"
  if (x < 2 || x >= words.size()) return std::nullopt;
  const auto named = agentAt(words, static_cast<std::int64_t>(x), agents);
  // The name must reach the end of the text. In "say hello to claude" `x` is 3 and the name takes
  // 1 word, which makes 4, the word count; with words left over the ask is not this form.
  if (!named || x + static_cast<std::size_t>(named->second) != words.size()) return std::nullopt;
  std::string message = joined(words, 1, x - 1);
  if (message.empty()) return std::nullopt;
  return Route::dispatch(named->first, std::move(message));
}

std::optional<Route> startRoute(const std::vector<std::string>& words, const std::vector<std::string>& lower) {
  if (lower[0] != "start") return std::nullopt;
  const auto with = std::find(lower.begin(), lower.end(), "with");
  if (with == lower.end() || with + 1 == lower.end()) return std::nullopt;
  const auto prep = std::find_if(with + 1, lower.end(), [](const std::string& w) { return among(kStartPrepositions, w); });
  if (prep == lower.end() || prep + 1 == lower.end()) return std::nullopt;
  // In "start a session with claude on my project" the preposition is word 5, so the project is
  // words 6 onwards, "my project", and the harness is the word after "with".
  const std::size_t after = static_cast<std::size_t>(prep - lower.begin()) + 1;
  return Route::start(*(with + 1), joined(words, after, words.size()));
}

}  // namespace

std::string key(std::string_view text) {
  const std::string upper = ovix::text::to_upper(text);
  std::string out;
  out.reserve(upper.size());
  // Runs over the upper-cased text, so `pos` and `len` are offsets into `upper` and not into the
  // argument.
  ovix::text::for_each_scalar(upper, [&](char32_t c, std::size_t pos, std::size_t len) {
    if (ovix::text::is_alphanumeric(c)) out.append(upper, pos, len);
  });
  return out;
}

bool isNonSpeech(std::string_view text) {
  if (text.find('*') == std::string_view::npos && text.find('[') == std::string_view::npos) return false;
  // Holds the character that ends the current tag, and nothing outside a tag. Letters and numbers
  // count as speech only outside, so "[Music] hi" is speech. A tag that is never closed swallows
  // the rest: "[music" is noise.
  std::optional<char> closing;
  bool speech = false;
  ovix::text::for_each_grapheme(text, [&](std::string_view ch) {
    if (!closing) {
      if (ch == "*") {
        closing = '*';
      } else if (ch == "[") {
        closing = ']';
      } else {
        ovix::text::for_each_scalar(ch, [&](char32_t c, std::size_t, std::size_t) {
          speech = speech || ovix::text::is_alphanumeric(c);
        });
      }
    } else if (ch.size() == 1 && ch[0] == *closing) {
      closing.reset();
    }
    return !speech;
  });
  return !speech;
}

std::optional<std::pair<std::string, std::int64_t>> agentAt(const std::vector<std::string>& words, std::int64_t at,
                                                            const std::vector<std::string>& agents) {
  if (at < 0 || static_cast<std::uint64_t>(at) >= words.size()) return std::nullopt;
  const std::size_t start = static_cast<std::size_t>(at);
  for (const std::int64_t length : kNameLengths) {
    const std::size_t end = start + static_cast<std::size_t>(length);
    if (end > words.size()) continue;
    std::string spoken;
    // Joined without spaces because keys hold none: "claude code" matches an agent "claude-code".
    // The length returned counts spoken words, so a one-word agent "ClaudeCode" said as two words
    // also gives 2.
    for (std::size_t i = start; i < end; ++i) spoken += words[i];
    const std::string wanted = key(spoken);
    if (wanted.empty()) continue;
    for (const std::string& agent : agents) {
      if (key(agent) == wanted) return std::make_pair(agent, length);
    }
  }
  return std::nullopt;
}

const std::unordered_set<std::string>& closers() {
  // Entries must be lower case and free of apostrophes, or the lookup in `route` can never hit
  // them.
  static const std::unordered_set<std::string> set{
      "close",           "close it",        "close this",   "close that", "close the chat", "close chat",
      "close voice",     "close the voice", "close the panel", "close panel", "close computer", "thats all",
      "thats it",        "that is all",     "that will be all", "goodbye", "good bye",       "bye",
      "done",            "dismiss",         "stop listening"};
  return set;
}

Route route(std::string_view input, const std::vector<std::string>& agents) {
  std::string_view text = ovix::text::trim(input, ovix::text::Trim::white_space_and_line_ends);
  text = dropWakeWord(text);
  const std::string cleaned(trimChars(text, " .?!"));
  if (cleaned.empty() || isNonSpeech(cleaned)) return Route::empty();
  // The whole ask must equal a phrase: "Computer, that's all." becomes "thats all" and closes,
  // whereas "close the door" goes on to the forms below.
  if (closers().count(withoutApostrophes(ovix::text::to_lower(cleaned)))) return Route::close();

  const std::vector<std::string> words = splitWords(cleaned);
  if (words.empty()) return Route::empty();  // only spaces are trimmed above, so unreachable in practice
  std::vector<std::string> lower;
  lower.reserve(words.size());
  for (const std::string& w : words) lower.push_back(ovix::text::to_lower(w));

  // Must come before the link form, because "open" is a verb of both: an ask that `tvRoute`
  // accepts goes to the TV, any other "open" ask is still tried as a link.
  if (among(kPlayVerbs, lower[0])) {
    if (auto r = tvRoute(cleaned, words)) return *r;
  }
  if (auto r = tellRoute(words, lower, agents)) return *r;
  if (auto r = openLinkRoute(words, lower, agents)) return *r;
  if (auto r = sayRoute(words, lower, agents)) return *r;
  if (auto r = startRoute(words, lower)) return *r;
  return Route::brak(cleaned);
}

}  // namespace mox::AskRouter
