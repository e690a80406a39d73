/*
 * Collects words and stretches of text to shield and answers with sorted ranges.
 * neverCorrectRanges finds the stretches by pattern alone. update uses it to keep code, links and
 * tokens out of the words it learns from message texts, and fills contextTerms_; ignore fills
 * manualTerms_. protectedRanges joins those stretches with the words found in either set. Words
 * taken from texts are stored composed and looked up composed, so a new path into a set must
 * compose them too. ignore has an effect only while update has set a conversation.
 */
#include "core/compose/spell_shield.h"

#include <algorithm>
#include <map>

#include <unicode/uchar.h>

#include "base/saturating.h"
#include "base/text/char_class.h"
#include "base/text/normalize.h"
#include "base/text/regex.h"

namespace mox {
namespace {

using ovix::text::Regex;
using ovix::text::RegexMatch;

const Regex& word_pattern() {
  static const Regex r = Regex::fixed(SpellShield::kWordPattern);
  return r;
}

struct SyntaxPatterns {
  Regex code = Regex::fixed(SpellShield::kCodeSpanPattern);
  Regex link = Regex::fixed(SpellShield::kLinkPattern);
  Regex token = Regex::fixed(SpellShield::kTokenPattern);
};

const SyntaxPatterns& syntax_patterns() {
  static const SyntaxPatterns p;
  return p;
}

SpellShield::Range units_of(const RegexMatch& m) {
  const ovix::text::TextRange u = *m.units[0];
  return {static_cast<int64_t>(u.begin), static_cast<int64_t>(u.size())};
}

// At least two letters, one of them upper case.
bool name_like(std::string_view word) {
  int letters = 0;
  bool upper = false;
  ovix::text::for_each_scalar(word, [&](char32_t c, std::size_t, std::size_t) {
    if (!ovix::text::is_letter(c)) return;
    ++letters;
    upper = upper || u_isUUppercase(static_cast<UChar32>(c)) != 0;
  });
  return letters >= 2 && upper;
}

// A single ":", "-" or "~" is not enough: "std::sort", "v2" and "@sam" are shielded, "well-known"
// is not. The empty test comes first because front() on an empty view is undefined.
bool protected_token(std::string_view token) {
  if (token.empty()) return false;
  if (token.front() == '@') return true;
  if (token.find_first_of("_./\\") != std::string_view::npos) return true;
  if (token.find("::") != std::string_view::npos) return true;
  bool numeric = false;
  ovix::text::for_each_scalar(token, [&](char32_t c, std::size_t, std::size_t) {
    numeric = numeric || ovix::text::is_numeric(c);
  });
  return numeric;
}

// Words are kept composed, so canonically equivalent spellings ("é" as one scalar or as "e" and
// a combining accent) count as one word.
void add_words(std::string_view text, std::set<std::string>& into) {
  for (const RegexMatch& m : word_pattern().all(text)) {
    into.insert(ovix::text::nfc(m.group(text, 0)));
  }
}

}  // namespace

const std::set<std::string>& SpellShield::glossary() {
  // protectedRanges looks up whole matches of the word pattern, so an entry holding a digit or a
  // space would never be found.
  static const std::set<std::string> words = {
      "Mox",  "MoxCore", "ovix",  "sorl", "qiv",      "brak", "tarnel",
      "vesk", "vell",    "ulvet", "kessit", "Windrove", "MCP",
  };
  return words;
}

void SpellShield::update(const std::optional<std::string>& conversationID,
                         const MessagesProvider::Thread* thread,
                         const std::vector<MessagesProvider::Message>& messages) {
  if (!conversationID) {
    conversationID_.reset();
    contextTerms_.clear();
    manualTerms_.clear();
    return;
  }
  // A call for the same conversation keeps the ignored words and only rebuilds the learned ones.
  if (conversationID_ != conversationID) {
    manualTerms_.clear();
    conversationID_ = conversationID;
  }
  // Assigning instead of adding drops what the previous call learned, so names from messages that
  // have passed out of the limit do not linger.
  contextTerms_ = glossary();
  // With 250 messages reading starts at index 50. The test keeps the unsigned subtraction from
  // wrapping when there are fewer than 200.
  const std::size_t first = messages.size() > recentLimit ? messages.size() - recentLimit : 0;

  if (thread != nullptr) {
    add_words(thread->name, contextTerms_);
    for (const std::string& member : thread->members) add_words(member, contextTerms_);
  }
  for (std::size_t i = first; i < messages.size(); ++i) {
    if (messages[i].sender) add_words(messages[i].sender->name, contextTerms_);
  }

  std::map<std::string, int, std::less<>> seenIn;
  for (std::size_t i = first; i < messages.size(); ++i) {
    const std::string& text = messages[i].text;
    const std::vector<Range> shielded = neverCorrectRanges(text);
    std::set<std::string> words;  // each counts once per message
    for (const RegexMatch& m : word_pattern().all(text)) {
      if (intersects(units_of(m), shielded)) continue;
      const std::string_view word = m.group(text, 0);
      if (name_like(word)) words.insert(ovix::text::nfc(word));
    }
    for (const std::string& w : words) ++seenIn[w];
  }
  // A name written three times in one message counts 1 and is not learned here; written once in
  // each of two messages it counts 2 and is.
  for (const auto& [word, count] : seenIn) {
    if (count >= 2) contextTerms_.insert(word);
  }
}

void SpellShield::ignore(std::string_view word) {
  if (!conversationID_) return;
  if (word_pattern().matches(word)) manualTerms_.insert(ovix::text::nfc(word));
}

std::set<std::string> SpellShield::ignoredWords() const {
  std::set<std::string> all = contextTerms_;
  all.insert(manualTerms_.begin(), manualTerms_.end());
  return all;
}

std::vector<SpellShield::Range> SpellShield::protectedRanges(std::string_view text) const {
  std::vector<Range> ranges = neverCorrectRanges(text);
  for (const RegexMatch& m : word_pattern().all(text)) {
    const std::string word = ovix::text::nfc(m.group(text, 0));
    if (contextTerms_.count(word) > 0 || manualTerms_.count(word) > 0) {
      ranges.push_back(units_of(m));
    }
  }
  // Word ranges were appended after the sorted ones, so a second merge is needed. "`Mox` Mox"
  // gives (0,5), (1,3) and (6,3), which become (0,5) and (6,3).
  return merged(std::move(ranges));
}

std::vector<SpellShield::Range> SpellShield::neverCorrectRanges(std::string_view text) {
  const SyntaxPatterns& p = syntax_patterns();
  std::vector<Range> ranges;
  for (const RegexMatch& m : p.code.all(text)) ranges.push_back(units_of(m));
  for (const RegexMatch& m : p.link.all(text)) ranges.push_back(units_of(m));
  for (const RegexMatch& m : p.token.all(text)) {
    // Sentence punctuation at a token's end is not part of it: "done." and "so:" are words.
    // Both are one byte and one unit, so the two ends shrink together.
    std::size_t begin = m.range().begin, end = m.range().end;
    int64_t length = static_cast<int64_t>(m.units[0]->size());
    // For "v2." the token shrinks to "v2" with length 2 and is shielded by its digit; "done."
    // becomes "done" and is not. A token of dots alone shrinks to nothing, which protected_token
    // refuses.
    while (end > begin && (text[end - 1] == '.' || text[end - 1] == ':')) {
      --end;
      --length;
    }
    if (protected_token(text.substr(begin, end - begin))) {
      ranges.push_back({static_cast<int64_t>(m.units[0]->begin), length});
    }
  }
  return merged(std::move(ranges));
}

bool SpellShield::intersects(Range range, const std::vector<Range>& ranges) {
  if (range.location == kNotFound || range.length <= 0) return false;
  const int64_t end = ovix::saturating_add(range.location, range.length);
  for (const Range& r : ranges) {
    if (r.length <= 0) continue;
    const int64_t rend = ovix::saturating_add(r.location, r.length);
    // Ends are exclusive, so (0,3) and (3,2) do not overlap here, although merged joins them.
    if (std::max(range.location, r.location) < std::min(end, rend)) return true;
  }
  return false;
}

std::vector<SpellShield::Range> SpellShield::merged(std::vector<Range> ranges) {
  std::erase_if(ranges, [](const Range& r) { return r.length <= 0; });
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const Range& a, const Range& b) { return a.location < b.location; });
  std::vector<Range> out;
  for (const Range& r : ranges) {
    if (!out.empty()) {
      Range& last = out.back();
      const int64_t lastEnd = ovix::saturating_add(last.location, last.length);
      if (lastEnd >= r.location) {
        // The maximum keeps a nested range from shortening the one around it: (0,10) and (2,3)
        // stay (0,10), while (0,5) and (4,3) become (0,7).
        const int64_t end = std::max(lastEnd, ovix::saturating_add(r.location, r.length));
        last.length = end - last.location;
        continue;
      }
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace mox
