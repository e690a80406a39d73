// Regular expressions in ICU's dialect (the dialect the library's rules are written in: Unicode
// property classes, lazy and possessive quantifiers, back-references, look-around, inline flags
// such as (?i)), on icu::RegexPattern. std::regex is never used: its dialect differs and its
// matching can recurse without bound.
//
// A Regex is compiled once and matched many times; copies share the compiled pattern, and one
// Regex may be used from many threads at once (each match makes its own matcher).
//
// Limits. A pattern or a text that comes from outside is matched under a time limit and a
// backtracking stack limit (ICU's setTimeLimit, counted in the engine's steps, so a run is
// repeatable and does not depend on the machine's speed, and setStackLimit). A match that trips
// a limit ends as if nothing (more) matched, and the caller can learn of it through
// `over_limit`. Patterns from outside (plans, pages, settings) are made with outside(): at most
// 256 UTF-16 units, and always limited.
//
// Texts are UTF-8, matched as UTF-16 (an ill-formed byte reads as U+FFFD); ranges are handed out
// both as byte offsets of the UTF-8 text and as UTF-16 unit offsets, which is how several rules
// count. Matching follows ICU's find(): leftmost matches, without overlap, an empty match
// advancing by one character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

#include "base/text/text_range.h"

U_NAMESPACE_BEGIN
class RegexPattern;
class RegexMatcher;
U_NAMESPACE_END

namespace ovix::text {

struct RegexLimits {
  int32_t time = 0;   // ICU time-limit units (10000 engine steps each); 0 = no limit
  int32_t stack = 0;  // bytes of backtracking stack; 0 = ICU's default (8 MB)
};

// The limits for patterns or texts from outside: a few hundred milliseconds of matching at
// most, and a 1 MiB backtracking stack.
inline constexpr RegexLimits kOutsideLimits{300, 1 << 20};

// The longest pattern taken from outside, in UTF-16 units.
inline constexpr std::size_t kOutsidePatternUnits = 256;

struct RegexMatch {
  // Index 0 is the whole match, index i the i-th capture group; nothing for a group that took
  // no part in the match.
  std::vector<std::optional<TextRange>> bytes;
  std::vector<std::optional<TextRange>> units;

  TextRange range() const { return *bytes[0]; }
  // The text of group i of the UTF-8 text that was matched; empty when the group took no part.
  std::string_view group(std::string_view text, std::size_t i) const;
};

class Regex {
 public:
  enum Flags : unsigned {
    kNone = 0,
    kCaseInsensitive = 1u << 0,
    kAnchorsMatchLines = 1u << 1,  // "^" and "$" at line starts and ends (ICU MULTILINE)
    kDotMatchesLineEnds = 1u << 2,
    kComments = 1u << 3,           // white space and #-comments in the pattern are ignored
    kLiteral = 1u << 4,            // the pattern is a plain text
    kUnicodeWordBoundaries = 1u << 5,
  };

  // Compiles `pattern`; nothing when it does not compile, with ICU's reason in `error`.
  static std::optional<Regex> compile(std::string_view pattern, unsigned flags = kNone,
                                      RegexLimits limits = {}, std::string* error = nullptr);

  // A pattern of the program's own tables. A constant that does not compile is a programming
  // error: the process stops with a message naming the pattern (every table is compiled by the
  // tests, so a correct build never does).
  static Regex fixed(std::string_view pattern, unsigned flags = kNone, RegexLimits limits = {});

  // A pattern from outside: refused above kOutsidePatternUnits, matched under kOutsideLimits.
  static std::optional<Regex> outside(std::string_view pattern, unsigned flags = kNone,
                                      std::string* error = nullptr);

  // The same pattern matched under other limits.
  Regex with_limits(RegexLimits limits) const;

  // Whether the whole text matches.
  bool matches(std::string_view text, bool* over_limit = nullptr) const;
  // Whether some part of the text matches.
  bool contains(std::string_view text, bool* over_limit = nullptr) const;
  // The first match that begins at or after byte `from`.
  std::optional<RegexMatch> first(std::string_view text, std::size_t from = 0,
                                  bool* over_limit = nullptr) const;
  std::vector<RegexMatch> all(std::string_view text, bool* over_limit = nullptr) const;
  std::size_t count(std::string_view text, bool* over_limit = nullptr) const;

  // Every match replaced by `replacement`, a template in ICU's form ("$1" a group, "\$" a
  // dollar sign). `count` gets the number of replacements. A run that trips a limit returns the
  // text unchanged with a count of 0.
  std::string replace_all(std::string_view text, std::string_view replacement,
                          std::size_t* count = nullptr, bool* over_limit = nullptr) const;

  // The same two over UTF-16 text, for callers that keep a text in UTF-16 between passes.
  std::size_t count_utf16(const icu::UnicodeString& text, bool* over_limit = nullptr) const;
  icu::UnicodeString replace_all_utf16(const icu::UnicodeString& text,
                                 const icu::UnicodeString& replacement,
                                 std::size_t* count = nullptr, bool* over_limit = nullptr) const;

  const std::string& pattern() const { return source_; }
  const RegexLimits& limits() const { return limits_; }

 private:
  friend class RegexRun;
  Regex(std::shared_ptr<const icu::RegexPattern> compiled, std::string source, RegexLimits limits)
      : compiled_(std::move(compiled)), source_(std::move(source)), limits_(limits) {}

  std::shared_ptr<const icu::RegexPattern> compiled_;
  std::string source_;
  RegexLimits limits_;
};

// One UTF-16 text matched step by step with one ICU matcher, for callers that choose where
// matches may start: next() continues ICU's own search after the previous match (the time limit
// then counts the whole search), match_at() tries a match that begins exactly at a position
// (each try has the whole limit). Ranges are in UTF-16 units. Once a limit trips, over_limit()
// is true and every later call finds nothing. The text must outlive the run; one thread at a
// time.
class RegexRun {
 public:
  RegexRun(const Regex& regex, const icu::UnicodeString& text);
  ~RegexRun();
  RegexRun(const RegexRun&) = delete;
  RegexRun& operator=(const RegexRun&) = delete;

  std::optional<TextRange> next();
  std::optional<TextRange> match_at(std::size_t pos);
  // Whether the last next() or match_at() read up to the end of the text: more text could then
  // have changed its result (a failed match_at that hit the end is a match cut short).
  bool hit_end() const;
  bool over_limit() const { return over_limit_; }

 private:
  std::optional<TextRange> current();

  std::unique_ptr<icu::RegexMatcher> matcher_;
  std::size_t length_ = 0;
  bool over_limit_ = false;
};

}  // namespace ovix::text
