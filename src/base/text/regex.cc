/*
 * Runs ICU regular expressions over UTF-8 text by converting it to UTF-16, matching there and
 * mapping the ranges back to byte offsets. The compiled pattern is shared and read-only, while the
 * state of a search lives in a matcher made for one call or one RegexRun. Functions that take
 * UTF-8 first turn away texts too long for ICU. A search that ends in an error status is reported
 * as a tripped limit and its partial result is dropped, whereas a matcher that cannot be made
 * looks like a text without matches.
 */
#include "base/text/regex.h"

#include <cstdio>
#include <cstdlib>

#include <unicode/parseerr.h>
#include <unicode/regex.h>

#include "base/text/icu_glue.h"
#include "base/text/utf16.h"

namespace ovix::text {
namespace {

// Callers use the class's own bits, which keeps ICU's regex headers out of regex.h. A bit without
// a line here is silently dropped, so a new flag needs one.
uint32_t icu_flags(unsigned flags) {
  uint32_t out = 0;
  if (flags & Regex::kCaseInsensitive) out |= UREGEX_CASE_INSENSITIVE;
  if (flags & Regex::kAnchorsMatchLines) out |= UREGEX_MULTILINE;
  if (flags & Regex::kDotMatchesLineEnds) out |= UREGEX_DOTALL;
  if (flags & Regex::kComments) out |= UREGEX_COMMENTS;
  if (flags & Regex::kLiteral) out |= UREGEX_LITERAL;
  if (flags & Regex::kUnicodeWordBoundaries) out |= UREGEX_UWORD;
  return out;
}

// A UTF-8 text prepared for matching: its UTF-16 form and the way back to byte offsets.
class Prepared {
 public:
  explicit Prepared(std::string_view text) : text_(text), utf16_(to_utf16(text)) {
    // In ASCII text byte and unit offsets are equal, so no map is built and offsets pass through
    // unchanged.
    if (!all_ascii(text)) offsets_.emplace(text);
  }
  const icu::UnicodeString& utf16() const { return utf16_; }
  std::size_t to_bytes(std::size_t unit) const { return offsets_ ? offsets_->to_bytes(unit) : unit; }
  std::size_t to_units(std::size_t byte) const {
    // The map clamps offsets past the end itself; without a map it has to be done here.
    return offsets_ ? offsets_->to_utf16(byte) : std::min(byte, text_.size());
  }

 private:
  // A view of the caller's text, as is the one inside offsets_, so a Prepared must not outlive
  // that text.
  std::string_view text_;
  icu::UnicodeString utf16_;
  std::optional<Utf16Offsets> offsets_;
};

void set_flag(bool* flag) {
  if (flag != nullptr) *flag = true;
}

}  // namespace

std::string_view RegexMatch::group(std::string_view text, std::size_t i) const {
  // An index beyond the last group reads like a group that took no part. `text` has to be the text
  // that was searched, since substr throws when the offset lies beyond its end.
  if (i >= bytes.size() || !bytes[i]) return {};
  return text.substr(bytes[i]->begin, bytes[i]->size());
}

std::optional<Regex> Regex::compile(std::string_view pattern, unsigned flags, RegexLimits limits,
                                    std::string* error) {
  if (pattern.size() > kIcuMaxBytes) {
    if (error != nullptr) *error = "pattern too long";
    return std::nullopt;
  }
  UParseError where{};
  UErrorCode status = U_ZERO_ERROR;
  // ICU returns an object the caller has to free. The shared_ptr takes it before the status is
  // looked at, so the failure path needs no delete.
  std::shared_ptr<const icu::RegexPattern> compiled(
      icu::RegexPattern::compile(to_utf16(pattern), icu_flags(flags), where, status));
  if (U_FAILURE(status) || compiled == nullptr) {
    if (error != nullptr) {
      *error = std::string(u_errorName(status)) + " at offset " + std::to_string(where.offset);
    }
    return std::nullopt;
  }
  return Regex(std::move(compiled), std::string(pattern), limits);
}

Regex Regex::fixed(std::string_view pattern, unsigned flags, RegexLimits limits) {
  std::string error;
  std::optional<Regex> r = compile(pattern, flags, limits, &error);
  if (!r) {
    // A string_view need not end in a zero byte, so the pattern is printed by its length.
    std::fprintf(stderr, "fixed regular expression does not compile (%s): %.*s\n", error.c_str(),
                 static_cast<int>(pattern.size()), pattern.data());
    std::abort();
  }
  return std::move(*r);
}

std::optional<Regex> Regex::outside(std::string_view pattern, unsigned flags, std::string* error) {
  // Counted in units, not bytes: 200 Chinese characters of three bytes each are 600 bytes but 200
  // units, and pass.
  if (utf16_length(pattern) > kOutsidePatternUnits) {
    if (error != nullptr) *error = "pattern longer than 256 UTF-16 units";
    return std::nullopt;
  }
  return compile(pattern, flags, kOutsideLimits, error);
}

// Limits are applied to each matcher rather than to the pattern, so nothing is compiled again.
Regex Regex::with_limits(RegexLimits limits) const { return Regex(compiled_, source_, limits); }

namespace {

// The matcher refers to both `pattern` and `text` without copying them, so both must stay alive
// and unchanged while it is in use. A limit of 0 is not passed on, which leaves ICU's default in
// force. Gives null when the matcher or a limit is refused.
std::unique_ptr<icu::RegexMatcher> make_matcher(const icu::RegexPattern& pattern,
                                                const icu::UnicodeString& text,
                                                const RegexLimits& limits) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
  if (U_FAILURE(status)) return nullptr;
  if (limits.time > 0) m->setTimeLimit(limits.time, status);
  if (limits.stack > 0) m->setStackLimit(limits.stack, status);
  if (U_FAILURE(status)) return nullptr;
  return m;
}

// Reads the match the matcher currently holds, so it must follow a successful find(). Finding the
// digit in "é1" gives units [1, 2) and bytes [2, 3), because "é" takes two bytes but one unit.
RegexMatch match_of(icu::RegexMatcher& m, const Prepared& prepared) {
  RegexMatch out;
  const int32_t groups = m.groupCount();
  out.bytes.reserve(static_cast<std::size_t>(groups) + 1);
  out.units.reserve(static_cast<std::size_t>(groups) + 1);
  for (int32_t g = 0; g <= groups; ++g) {
    // A fresh status for each group keeps one failure from blanking the groups after it.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t begin = m.start(g, status);
    const int32_t end = m.end(g, status);
    // ICU gives -1 for a group that took no part. An empty entry is still added, so that index i
    // remains group i.
    if (U_FAILURE(status) || begin < 0 || end < 0) {
      out.bytes.emplace_back();
      out.units.emplace_back();
      continue;
    }
    const TextRange units{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
    out.units.emplace_back(units);
    out.bytes.emplace_back(TextRange{prepared.to_bytes(units.begin), prepared.to_bytes(units.end)});
  }
  return out;
}

}  // namespace

bool Regex::matches(std::string_view text, bool* over_limit) const {
  if (text.size() > kIcuMaxBytes) {
    // A text too long for ICU counts as a tripped limit, so the caller can tell it from a plain
    // mismatch.
    set_flag(over_limit);
    return false;
  }
  const icu::UnicodeString utf16 = to_utf16(text);
  auto m = make_matcher(*compiled_, utf16, limits_);
  if (m == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool found = m->matches(status);
  if (U_FAILURE(status)) {
    set_flag(over_limit);
    return false;
  }
  return found;
}

bool Regex::contains(std::string_view text, bool* over_limit) const {
  return first(text, 0, over_limit).has_value();
}

std::optional<RegexMatch> Regex::first(std::string_view text, std::size_t from,
                                       bool* over_limit) const {
  if (text.size() > kIcuMaxBytes) {
    set_flag(over_limit);
    return std::nullopt;
  }
  // `from` equal to the size is let through, since a pattern such as "$" can still match at the
  // very end.
  if (from > text.size()) return std::nullopt;
  const Prepared prepared(text);
  auto m = make_matcher(*compiled_, prepared.utf16(), limits_);
  if (m == nullptr) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // The whole text is searched from an offset rather than cut at `from`, so "^" and look-behind
  // still take account of what comes before it.
  const bool found = m->find(static_cast<int64_t>(prepared.to_units(from)), status);
  if (U_FAILURE(status)) {
    set_flag(over_limit);
    return std::nullopt;
  }
  if (!found) return std::nullopt;
  return match_of(*m, prepared);
}

std::vector<RegexMatch> Regex::all(std::string_view text, bool* over_limit) const {
  std::vector<RegexMatch> out;
  if (text.size() > kIcuMaxBytes) {
    set_flag(over_limit);
    return out;
  }
  const Prepared prepared(text);
  auto m = make_matcher(*compiled_, prepared.utf16(), limits_);
  if (m == nullptr) return out;
  UErrorCode status = U_ZERO_ERROR;
  // find() returns false both when the matches run out and when a limit trips; the status after
  // the loop tells the two apart.
  while (m->find(status)) {
    out.push_back(match_of(*m, prepared));
  }
  if (U_FAILURE(status)) {
    set_flag(over_limit);
    // The caller gets all matches or none, not a list cut off partway.
    out.clear();
  }
  return out;
}

std::size_t Regex::count(std::string_view text, bool* over_limit) const {
  if (text.size() > kIcuMaxBytes) {
    set_flag(over_limit);
    return 0;
  }
  // The converted text is a temporary that lives until this call returns, which is as long as the
  // matcher needs it.
  return count_utf16(to_utf16(text), over_limit);
}

std::size_t Regex::count_utf16(const icu::UnicodeString& text, bool* over_limit) const {
  RegexRun run(*this, text);
  std::size_t n = 0;
  while (run.next()) ++n;
  // A partial count would look like a full one, so 0 is returned and the flag tells why.
  if (run.over_limit()) {
    set_flag(over_limit);
    return 0;
  }
  return n;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement,
                               std::size_t* count, bool* over_limit) const {
  // Cleared first, so that the early returns leave a count of 0.
  if (count != nullptr) *count = 0;
  if (text.size() > kIcuMaxBytes) {
    set_flag(over_limit);
    return std::string(text);
  }
  std::size_t n = 0;
  const icu::UnicodeString out =
      replace_all_utf16(to_utf16(text), to_utf16(replacement), &n, over_limit);
  if (count != nullptr) *count = n;
  // Without a replacement the original bytes go back, ill-formed ones included. After a
  // replacement those bytes come out as U+FFFD.
  if (n == 0) return std::string(text);
  return from_utf16(out);
}

icu::UnicodeString Regex::replace_all_utf16(const icu::UnicodeString& text,
                                      const icu::UnicodeString& replacement, std::size_t* count,
                                      bool* over_limit) const {
  if (count != nullptr) *count = 0;
  auto m = make_matcher(*compiled_, text, limits_);
  if (m == nullptr) return text;
  icu::UnicodeString out;
  std::size_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  while (m->find(status)) {
    // Appends the text since the previous match, then the expanded template. Replacing digits with
    // "#" in "a1b2c" builds "a#", then "a#b#", and appendTail adds the "c". A bad template returns
    // the text unchanged without setting `over_limit`.
    m->appendReplacement(out, replacement, status);
    if (U_FAILURE(status)) return text;  // a template naming a group the pattern lacks
    ++n;
  }
  if (U_FAILURE(status)) {
    set_flag(over_limit);
    return text;
  }
  if (n == 0) return text;
  m->appendTail(out);
  if (count != nullptr) *count = n;
  return out;
}

// The run does not keep the pattern alive: the Regex, or a copy sharing its pattern, must outlive
// it. If no matcher can be made, the run finds nothing and over_limit() stays false.
RegexRun::RegexRun(const Regex& regex, const icu::UnicodeString& text)
    : matcher_(make_matcher(*regex.compiled_, text, regex.limits_)),
      length_(static_cast<std::size_t>(text.length())) {}

// Defined here because the unique_ptr needs the complete RegexMatcher type, which the header
// merely declares.
RegexRun::~RegexRun() = default;

// Needs a non-null matcher that has just matched; next() and match_at() check both first.
std::optional<TextRange> RegexRun::current() {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t begin = matcher_->start(status);
  const int32_t end = matcher_->end(status);
  if (U_FAILURE(status) || begin < 0 || end < begin) return std::nullopt;
  return TextRange{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
}

std::optional<TextRange> RegexRun::next() {
  if (matcher_ == nullptr || over_limit_) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const bool found = matcher_->find(status);
  if (U_FAILURE(status)) {
    over_limit_ = true;
    return std::nullopt;
  }
  return found ? current() : std::nullopt;
}

std::optional<TextRange> RegexRun::match_at(std::size_t pos) {
  if (matcher_ == nullptr || over_limit_ || pos > length_) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // lookingAt() resets the matcher before trying, so a match_at() between two next() calls changes
  // where the search goes on. The match need not reach the end of the text.
  const bool found = matcher_->lookingAt(static_cast<int64_t>(pos), status);
  if (U_FAILURE(status)) {
    over_limit_ = true;
    return std::nullopt;
  }
  return found ? current() : std::nullopt;
}

bool RegexRun::hit_end() const { return matcher_ != nullptr && matcher_->hitEnd(); }

}  // namespace ovix::text
