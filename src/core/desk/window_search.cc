/*
 * Filters and orders windows and tabs by typed words, and holds small readers for tab elements,
 * tab titles and sidebar lines. rank splits the query, decides from its words which candidates
 * compete, and sends them through ranked, which scores each one, drops the zeros and sorts the
 * rest. score folds the candidate's texts itself but expects its words already folded; rank gives
 * it what queryWords returns. The readers share no state with the ranking.
 */
#include "core/desk/window_search.h"

#include <algorithm>
#include <tuple>

#include "base/numbers.h"
#include "base/text/char_class.h"
#include "base/text/fold_search.h"
#include "base/text/graphemes.h"
#include "core/text/query_words.h"

namespace mox {
namespace WindowSearch {
namespace {

using ovix::text::kIgnoreCaseAndDiacritics;

std::string folded(std::string_view text) { return ovix::text::fold(text, kIgnoreCaseAndDiacritics); }

// The pieces of `text` between scalars for which `separates` holds, empty pieces dropped.
template <typename Separates>
std::vector<std::string_view> split(std::string_view text, Separates separates) {
  // The pieces are views into `text` and last only as long as its storage, so score keeps its
  // folded strings in locals.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t at, std::size_t len) {
    if (!separates(c)) return;
    if (at > start) out.push_back(text.substr(start, at - start));
    start = at + len;
  });
  // The last piece has no separator after it, so the loop does not add it.
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string_view> text_words(std::string_view text) {
  return split(text, [](char32_t c) {
    return !ovix::text::is_letter(c) && !ovix::text::is_decimal_digit(c);
  });
}

bool begins_with(std::string_view text, std::string_view prefix) {
  // substr stops at the end of the text, so a text shorter than the prefix simply compares
  // unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool some_word_begins_with(const std::vector<std::string_view>& words, std::string_view prefix) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return begins_with(w, prefix); });
}

// The -1 puts a window ahead of tabs whose places count from 0.
std::int64_t tab_key(const Candidate& c) { return c.tab.value_or(-1); }

std::vector<Candidate> ranked(const std::vector<std::string>& words,
                              const std::vector<Candidate>& candidates) {
  // Sorting pointers avoids moving whole candidates; they stay valid because `candidates` is not
  // changed here.
  std::vector<std::pair<std::int64_t, const Candidate*>> scored;
  for (const Candidate& c : candidates) {
    const std::int64_t s = score(c, words);
    if (s > 0) scored.emplace_back(s, &c);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    // The score is negated so that higher scores come first while the other keys ascend: 3 and 2
    // compare as -3 and -2. Full ties keep their input order.
    return std::make_tuple(-a.first, a.second->recency, a.second->id, tab_key(*a.second)) <
           std::make_tuple(-b.first, b.second->recency, b.second->id, tab_key(*b.second));
  });
  std::vector<Candidate> out;
  out.reserve(scored.size());
  for (const auto& s : scored) out.push_back(*s.second);
  return out;
}

}  // namespace

bool names(std::string_view word, std::string_view app) {
  // For the folded app name "safari", "saf" names it and "sa" is too short.
  return ovix::text::has_graphemes(word, 3) && some_word_begins_with(text_words(app), word);
}

std::int64_t score(const Candidate& candidate, const std::vector<std::string>& words) {
  if (words.empty()) return 0;
  const std::string app = folded(candidate.app);
  const std::string title = folded(candidate.title);
  const std::vector<std::string_view> title_words = text_words(title);
  std::int64_t total = 0;
  if (!candidate.tab) {
    // Joining the two lets each word match in either. For app "safari" and title "apple start",
    // the words "saf" and "sta" score 3 + 2 = 5, while "far", found only inside a word, scores 1.
    const std::string both = app + " " + title;
    for (const std::string& word : words) {
      if (both.find(word) == std::string::npos) return 0;
      // This looks at the start of the whole app name, not of each word in it: for "visual
      // studio", "studio" earns no 3.
      if (begins_with(app, word)) {
        total += 3;
      } else if (some_word_begins_with(title_words, word)) {
        total += 2;
      } else {
        total += 1;
      }
    }
    return total;
  }
  for (const std::string& word : words) {
    // Naming the app settles a word at 1 before the title is looked at, even when a title word
    // begins with it too.
    if (names(word, app)) {
      total += 1;
      continue;
    }
    if (title.find(word) == std::string::npos) return 0;
    total += some_word_begins_with(title_words, word) ? 2 : 1;
  }
  return total;
}

std::vector<Candidate> rank(std::string_view query, const std::vector<Candidate>& candidates) {
  std::vector<std::string> words = queryWords(query);
  const auto is_tab_word = [](const std::string& w) { return w == "tab" || w == "tabs"; };
  if (std::any_of(words.begin(), words.end(), is_tab_word)) {
    // The tab words only choose the kind of candidate. Left in, they would have to match each tab
    // like other words; "tabs pull" is scored on "pull" alone.
    words.erase(std::remove_if(words.begin(), words.end(), is_tab_word), words.end());
    std::vector<Candidate> tabs;
    for (const Candidate& c : candidates) {
      if (c.tab) tabs.push_back(c);
    }
    if (!words.empty()) return ranked(words, tabs);
    std::stable_sort(tabs.begin(), tabs.end(), [](const Candidate& a, const Candidate& b) {
      // Dereferencing tab is valid because the loop above kept only candidates that have one.
      return std::make_tuple(a.recency, a.id, *a.tab) < std::make_tuple(b.recency, b.id, *b.tab);
    });
    return tabs;
  }
  // Scoring without words gives 0 for everything, so a blank query is answered here without
  // ranked.
  if (words.empty()) {
    std::vector<Candidate> windows;
    for (const Candidate& c : candidates) {
      if (!c.tab) windows.push_back(c);
    }
    std::stable_sort(windows.begin(), windows.end(), [](const Candidate& a, const Candidate& b) {
      return std::make_tuple(a.recency, a.id) < std::make_tuple(b.recency, b.id);
    });
    return windows;
  }
  return ranked(words, candidates);
}

}  // namespace WindowSearch

namespace TabStrip {

bool isTab(const std::optional<std::string>& role, const std::optional<std::string>& subrole) {
  // A missing optional equals no text, so a missing role fails the first test and a missing
  // subrole passes the second.
  return role == "AXRadioButton" && subrole != "AXSegment";
}

std::string label(const std::optional<std::string>& title,
                  const std::optional<std::string>& description) {
  if (title && !title->empty()) return *title;
  return description.value_or("");
}

}  // namespace TabStrip

namespace TabTitle {

std::string clean(std::string_view title) {
  constexpr std::string_view memory = " - Memory usage - ";
  constexpr std::string_view memory_end = " - Memory usage";
  constexpr std::string_view pinned = " - Pinned";
  std::string_view rest = title;
  // The memory tail goes first because it can hide the pinned ending: "Docs - Pinned - Memory
  // usage - 80 MB" becomes "Docs - Pinned", then "Docs".
  if (const auto at = rest.rfind(memory); at != std::string_view::npos) {
    rest = rest.substr(0, at);
  } else if (rest.size() >= memory_end.size() &&
             rest.substr(rest.size() - memory_end.size()) == memory_end) {
    rest.remove_suffix(memory_end.size());
  }
  if (rest.size() >= pinned.size() && rest.substr(rest.size() - pinned.size()) == pinned) {
    rest.remove_suffix(pinned.size());
  }
  return std::string(ovix::text::trim(rest, ovix::text::Trim::white_space));
}

}  // namespace TabTitle

namespace CmuxSidebar {

std::optional<Workspace> parse(std::string_view line) {
  constexpr std::string_view separator = ", workspace ";
  const auto at = line.rfind(separator);
  // A separator at the very start would leave the name empty.
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = line.substr(at + separator.size());
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // With no space left, find gives npos and the piece is the whole rest, so the number may end the
  // line.
  const std::string_view piece = rest.substr(0, rest.find(' '));
  const auto number = ovix::text::parse_int(piece);
  if (!number || *number <= 0) return std::nullopt;
  return Workspace{std::string(line.substr(0, at)), *number};
}

}  // namespace CmuxSidebar

}  // namespace mox
