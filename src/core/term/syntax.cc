#include "core/term/syntax.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/paths.h"
#include "base/text/case_map.h"
#include "base/utf8.h"

namespace mox::Syntax {
namespace {

constexpr std::array<std::string_view, 10> kRaw = {"swift", "rust", "js",   "python", "shell",
                                                   "json",  "toml", "yaml", "go",     "plain"};

// Byte classes of the scan.
enum : std::uint8_t { kLetter = 1, kDigit = 2, kUnderscore = 4, kDot = 8 };

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLetter;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kLetter;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t['_'] = kUnderscore;
  t['.'] = kDot;
  return t;
}
constexpr std::array<std::uint8_t, 256> kClass = make_classes();

constexpr std::uint8_t kWordChar = kLetter | kDigit | kUnderscore;
constexpr std::uint8_t kNumberChar = kWordChar | kDot;

std::uint8_t class_of(char c) { return kClass[static_cast<unsigned char>(c)]; }

// Runs are measured sixteen bytes at a time: a mask of the bytes of a block that belong to a run
// and a count of trailing ones give its length without a branch per byte (a branch per byte
// mispredicts at the end of every word, and words are most of a source text).
enum class Run { word, number, plain_ascii };

#if defined(__SSE2__)
inline std::uint32_t block_mask(const char* p, Run run, char comment) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i alpha = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                      _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  __m128i in = _mm_or_si128(_mm_or_si128(alpha, digit), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
  if (run == Run::number) in = _mm_or_si128(in, _mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
  if (run == Run::plain_ascii) {
    // Bytes no rule starts at: ASCII that is not a word character, a quote or the comment's
    // first byte.
    __m128i starts = _mm_or_si128(in, _mm_cmplt_epi8(v, _mm_setzero_si128()));
    starts = _mm_or_si128(starts, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    starts = _mm_or_si128(starts, _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
    starts = _mm_or_si128(starts, _mm_cmpeq_epi8(v, _mm_set1_epi8('`')));
    if (comment != 0) starts = _mm_or_si128(starts, _mm_cmpeq_epi8(v, _mm_set1_epi8(comment)));
    return ~static_cast<std::uint32_t>(_mm_movemask_epi8(starts)) & 0xFFFFu;
  }
  return static_cast<std::uint32_t>(_mm_movemask_epi8(in));
}
#endif

// The byte just past the run that begins at `i`.
inline std::size_t run_end(std::string_view code, std::size_t i, Run run, char comment) {
  const std::size_t n = code.size();
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const std::uint32_t m = block_mask(code.data() + i, run, comment);
    if (m != 0xFFFFu) return i + static_cast<std::size_t>(__builtin_ctz(~m));
    i += 16;
  }
#endif
  for (; i < n; ++i) {
    const char c = code[i];
    const std::uint8_t k = class_of(c);
    bool in = false;
    switch (run) {
      case Run::word: in = (k & kWordChar) != 0; break;
      case Run::number: in = (k & kNumberChar) != 0; break;
      case Run::plain_ascii:
        in = static_cast<unsigned char>(c) < 0x80 && (k & kWordChar) == 0 && c != '"' &&
             c != '\'' && c != '`' && (comment == 0 || c != comment);
        break;
    }
    if (!in) break;
  }
  return i;
}

enum class Comment { none, slashes, hash, shell_hash };

// A keyword table: open addressing over the words' first sixteen bytes (no keyword is longer),
// so a lookup is a hash and, for most words, one comparison.
class KeywordTable {
 public:
  void add(std::string_view w) {
    const Key k = key(w.data(), w.size());
    std::size_t slot = hash(k);
    while (slots_[slot].len != 0) slot = (slot + 1) % kSlots;
    slots_[slot] = k;
    lengths_[static_cast<unsigned char>(w[0]) & 0x7F] |= 1u << w.size();
  }

  bool contains(const char* p, std::size_t len, std::size_t avail) const {
    // Most words are no keyword: a bit per (first byte, length) turns them away before hashing.
    if (len > 16 || (lengths_[static_cast<unsigned char>(p[0]) & 0x7F] >> len & 1u) == 0) {
      return false;
    }
    const Key k = std::endian::native == std::endian::little && avail >= 16 ? key16(p, len)
                                                                            : key(p, len);
    for (std::size_t slot = hash(k);; slot = (slot + 1) % kSlots) {
      const Key& s = slots_[slot];
      if (s.len == 0) return false;
      if (s.len == k.len && s.lo == k.lo && s.hi == k.hi) return true;
    }
  }

 private:
  struct Key {
    std::uint64_t lo = 0, hi = 0;
    std::size_t len = 0;
  };
  static constexpr std::size_t kSlots = 128;  // over twice the largest set

  static Key key(const char* p, std::size_t len) {
    char buf[16] = {};
    std::memcpy(buf, p, std::min<std::size_t>(len, 16));
    Key k;
    std::memcpy(&k.lo, buf, 8);
    std::memcpy(&k.hi, buf + 8, 8);
    k.len = len;
    return k;
  }
  // The same from sixteen readable bytes, the bytes past the word masked off (the masks keep the
  // first bytes in memory only on a little-endian machine).
  static Key key16(const char* p, std::size_t len) {
    Key k;
    std::memcpy(&k.lo, p, 8);
    std::memcpy(&k.hi, p + 8, 8);
    const auto keep = [](std::size_t bytes) -> std::uint64_t {
      return bytes >= 8 ? ~std::uint64_t{0} : bytes == 0 ? 0 : (~std::uint64_t{0} >> (64 - 8 * bytes));
    };
    k.lo &= keep(len);
    k.hi &= keep(len > 8 ? len - 8 : 0);
    k.len = len;
    return k;
  }
  static std::size_t hash(const Key& k) {
    return static_cast<std::size_t>(((k.lo ^ (k.hi * 31) ^ k.len) * 0x9E3779B97F4A7C15ull) >> 57);
  }

  std::array<Key, kSlots> slots_{};
  std::array<std::uint32_t, 128> lengths_{};
};

// What the scan needs of a language.
struct Rules {
  KeywordTable keywords;
  Comment comment = Comment::none;
  bool types = false;
  char commentByte() const { return comment == Comment::slashes ? '/' : comment == Comment::none ? 0 : '#'; }
};

const std::array<Rules, 10>& rules() {
  static const std::array<Rules, 10> all = [] {
    std::array<Rules, 10> r;
    for (const auto& [lang, words] : keywords()) {
      for (const std::string& w : words) r[static_cast<std::size_t>(lang)].keywords.add(w);
    }
    for (Lang l : {Lang::swift, Lang::rust, Lang::js, Lang::go}) {
      r[static_cast<std::size_t>(l)].comment = Comment::slashes;
      r[static_cast<std::size_t>(l)].types = true;
    }
    for (Lang l : {Lang::python, Lang::toml, Lang::yaml}) {
      r[static_cast<std::size_t>(l)].comment = Comment::hash;
    }
    r[static_cast<std::size_t>(Lang::shell)].comment = Comment::shell_hash;
    return r;
  }();
  return all;
}

// Moves past one scalar of `code` at byte `i`, counting its UTF-16 units into `u`. An
// ill-formed byte is one U+FFFD: one byte, one unit.
inline void step(std::string_view code, std::size_t& i, std::size_t& u) {
  const auto b = static_cast<unsigned char>(code[i]);
  if (b < 0x80) {
    ++i;
    ++u;
    return;
  }
  const std::size_t len = ovix::utf8::sequence_at(code, i);
  if (len == 0) {
    ++i;
    ++u;
  } else {
    i += len;
    u += len == 4 ? 2 : 1;
  }
}

}  // namespace

std::string_view rawValue(Lang lang) { return kRaw[static_cast<std::size_t>(lang)]; }

std::optional<Lang> langFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kRaw.size(); ++i) {
    if (kRaw[i] == raw) return static_cast<Lang>(i);
  }
  return std::nullopt;
}

const std::map<Lang, std::set<std::string>>& keywords() {
  static const std::map<Lang, std::set<std::string>> table = {
      {Lang::swift,
       {"func", "let", "var", "if", "else", "guard", "return", "for", "in", "while", "switch",
        "case", "default", "struct", "class", "enum", "protocol", "extension", "import", "private",
        "public", "static", "final", "self", "Self", "true", "false", "nil", "try", "throws",
        "async", "await", "init", "where", "some", "weak", "override", "fileprivate", "internal",
        "mutating", "inout", "defer", "break", "continue", "is", "as"}},
      {Lang::rust,
       {"fn", "let", "mut", "if", "else", "match", "return", "for", "in", "while", "loop",
        "struct", "enum", "impl", "trait", "use", "mod", "pub", "crate", "self", "Self", "super",
        "true", "false", "const", "static", "where", "async", "await", "move", "ref", "dyn", "as",
        "type", "unsafe", "break", "continue"}},
      {Lang::js,
       {"function", "const", "let", "var", "if", "else", "return", "for", "of", "in", "while",
        "switch", "case", "default", "class", "extends", "import", "export", "from", "new", "this",
        "true", "false", "null", "undefined", "async", "await", "try", "catch", "throw", "typeof",
        "interface", "type"}},
      {Lang::python,
       {"def", "class", "if", "elif", "else", "return", "for", "in", "while", "import", "from",
        "as", "with", "try", "except", "raise", "True", "False", "None", "and", "or", "not",
        "lambda", "yield", "pass", "self"}},
      {Lang::shell,
       {"if", "then", "else", "fi", "for", "do", "done", "while", "case", "esac", "function",
        "export", "local", "return", "in", "echo", "cd", "set"}},
      {Lang::go,
       {"func", "package", "import", "var", "const", "type", "struct", "interface", "if", "else",
        "for", "range", "return", "go", "defer", "switch", "case", "default", "map", "chan", "nil",
        "true", "false"}},
      {Lang::json, {"true", "false", "null"}},
      {Lang::toml, {"true", "false"}},
      {Lang::yaml, {"true", "false", "null"}},
  };
  return table;
}

Lang lang(std::string_view fence) {
  const std::string l = ovix::text::to_lower(fence);
  struct Entry {
    std::string_view label;
    Lang lang;
  };
  static constexpr Entry kLabels[] = {
      {"swift", Lang::swift},     {"rust", Lang::rust},   {"rs", Lang::rust},
      {"js", Lang::js},           {"javascript", Lang::js}, {"ts", Lang::js},
      {"typescript", Lang::js},   {"jsx", Lang::js},      {"tsx", Lang::js},
      {"mjs", Lang::js},          {"py", Lang::python},   {"python", Lang::python},
      {"sh", Lang::shell},        {"bash", Lang::shell},  {"zsh", Lang::shell},
      {"shell", Lang::shell},     {"console", Lang::shell}, {"json", Lang::json},
      {"jsonl", Lang::json},      {"toml", Lang::toml},   {"yaml", Lang::yaml},
      {"yml", Lang::yaml},        {"go", Lang::go},
  };
  for (const Entry& e : kLabels) {
    if (e.label == l) return e.lang;
  }
  return Lang::plain;
}

Lang langOfPath(std::string_view path) {
  const std::string_view name = ovix::paths::last_component(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return Lang::plain;
  return lang(name.substr(dot + 1));
}

std::vector<Token> tokens(std::string_view code, Lang lang) {
  std::vector<Token> out;
  tokens(code, lang, out);
  return out;
}

void tokens(std::string_view code, Lang lang, std::vector<Token>& out) {
  if (lang == Lang::plain || code.empty()) {
    out.clear();
    return;
  }
  // Tokens overwrite the buffer's old ones in place and are appended past them; the buffer is
  // cut to the tokens made at the end. Overwriting is a plain store, where appending is a call.
  std::size_t count = 0;
  const auto emit = [&out, &count](std::size_t begin, std::size_t end, Kind kind) {
    if (count < out.size()) {
      out[count] = Token{{begin, end}, kind};
    } else {
      out.push_back(Token{{begin, end}, kind});
    }
    ++count;
  };
  const Rules& r = rules()[static_cast<std::size_t>(lang)];
  const char commentByte = r.commentByte();
  const std::size_t n = code.size();
  std::size_t i = 0;  // byte
  std::size_t u = 0;  // UTF-16 unit of byte i
  const auto plain = [commentByte](char c) {
    return static_cast<unsigned char>(c) < 0x80 && (class_of(c) & kWordChar) == 0 && c != '"' &&
           c != '\'' && c != '`' && c != commentByte;
  };
  while (i < n) {
    const char c = code[i];
    const std::uint8_t k = class_of(c);
    if ((k & kWordChar) != 0) {
      const bool after_word = i > 0 && (class_of(code[i - 1]) & kWordChar) != 0;
      if (k == kDigit && !after_word) {
        const std::size_t end = run_end(code, i + 1, Run::number, 0);
        emit(u, u + (end - i), Kind::number);
        u += end - i;
        i = end;
        continue;
      }
      const std::size_t end = run_end(code, i + 1, Run::word, 0);
      const std::size_t len = end - i;
      if (r.keywords.contains(code.data() + i, len, n - i)) {
        emit(u, u + len, Kind::keyword);
      } else if (r.types && len >= 2 && c >= 'A' && c <= 'Z') {
        emit(u, u + len, Kind::type);
      }
      u += len;
      i = end;
      continue;
    }
    const bool comment =
        (r.comment == Comment::slashes && c == '/' && i + 1 < n && code[i + 1] == '/') ||
        (r.comment == Comment::hash && c == '#') ||
        (r.comment == Comment::shell_hash && c == '#' && (i == 0 || code[i - 1] == ' '));
    if (comment) {
      const std::size_t begin = u;
      while (i < n) step(code, i, u);
      emit(begin, u, Kind::comment);
      break;
    }
    if (c == '"' || c == '\'' || c == '`') {
      const std::size_t begin = u;
      ++i;
      ++u;
      while (i < n) {
        const char d = code[i];
        if (d == c) {
          ++i;
          ++u;
          break;
        }
        if (d == '\\') {
          ++i;
          ++u;
          if (i >= n) break;
        }
        step(code, i, u);
      }
      emit(begin, u, Kind::string);
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      step(code, i, u);
      continue;
    }
    // ASCII that starts nothing (spaces, operators, brackets), usually one byte before the next
    // word: the block scan only for longer runs.
    std::size_t end = i + 1;
    if (end < n && plain(code[end])) end = run_end(code, end + 1, Run::plain_ascii, commentByte);
    u += end - i;
    i = end;
  }
  out.resize(count);
}

}  // namespace mox::Syntax
