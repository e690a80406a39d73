#include "core/text/secret_sniff.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <unicode/uchar.h>

#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/text/regex.h"
#include "base/text/utf16.h"

namespace mox::SecretSniff {
namespace {

using ovix::text::Regex;
using ovix::text::RegexLimits;
using ovix::text::RegexRun;
using ovix::text::TextRange;

// Shapes 1 to 10 begin with a literal. Each is tried only where one of its literals stands, with
// a bounded pattern that matches there exactly when the shape does: "X{n,}" matches where "X{n}"
// does, and the rest of a token's run, which the shape would go on to read, decides nothing.
// The JSON Web Token is the exception: its run must end in a "." and be followed by a second run
// and a "."; that tail is read by hand (JwtTail), once per run.
//
// Repetitions of white space are written "[\s]" rather than "\s", and none is possessive: ICU
// repeats a bracketed set without a backtracking stack, but pushes a state for every character
// of a repeated "\s" or possessive run, and a long run would overflow the stack.
struct Probe {
  std::vector<std::string_view> literals;
  std::string_view head;
  bool jwt = false;
};

const std::vector<Probe>& probes() {
  static const std::vector<Probe> table = {
      {{"sk-"}, R"(\bsk-[A-Za-z0-9_\-]{16})"},
      {{"ghp_", "gho_", "ghs_", "ghu_", "ghr_"}, R"(\bgh[pousr]_[A-Za-z0-9]{20})"},
      {{"github_pat_"}, R"(\bgithub_pat_[A-Za-z0-9_]{20})"},
      {{"glpat-"}, R"(\bglpat-[A-Za-z0-9_\-]{16})"},
      {{"xoxa-", "xoxb-", "xoxp-", "xoxr-", "xoxs-"}, R"(\bxox[abprs]-[A-Za-z0-9\-]{10})"},
      {{"AKIA", "ASIA"}, R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)"},
      {{"AIza"}, R"(\bAIza[A-Za-z0-9_\-]{20})"},
      {{"eyJ"}, R"(\beyJ[A-Za-z0-9_\-]{8})", true},
      {{"-----BEGIN "}, R"(-----BEGIN (?:[A-Z0-9]+ ){0,3}PRIVATE KEY(?: BLOCK)?-----)"},
      {{"Bearer"}, R"(\bBearer[\s]+[A-Za-z0-9._~+/\-]{12})"},
  };
  return table;
}

// Shape 11, read in linear time. Its name part can only be the whole run of name characters (what
// may follow a name, a quote, white space, ":" or "=", is not one), so the run and what follows
// it are checked once by the look-ahead, and the search for a secret word inside the run is one
// backwards walk; the shape as written rescans the rest of the run after every secret word in it.
constexpr std::string_view kAssignment =
    R"((?i)^[\s]*(?:export[\s]+)?["']?(?=[a-z0-9_.\-]*["']?[\s]*[:=]))"
    R"([a-z0-9_.\-]*(?:token|secret|passw(?:or)?d|pwd|api[_\-]?key|private[_\-]?key|)"
    R"(access[_\-]?key|credential|auth))";

struct Compiled {
  std::vector<Regex> heads;
  Regex assignment;
  Regex uuid;
  Regex file_extension;
  Regex date_or_time;
  Regex phone;
  Regex amount;
};

const Compiled& compiled() {
  static const Compiled c = [] {
    std::vector<Regex> heads;
    for (const Probe& p : probes()) heads.push_back(Regex::fixed(p.head));
    return Compiled{
        std::move(heads),
        Regex::fixed(kAssignment),
        Regex::fixed(
            "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"),
        Regex::fixed(R"(\.[A-Za-z][A-Za-z0-9]{1,4}$)"),
        Regex::fixed(R"(^[\d\-/.:]+(am|pm)?$)", Regex::kCaseInsensitive),
        // "{10,}" written as "{10}" and a star: the same matches, without a backtracking stack
        // that grows with the word.
        Regex::fixed(R"(^\+?[\d\-().]{10}[\d\-().]*$)"),
        Regex::fixed(R"(^[$€£]?[\d,]+(\.[\d]+)?[kKmM]?$)"),
    };
  }();
  return c;
}

// A step limit far above what a linear pass over `units` takes: about ten engine steps a unit
// and a million more (the limit counts in units of 10000 steps).
RegexLimits limits_for(std::size_t units) {
  const double steps = 100.0 + static_cast<double>(units) / 1000.0;
  const auto capped = std::min(steps, static_cast<double>(std::numeric_limits<int32_t>::max()));
  return RegexLimits{static_cast<int32_t>(std::ceil(capped)), 0};
}

bool in_token_run(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         c == u'_' || c == u'-';
}

// The end of the run of token characters that starts at or before `from`.
std::size_t run_end(const icu::UnicodeString& text, std::size_t from) {
  const auto n = static_cast<std::size_t>(text.length());
  while (from < n && in_token_run(text[static_cast<int32_t>(from)])) ++from;
  return from;
}

// The JSON Web Token's tail after a head matched at `start`: the run that the head began ends in
// a ".", followed by a run of at least 8 and a ".". Every start in one run meets the same end, so
// the answer is kept for the run and later starts in it cost nothing.
class JwtTail {
 public:
  explicit JwtTail(const icu::UnicodeString& text) : text_(text) {}

  bool holds(std::size_t start) {
    const std::size_t body = start + 3;
    if (body < run_end_) return answer_;
    run_end_ = run_end(text_, body);
    answer_ = false;
    const auto n = static_cast<std::size_t>(text_.length());
    if (run_end_ < n && text_[static_cast<int32_t>(run_end_)] == u'.') {
      const std::size_t second = run_end(text_, run_end_ + 1);
      answer_ = second - (run_end_ + 1) >= 8 && second < n &&
                text_[static_cast<int32_t>(second)] == u'.';
    }
    return answer_;
  }

 private:
  const icu::UnicodeString& text_;
  std::size_t run_end_ = 0;
  bool answer_ = false;
};

bool probe_matches(const Probe& probe, const Regex& head, const icu::UnicodeString& text) {
  RegexRun run(head.with_limits(limits_for(static_cast<std::size_t>(text.length()))), text);
  JwtTail tail(text);
  for (std::string_view literal : probe.literals) {
    const icu::UnicodeString needle = ovix::text::to_utf16(literal);
    for (int32_t at = text.indexOf(needle, 0); at >= 0; at = text.indexOf(needle, at + 1)) {
      const auto start = static_cast<std::size_t>(at);
      if (run.match_at(start) && (!probe.jwt || tail.holds(start))) return true;
      // A search the engine gave up on counts as a match: a doubt never shows a secret.
      if (run.over_limit()) return true;
    }
  }
  return false;
}

bool assignment_at_start(std::string_view text) {
  // The assignment's ":" or "=" is the first one in the text: nothing before it in a match can
  // be either. So the text after it never needs reading.
  const std::size_t stop = std::min(text.find(':'), text.find('='));
  if (stop == std::string_view::npos) return false;
  const std::string_view head = text.substr(0, stop + 1);
  bool over = false;
  const Regex& r = compiled().assignment;
  const bool found = r.with_limits(limits_for(head.size())).contains(head, &over);
  return found || over;
}

bool contains_any(std::string_view text, const std::vector<std::string_view>& literals) {
  for (std::string_view l : literals) {
    if (text.find(l) != std::string_view::npos) return true;
  }
  return false;
}

char32_t first_scalar(std::string_view character) {
  char32_t c = 0xFFFD;
  if (!character.empty()) ovix::text::scalar_at(character, 0, c);
  return c;
}

// Calls fn(c) with the first scalar of each character (grapheme cluster), in order, until fn
// returns false. A leading ASCII stretch is read by byte (its characters are its bytes, CR LF
// counting once with CR first); from the last ASCII byte before a non-ASCII one, which may begin
// a longer character, the grapheme walk takes over. A paste of 100 MB of ASCII is one loop.
template <typename Fn>
void each_first_scalar(std::string_view text, Fn&& fn) {
  std::size_t i = 0;
  for (; i < text.size() && static_cast<unsigned char>(text[i]) < 0x80; ++i) {
    if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80) break;
    if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') continue;
    if (!fn(static_cast<char32_t>(text[i]))) return;
  }
  if (i >= text.size()) return;
  if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') ++i;  // already counted with its CR
  ovix::text::for_each_grapheme(text.substr(i), [&](std::string_view ch) {
    return fn(first_scalar(ch));
  });
}

// The character properties the rules read, ASCII answered without a table lookup.
struct Kind {
  bool lower = false;
  bool upper = false;
  bool number = false;
  bool letter = false;
};

Kind kind_of(char32_t c) {
  if (c < 0x80) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    return {lower, upper, c >= '0' && c <= '9', lower || upper};
  }
  const auto u = static_cast<UChar32>(c);
  return {u_hasBinaryProperty(u, UCHAR_LOWERCASE) != 0, u_hasBinaryProperty(u, UCHAR_UPPERCASE) != 0,
          ovix::text::is_numeric(c), ovix::text::is_alphabetic(c)};
}

bool has_lower_ascii_run(std::string_view text, std::size_t length) {
  std::size_t run = 0;
  for (char c : text) {
    run = (c >= 'a' && c <= 'z') ? run + 1 : 0;
    if (run >= length) return true;
  }
  return false;
}

bool is_uuid(std::string_view token) {
  // A UUID is 36 ASCII characters; "$" also takes one final line end (at most 3 bytes).
  return token.size() <= 39 && compiled().uuid.contains(token);
}

bool starts_with_ascii_folded(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

constexpr std::string_view kChatTrim = "\"'()[]{}<>,.;:";

std::string_view trim_chat_word(std::string_view word) {
  const std::size_t b = word.find_first_not_of(kChatTrim);
  if (b == std::string_view::npos) return {};
  const std::size_t e = word.find_last_not_of(kChatTrim);
  return word.substr(b, e - b + 1);
}

// Lower case, else upper case, else number, else other: at least one number and three classes.
bool mixed_with_a_number(std::string_view word) {
  bool lower = false, upper = false, number = false, other = false;
  each_first_scalar(word, [&](char32_t c) {
    const Kind k = kind_of(c);
    if (k.lower) {
      lower = true;
    } else if (k.upper) {
      upper = true;
    } else if (k.number) {
      number = true;
    } else {
      other = true;
    }
    return !(lower && upper && number && other);
  });
  return number && (int(lower) + int(upper) + int(number) + int(other)) >= 3;
}

bool chat_word_secret(std::string_view raw) {
  const std::string_view word = trim_chat_word(raw);
  if (!ovix::text::has_graphemes(word, 10)) return false;
  for (std::string_view link : {"http://", "https://", "www."}) {
    if (starts_with_ascii_folded(word, link)) return false;
  }
  const bool has_at = word.find('@') != std::string_view::npos;
  if (has_at && word.find('.') != std::string_view::npos && word.front() != '@') return false;
  if (word.starts_with("/") || word.starts_with("~/") || word.starts_with("./")) return false;
  // The cheap test first; the patterns below only exclude.
  if (!mixed_with_a_number(word)) return false;
  const Compiled& c = compiled();
  if (word.find('!') == std::string_view::npos && c.file_extension.contains(word)) return false;
  if (c.date_or_time.contains(word)) return false;
  if (c.phone.contains(word)) return false;
  if (c.amount.contains(word)) return false;
  return true;
}

}  // namespace

const std::vector<std::string_view>& shapes() {
  static const std::vector<std::string_view> table = {
      R"(\bsk-[A-Za-z0-9_\-]{16,})",
      R"(\b(?:ghp|gho|ghs|ghu|ghr)_[A-Za-z0-9]{20,})",
      R"(\bgithub_pat_[A-Za-z0-9_]{20,})",
      R"(\bglpat-[A-Za-z0-9_\-]{16,})",
      R"(\bxox[abprs]-[A-Za-z0-9\-]{10,})",
      R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)",
      R"(\bAIza[A-Za-z0-9_\-]{20,})",
      R"(\beyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.)",
      R"(-----BEGIN (?:[A-Z0-9]+ ){0,3}PRIVATE KEY(?: BLOCK)?-----)",
      R"(\bBearer\s+[A-Za-z0-9._~+/\-]{12,})",
      R"((?i)^\s*(export\s+)?["']?[a-z0-9_.-]*(token|secret|passw(or)?d|pwd|api[_-]?key|)"
      R"(private[_-]?key|access[_-]?key|credential|auth)[a-z0-9_.-]*["']?\s*[:=])",
  };
  return table;
}

bool matchesShape(std::string_view text) {
  const Compiled& c = compiled();
  std::optional<icu::UnicodeString> utf16;
  for (std::size_t i = 0; i < probes().size(); ++i) {
    const Probe& p = probes()[i];
    // The literal is ASCII, and an ASCII byte is a scalar of its own even beside ill-formed
    // bytes, so a search of the bytes says whether the UTF-16 text holds it.
    if (!contains_any(text, p.literals)) continue;
    if (!utf16) utf16 = ovix::text::to_utf16(text);
    if (probe_matches(p, c.heads[i], *utf16)) return true;
  }
  return assignment_at_start(text);
}

bool randomLooking(std::string_view token) {
  if (!ovix::text::has_graphemes(token, 16)) return false;
  if (token.find(' ') != std::string_view::npos) return false;
  if (token.find('/') != std::string_view::npos) return false;  // and so "://"
  if (is_uuid(token)) return false;
  if (has_lower_ascii_run(token, 5)) return false;
  bool lower = false, upper = false, digit = false, other = false;
  std::size_t numbers = 0, letters = 0;
  each_first_scalar(token, [&](char32_t c) {
    const Kind k = kind_of(c);
    if (k.letter) ++letters;
    if (k.number) ++numbers;
    lower = lower || k.lower;
    upper = upper || k.upper;
    digit = digit || k.number;
    if (!k.letter && !k.number && c != '-' && c != '_' && c != '.') other = true;
    // Once every count is met, the rest of the token cannot change the answer.
    return !(numbers >= 3 && letters >= 3 && int(lower) + int(upper) + int(digit) + int(other) >= 3);
  });
  if (int(lower) + int(upper) + int(digit) + int(other) < 3) return false;
  return numbers >= 3 && letters >= 3;
}

bool looksSecret(std::string_view text) {
  const std::string_view t = ovix::text::trim(text, ovix::text::Trim::white_space);
  if (t.empty()) return false;
  return matchesShape(t) || randomLooking(t);
}

bool chatLooksSecret(std::string_view text) {
  if (looksSecret(text)) return true;
  bool found = false;
  std::size_t word_start = std::string_view::npos;
  auto close_word = [&](std::size_t end) {
    if (word_start != std::string_view::npos && !found) {
      found = chat_word_secret(text.substr(word_start, end - word_start));
    }
    word_start = std::string_view::npos;
  };
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t pos, std::size_t) {
    if (ovix::text::is_white_space_or_line_end(c)) {
      close_word(pos);
    } else if (word_start == std::string_view::npos) {
      word_start = pos;
    }
  });
  close_word(text.size());
  return found;
}

}  // namespace mox::SecretSniff
