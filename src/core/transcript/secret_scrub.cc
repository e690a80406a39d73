#include "core/transcript/secret_scrub.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/regex.h"
#include "base/text/utf16.h"
#include "base/utf8.h"

namespace mox::SecretScrub {
namespace {

using ovix::text::Regex;
using ovix::text::RegexLimits;
using ovix::text::RegexRun;
using ovix::text::TextRange;

// Where a pattern's matches may start, beyond ICU's own search.
enum class Starts { anywhere, jwt, connection };

struct Entry {
  Pattern pattern;
  bool ignores_case;
  std::vector<std::string_view> literals;  // every match contains one of them
  Starts starts;
  std::string_view first;  // the characters a match can begin with (lower case, if ignoring it)
};

// Counted repetitions are "X{n}X*" rather than "X{n,}": the same matches, but ICU matches the
// trailing star without a backtracking stack (see the header).
const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = {
      {{"aws-access-key", "AKIA[0-9A-Z]{16}"}, false, {"AKIA"}, Starts::anywhere, "A"},
      {{"github-token", "(?:ghp_|gho_|ghs_|ghr_|github_pat_)[A-Za-z0-9_]{16}[A-Za-z0-9_]*"},
       false, {"ghp_", "gho_", "ghs_", "ghr_", "github_pat_"}, Starts::anywhere, "g"},
      {{"gitlab-token", "glpat-[A-Za-z0-9_\\-]{20}[A-Za-z0-9_\\-]*"}, false, {"glpat-"},
       Starts::anywhere, "g"},
      {{"slack-token", "xox[baprs]-[A-Za-z0-9\\-]{10}[A-Za-z0-9\\-]*"}, false, {"xox"},
       Starts::anywhere, "x"},
      {{"stripe-live-key", "(?:sk_live_|rk_live_)[A-Za-z0-9]{16}[A-Za-z0-9]*"}, false,
       {"sk_live_", "rk_live_"}, Starts::anywhere, "sr"},
      {{"private-key-pem",
        "-----BEGIN (?:RSA |DSA |EC |OPENSSH |ENCRYPTED )?PRIVATE KEY-----[\\s\\S]*"},
       false, {"-----BEGIN "}, Starts::anywhere, "-"},
      {{"google-api-key", "AIza[0-9A-Za-z_\\-]{35}"}, false, {"AIza"}, Starts::anywhere, "A"},
      {{"jwt",
        "eyJ[A-Za-z0-9_\\-]{10}[A-Za-z0-9_\\-]*\\.eyJ[A-Za-z0-9_\\-]{10}[A-Za-z0-9_\\-]*"},
       false, {".eyJ"}, Starts::jwt, "e"},
      {{"generic-connection-string", "[a-z][a-z0-9+.\\-]*://[^\\s:/@]+:[^\\s@/]+@"}, false,
       {"://"}, Starts::connection, "abcdefghijklmnopqrstuvwxyz"},
      {{"aws-secret-key",
        "(?i)(?:aws_secret_access_key|aws_secret_key|secret_key)\\s*[=:]\\s*['\"]?"
        "[A-Za-z0-9/+=]{40}"},
       true, {"secret_key", "secret_access_key"}, Starts::anywhere, "as"},
      {{"s3-credential-json",
        "(?i)['\"]?secret_access_key['\"]?\\s*[=:]\\s*['\"]"
        "[A-Za-z0-9/+=_\\-]{32}[A-Za-z0-9/+=_\\-]*['\"]"},
       true, {"secret_access_key"}, Starts::anywhere, "'\"s"},
      {{"high-entropy-secret",
        "(?i)(?:password|secret|token|api_key|apikey|credentials|auth_token)\\s*[=:]\\s*"
        "['\"]?[A-Za-z0-9/+=_\\-]{20}[A-Za-z0-9/+=_\\-]*"},
       true, {"password", "secret", "token", "api_key", "apikey", "credentials"},
       Starts::anywhere, "pstac"},
      {{"hex-secret",
        "(?i)(?:password|secret|token|api_key|apikey|credentials)\\s*[=:]\\s*['\"]?"
        "[0-9a-f]{32}[0-9a-f]*"},
       true, {"password", "secret", "token", "api_key", "apikey", "credentials"},
       Starts::anywhere, "pstac"},
      {{"anthropic-key", "sk-ant-[A-Za-z0-9_\\-]{20}[A-Za-z0-9_\\-]*"}, false, {"sk-ant-"},
       Starts::anywhere, "s"},
      {{"openrouter-key", "sk-or-[A-Za-z0-9_\\-]{20}[A-Za-z0-9_\\-]*"}, false, {"sk-or-"},
       Starts::anywhere, "s"},
      {{"xai-key", "xai-[A-Za-z0-9]{40}[A-Za-z0-9]*"}, false, {"xai-"}, Starts::anywhere, "x"},
  };
  return table;
}

struct Compiled {
  const Entry* entry;
  Regex regex;
  icu::UnicodeString placeholder;
};

// Compiled once per process; the patterns are constants, so Regex::fixed cannot fail in a
// correct build (the tests compile the table).
const std::vector<Compiled>& compiled() {
  static const std::vector<Compiled> table = [] {
    std::vector<Compiled> out;
    for (const Entry& e : entries()) {
      out.push_back({&e, Regex::fixed(e.pattern.regex),
                     ovix::text::to_utf16(placeholder(e.pattern.label))});
    }
    return out;
  }();
  return table;
}

bool in_jwt_run(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         c == u'_' || c == u'-';
}

bool in_scheme(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' ||
         c == u'-';
}

// The jwt pattern's matches. A match starts with "eyJ" inside a run of its characters and
// must take the whole run up to a "." (the dot is outside the run's characters, so no shorter
// run can be followed by it). Every start in one run therefore meets the same dot: if the first
// "eyJ" of a run fails, every later one in the run fails too, and only that first one is tried.
std::vector<TextRange> jwt_matches(RegexRun& run, const icu::UnicodeString& text) {
  std::vector<TextRange> out;
  const auto n = static_cast<std::size_t>(text.length());
  std::size_t i = 0;
  while (i < n) {
    if (!in_jwt_run(text[static_cast<int32_t>(i)])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && in_jwt_run(text[static_cast<int32_t>(end)])) ++end;
    std::optional<std::size_t> start;
    for (std::size_t p = i; p + 3 <= end; ++p) {
      if (text[static_cast<int32_t>(p)] == u'e' && text[static_cast<int32_t>(p + 1)] == u'y' &&
          text[static_cast<int32_t>(p + 2)] == u'J') {
        start = p;
        break;
      }
    }
    if (start) {
      if (auto m = run.match_at(*start)) {
        out.push_back(*m);
        i = m->end;
        continue;
      }
      if (run.over_limit()) return {};
    }
    i = end;
  }
  return out;
}

// The connection-string pattern's matches. A match is a scheme run ending at "://", then a
// user part and a password part that depend only on what follows the "://". Every start in the
// scheme run before one "://" shares that tail, so only the earliest possible start (the first
// lower-case letter of the run) is tried.
std::vector<TextRange> connection_matches(RegexRun& run, const icu::UnicodeString& text) {
  std::vector<TextRange> out;
  static const icu::UnicodeString kSeparator(u"://");
  std::size_t from = 0;  // where ICU's search would stand: no match starts before it
  int32_t s = text.indexOf(kSeparator, 0);
  while (s >= 0) {
    const auto at = static_cast<std::size_t>(s);
    std::size_t begin = at;
    while (begin > from && in_scheme(text[static_cast<int32_t>(begin - 1)])) --begin;
    std::optional<std::size_t> start;
    for (std::size_t p = begin; p < at; ++p) {
      const char16_t c = text[static_cast<int32_t>(p)];
      if (c >= u'a' && c <= u'z') {
        start = p;
        break;
      }
    }
    int32_t next_from = s + 1;
    if (start) {
      if (auto m = run.match_at(*start)) {
        out.push_back(*m);
        from = m->end;
        next_from = static_cast<int32_t>(m->end);
      } else if (run.over_limit()) {
        return {};
      }
    }
    s = text.indexOf(kSeparator, next_from);
  }
  return out;
}

std::vector<TextRange> search_matches(RegexRun& run) {
  std::vector<TextRange> out;
  while (auto m = run.next()) out.push_back(*m);
  return out;
}

bool may_match(const Entry& e, std::string_view text, std::string_view folded) {
  const std::string_view where = e.ignores_case ? folded : text;
  return std::any_of(e.literals.begin(), e.literals.end(),
                     [&](std::string_view l) { return where.find(l) != std::string_view::npos; });
}

icu::UnicodeString spliced(const icu::UnicodeString& text, const std::vector<TextRange>& ranges,
                           const icu::UnicodeString& replacement) {
  icu::UnicodeString out;
  std::size_t at = 0;
  for (const TextRange& r : ranges) {
    out.append(text, static_cast<int32_t>(at), static_cast<int32_t>(r.begin - at));
    out.append(replacement);
    at = r.end;
  }
  out.append(text, static_cast<int32_t>(at), text.length() - static_cast<int32_t>(at));
  return out;
}

int32_t step_limit(std::size_t units, double scale) {
  // About ten engine steps per character plus a million: far above what a linear pass takes.
  const double limit = std::ceil(scale * (100.0 + static_cast<double>(units) / 1000.0));
  if (limit < 1) return 1;
  if (limit > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(limit);
}

}  // namespace

std::string placeholder(std::string_view label) {
  return "[redacted:" + std::string(label) + "]";
}

const std::vector<Pattern>& table() {
  static const std::vector<Pattern> patterns = [] {
    std::vector<Pattern> out;
    for (const Entry& e : entries()) out.push_back(e.pattern);
    return out;
  }();
  return patterns;
}

Scrubbed scrub_scaled(std::string_view input, double step_scale) {
  Scrubbed result;
  // Ill-formed bytes become U+FFFD as the UTF-16 conversion reads them, so the text the
  // literals are sought in is the text the patterns run over.
  result.text = ovix::utf8::is_valid(input) ? std::string(input)
                                            : ovix::text::from_utf16(ovix::text::to_utf16(input));
  std::optional<std::string> folded;
  std::optional<icu::UnicodeString> utf16;
  for (const Compiled& c : compiled()) {
    const Entry& e = *c.entry;
    if (e.ignores_case && !folded) folded = ovix::text::fold_case(result.text);
    if (!may_match(e, result.text, folded ? std::string_view(*folded) : std::string_view())) {
      continue;
    }
    if (!utf16) utf16 = ovix::text::to_utf16(result.text);
    const Regex limited = c.regex.with_limits(
        RegexLimits{step_limit(static_cast<std::size_t>(utf16->length()), step_scale), 0});
    RegexRun run(limited, *utf16);
    std::vector<TextRange> ranges;
    switch (e.starts) {
      case Starts::anywhere:
        ranges = search_matches(run);
        break;
      case Starts::jwt:
        ranges = jwt_matches(run, *utf16);
        break;
      case Starts::connection:
        ranges = connection_matches(run, *utf16);
        break;
    }
    if (run.over_limit()) {
      // The last guard: withhold everything that is left rather than risk a secret.
      *utf16 = c.placeholder;
      result.count += 1;
    } else if (!ranges.empty()) {
      *utf16 = spliced(*utf16, ranges, c.placeholder);
      result.count += static_cast<std::int64_t>(ranges.size());
    } else {
      continue;
    }
    result.text = ovix::text::from_utf16(*utf16);
    folded.reset();
  }
  return result;
}

Scrubbed scrub(std::string_view text) { return scrub_scaled(text, 1.0); }

std::size_t safeCut(std::string_view text) {
  std::size_t from = text.size() > kCutWindow ? text.size() - kCutWindow : 0;
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  // The window as UTF-16, with the byte offset at which each unit's scalar begins.
  icu::UnicodeString window;
  std::vector<std::size_t> offsets;
  ovix::text::for_each_scalar(text.substr(from), [&](char32_t c, std::size_t pos, std::size_t) {
    const int32_t before = window.length();
    window.append(static_cast<UChar32>(c));
    for (int32_t i = before; i < window.length(); ++i) offsets.push_back(from + pos);
  });
  static const icu::UnicodeString kSeparator(u"://");
  const auto units = static_cast<std::size_t>(window.length());
  // A bare word is no connection string's start until its "://" is there (and trying every
  // letter of a long word against that pattern would cost the square of its length).
  const int32_t lastSeparator = window.lastIndexOf(kSeparator);
  const std::vector<Compiled>& patterns = compiled();
  std::vector<std::unique_ptr<RegexRun>> runs(patterns.size());  // made when first needed
  for (std::size_t p = 0; p < units; ++p) {
    const char16_t c = window[static_cast<int32_t>(p)];
    if (c >= 0x80) continue;  // every pattern begins with an ASCII character
    const auto ascii = static_cast<char>(c);
    const char lower = ascii >= 'A' && ascii <= 'Z' ? static_cast<char>(ascii - 'A' + 'a') : ascii;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      const Entry& e = *patterns[i].entry;
      if (e.first.find(e.ignores_case ? lower : ascii) == std::string_view::npos) continue;
      if (e.starts == Starts::connection && lastSeparator < static_cast<int32_t>(p)) continue;
      if (!runs[i]) {
        runs[i] = std::make_unique<RegexRun>(
            patterns[i].regex.with_limits(RegexLimits{step_limit(units, 1.0), 0}), window);
      }
      RegexRun& run = *runs[i];
      if (run.match_at(p) || !(run.hit_end() || run.over_limit())) continue;
      return offsets[p];
    }
  }
  return text.size();
}

Scrubbed reference(std::string_view input) {
  Scrubbed result;
  icu::UnicodeString text = ovix::text::to_utf16(input);
  for (const Compiled& c : compiled()) {
    const std::size_t n = c.regex.count_utf16(text);
    if (n == 0) continue;
    result.count += static_cast<std::int64_t>(n);
    text = c.regex.replace_all_utf16(text, c.placeholder);
  }
  result.text = ovix::text::from_utf16(text);
  return result;
}

}  // namespace mox::SecretScrub
