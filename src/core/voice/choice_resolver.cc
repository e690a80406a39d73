/*
 * Places an answer among offered choices by trying rules from the most fixed to the loosest.
 * resolve() normalises the answer once with cleaned(), then tests cancellation, position words,
 * yes and no, a whole title and finally a piece of a title. The first rule that finds a choice
 * decides, so the order of the rules is part of the behaviour. The phrase tables are constant
 * after their first use, and their entries must be written in the form that cleaned() produces.
 */
#include "core/voice/choice_resolver.h"

#include <array>
#include <unordered_set>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"

namespace mox::ChoiceResolver {
namespace {

using Phrases = std::unordered_set<std::string_view>;

// The position in the array is the 0-based index that resolve() returns, so the rows must stay in
// order.
const std::array<Phrases, 4>& ordinals() {
  static const std::array<Phrases, 4> table{
      Phrases{"1", "one", "first", "the first", "first one", "the first one", "option one", "number one"},
      Phrases{"2", "two", "second", "the second", "second one", "the second one", "option two", "number two"},
      Phrases{"3", "three", "third", "the third", "third one", "the third one", "option three", "number three"},
      Phrases{"4", "four", "fourth", "the fourth", "fourth one"},
  };
  return table;
}

const Phrases& yes() {
  static const Phrases set{"on",   "yes",     "yeah",    "yep",       "true", "enable",
                           "enabled", "turn it on", "turn on", "switch on", "sure", "do it"};
  return set;
}

const Phrases& no() {
  static const Phrases set{"off", "no", "nope", "false", "disable", "disabled", "turn it off", "turn off", "switch off"};
  return set;
}

const Phrases& cancels() {
  static const Phrases set{"cancel", "never mind", "nevermind", "forget it", "stop", "none", "neither"};
  return set;
}

// Lower-cased, trimmed of everything that is not a letter, mark or number at both ends, and
// without any "computer " left in it.
std::string cleaned(std::string_view text) {
  const std::string lower = ovix::text::to_lower(text);
  // `first` equal to the text size means that no letter or digit has been seen yet. Text such as
  // "?!" leaves it so, and the result is empty.
  std::size_t first = lower.size(), last = 0;
  ovix::text::for_each_scalar(lower, [&](char32_t c, std::size_t pos, std::size_t len) {
    if (!ovix::text::is_alphanumeric(c)) return;
    if (first == lower.size()) first = pos;
    last = pos + len;
  });
  if (first >= last) return "";
  const std::string_view core = std::string_view(lower).substr(first, last - first);
  constexpr std::string_view filler = "computer ";
  std::string out;
  std::size_t pos = 0;
  // Each hit is cut out and the text around it joined: "Computer two!" becomes "computer two" and
  // then "two". The trailing space is part of the filler, so a lone "computer" stays.
  for (std::size_t at = core.find(filler); at != std::string_view::npos; at = core.find(filler, pos)) {
    out.append(core.substr(pos, at - pos));
    pos = at + filler.size();
  }
  out.append(core.substr(pos));
  return out;
}

// Whether `needle` stands in `hay` as whole characters.
bool containsCharacters(std::string_view hay, std::string_view needle) {
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) {
    // The boundary test stops "cafe" from matching a title where a combining accent follows the
    // "e". Such a hit is skipped and the search continues one byte later.
    if (ovix::text::is_grapheme_boundary(hay, at) && ovix::text::is_grapheme_boundary(hay, at + needle.size())) {
      return true;
    }
  }
  return false;
}

// With `lowerCase` only the list entry is lowered, so `wanted` must be lower case already. The
// first of several equal entries wins.
std::optional<std::int64_t> firstWhere(const std::vector<std::string>& list, std::string_view wanted, bool lowerCase) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if ((lowerCase ? ovix::text::to_lower(list[i]) : list[i]) == wanted) return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Answer> resolve(std::string_view text, const std::vector<std::string>& values,
                              const std::vector<std::string>& titles) {
  const std::string s = cleaned(text);
  if (s.empty()) return std::nullopt;
  // Cancellation comes first, so "none" cancels even when a title reads "None".
  if (cancels().count(s)) return Answer::cancel();
  for (std::size_t i = 0; i < ordinals().size(); ++i) {
    // Position beats wording: with titles "2" and "1", the answer "1" picks index 0. "Three" with
    // only two titles is left to the later rules.
    if (ordinals()[i].count(s) && i < titles.size()) return Answer::pick(static_cast<std::int64_t>(i));
  }
  // If the choices are not a switch, control falls through, so "enable" can still match a title
  // "Enable".
  if (yes().count(s)) {
    if (auto at = firstWhere(values, "true", false)) return Answer::pick(*at);
    if (auto at = firstWhere(titles, "on", true)) return Answer::pick(*at);
  }
  if (no().count(s)) {
    if (auto at = firstWhere(values, "false", false)) return Answer::pick(*at);
    if (auto at = firstWhere(titles, "off", true)) return Answer::pick(*at);
  }
  if (auto at = firstWhere(titles, s, true)) return Answer::pick(*at);
  if (ovix::text::has_graphemes(s, 4)) {
    std::optional<std::int64_t> only;
    for (std::size_t i = 0; i < titles.size(); ++i) {
      if (!containsCharacters(ovix::text::to_lower(titles[i]), s)) continue;
      // A second hit makes the answer ambiguous. With "Dark mode" and "Light mode", "mode" gives
      // nothing, while "light" picks index 1.
      if (only) return std::nullopt;
      only = static_cast<std::int64_t>(i);
    }
    if (only) return Answer::pick(*only);
  }
  return std::nullopt;
}

}  // namespace mox::ChoiceResolver
