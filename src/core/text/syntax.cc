#include "core/text/syntax.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// On x86-64 the scan has a second form for processors with AVX2 and BMI2, chosen when the
// processor has them: it classifies a window in half the instructions.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MOX_SYNTAX_AVX2 1
#include <immintrin.h>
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

// Long runs (a word, number or string that does not fit in one window, below) are measured
// sixteen bytes at a time: a mask of the bytes of a block that belong to the run and a count of
// trailing ones give its length without a branch per byte.
enum class Run { word, number };

#if defined(__SSE2__)
inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// ASCII digits, and ASCII letters, digits and underscores: 0xFF bytes where `v` has one.
// x + (0x80 - first) < -128 + count, signed, is first <= x < first + count unsigned.
inline __m128i digit_bytes(__m128i v) {
  return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                        _mm_set1_epi8(static_cast<char>(-128 + 10)));
}
inline __m128i word_bytes(__m128i v) {
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i alpha = _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                                       _mm_set1_epi8(static_cast<char>(-128 + 26)));
  return _mm_or_si128(_mm_or_si128(alpha, digit_bytes(v)), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
}
#endif

// The byte just past the run that begins at `i`.
inline std::size_t run_end(std::string_view code, std::size_t i, Run run) {
  const std::size_t n = code.size();
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const __m128i v = load16(code.data() + i);
    __m128i in = word_bytes(v);
    if (run == Run::number) in = _mm_or_si128(in, _mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
    const auto m = static_cast<std::uint32_t>(_mm_movemask_epi8(in));
    if (m != 0xFFFFu) return i + static_cast<std::size_t>(std::countr_zero(~m));
    i += 16;
  }
#endif
  const std::uint8_t in = run == Run::number ? kNumberChar : kWordChar;
  while (i < n && (class_of(code[i]) & in) != 0) ++i;
  return i;
}

// The first byte at or after `i` that is `a` or `b`, or the text's size.
inline std::size_t find_either(std::string_view code, std::size_t i, char a, char b) {
  const std::size_t n = code.size();
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const __m128i v = load16(code.data() + i);
    const auto m = static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b)))));
    if (m != 0) return i + static_cast<std::size_t>(std::countr_zero(m));
    i += 16;
  }
#endif
  while (i < n && code[i] != a && code[i] != b) ++i;
  return i;
}

// The byte just past the string whose opening quote `quote` is just before `i`: past the same
// quote, a backslash skipping the byte after it, or the text's end. Skipping a byte is skipping
// the unit after the backslash: a character of several bytes holds no ASCII byte, so no quote
// or backslash can hide in the rest of it.
inline std::size_t string_end(std::string_view code, std::size_t i, char quote) {
  const std::size_t n = code.size();
  while (true) {
    i = find_either(code, i, quote, '\\');
    if (i >= n) return n;
    if (code[i] == quote) return i + 1;
    i += 2;
  }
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

// The UTF-16 units of bytes [i, end), which begin at a scalar and end at the text's end or
// before an ASCII byte (so no scalar straddles `end`).
inline std::size_t units_of(std::string_view code, std::size_t i, std::size_t end) {
  std::size_t u = 0;
  while (i < end) {
#if defined(__SSE2__)
    while (i + 16 <= end && _mm_movemask_epi8(load16(code.data() + i)) == 0) {
      i += 16;
      u += 16;
    }
    if (i >= end) break;
#endif
    step(code, i, u);
  }
  return u;
}

// A window of 64 bytes of the text, classified: bit k of a mask stands for byte k. Classifying a
// whole window at once and finding each next rule start, run end and string end with a count of
// trailing zeros costs far less than a test or two per byte: each byte is looked at once, and
// branches are taken per token instead of per byte.
struct Window {
  std::uint64_t word = 0;     // ASCII letters, digits and underscores
  std::uint64_t special = 0;  // the three quotes, the backslash and the comment byte
  std::uint64_t high = 0;     // bytes of non-ASCII characters, and ill-formed bytes
  std::uint64_t dot = 0;      // full stops, which numbers run on over
  std::uint64_t digit = 0;    // ASCII digits, which start numbers
};

constexpr std::size_t kWindow = 64;

// Classifies with SSE2 (or byte by byte where there is none).
struct Baseline {
  template <char kComment>
  static Window classify(const char* p) {
    Window w;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
      const __m128i v = load16(p + 16 * k);
      __m128i special = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))),
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('`')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      if constexpr (kComment != 0) {
        special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8(kComment)));
      }
      const auto shift = 16 * k;
      w.word |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(word_bytes(v)))) << shift;
      w.special |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(special))) << shift;
      w.high |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(v))) << shift;
      w.dot |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))))) << shift;
      w.digit |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(digit_bytes(v)))) << shift;
    }
#else
    for (std::size_t k = 0; k < kWindow; ++k) {
      const char c = p[k];
      const std::uint64_t bit = std::uint64_t{1} << k;
      if ((class_of(c) & kWordChar) != 0) w.word |= bit;
      if (c == '"' || c == '\'' || c == '`' || c == '\\' || (kComment != 0 && c == kComment)) w.special |= bit;
      if (static_cast<unsigned char>(c) >= 0x80) w.high |= bit;
      if (c == '.') w.dot |= bit;
      if ((class_of(c) & kDigit) != 0) w.digit |= bit;
    }
#endif
    return w;
  }
};

#if defined(MOX_SYNTAX_AVX2)
// Classifies 32 bytes an instruction with two table lookups a byte: the high and the low half
// of a byte each pick a set of groups, and the byte is in a class when the sets meet. Groups 0-3
// are the word bytes ("0"-"9"; "A"-"O" and "a"-"o"; "P"-"Z" and "_"; "p"-"z"), groups 4-6 the
// special ones (the quote, apostrophe and comment byte; the backslash; the grave accent), group
// 7 the full stop. A non-ASCII byte's high half picks no group.
struct Avx2 {
  template <char kComment>
  static constexpr std::array<std::uint8_t, 16> low_groups() {
    std::array<std::uint8_t, 16> t{};
    for (unsigned l = 0; l < 16; ++l) {
      if (l <= 9) t[l] |= 1;
      if (l >= 1) t[l] |= 2;
      if (l <= 0xA || l == 0xF) t[l] |= 4;
      if (l <= 0xA) t[l] |= 8;
      if (l == ('"' & 0xF) || l == ('\'' & 0xF) || (kComment != 0 && l == (kComment & 0xF))) t[l] |= 0x10;
      if (l == ('\\' & 0xF)) t[l] |= 0x20;
      if (l == ('`' & 0xF)) t[l] |= 0x40;
      if (l == ('.' & 0xF)) t[l] |= 0x80;
    }
    return t;
  }
  static_assert(('"' >> 4) == 2 && ('\'' >> 4) == 2 && ('/' >> 4) == 2 && ('#' >> 4) == 2 &&
                ('\\' >> 4) == 5 && ('`' >> 4) == 6 && ('.' >> 4) == 2);

  template <char kComment>
  __attribute__((target("avx2"))) static Window classify(const char* p) {
    static constexpr std::array<std::uint8_t, 16> kLow = low_groups<kComment>();
    static constexpr std::array<std::uint8_t, 16> kHigh = {0, 0, 0x10 | 0x80, 1, 2, 4 | 0x20, 2 | 0x40, 8,
                                                           0, 0, 0,    0, 0, 0,        0,        0};
    const __m128i low128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLow.data()));
    const __m128i high128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHigh.data()));
    const __m256i low_table = _mm256_broadcastsi128_si256(low128);
    const __m256i high_table = _mm256_broadcastsi128_si256(high128);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    Window w;
    for (int k = 0; k < 2; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      const __m256i groups = _mm256_and_si256(
          _mm256_shuffle_epi8(low_table, _mm256_and_si256(v, nibble)),
          _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
      const __m256i word = _mm256_cmpgt_epi8(_mm256_and_si256(groups, nibble), zero);
      const __m256i special = _mm256_cmpgt_epi8(_mm256_and_si256(groups, _mm256_set1_epi8(0x70)), zero);
      const auto shift = 32 * k;
      w.word |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(word))) << shift;
      w.special |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(special))) << shift;
      w.high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v))) << shift;
      w.dot |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(groups))) << shift;
      w.digit |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                     _mm256_movemask_epi8(_mm256_slli_epi16(groups, 7)))) << shift;  // group 0
    }
    return w;
  }
};
#endif

enum class Comment { none, slashes, hash, shell_hash };

// A keyword table. A word of up to sixteen bytes is read as two numbers, its bytes in order and
// zeros past its end (no word holds a zero byte, so no two words read alike), and the table's
// multiplier is chosen when it is built so that no two of its words share a slot: a lookup is a
// multiplication and one comparison. Most words are no keyword, and a bit per (first byte,
// length) turns them away before that.
class KeywordTable {
 public:
  // Tries multipliers in turn; the sets here each find theirs within 15 tries (the tests build
  // them all).
  void build(const std::set<std::string>& words) {
    for (const std::string& w : words) lengths_[static_cast<unsigned char>(w[0]) & 0x7F] |= 1u << w.size();
    for (multiplier_ = 0x9E3779B97F4A7C15ull;; multiplier_ += 0x2545F4914F6CDD1Eull) {  // stays odd
      slots_.fill(Key{});
      bool apart = true;
      for (const std::string& w : words) {
        const Key k = key(w.data(), w.size());
        Key& s = slots_[slot(k)];
        if (s.lo != 0 || s.hi != 0) {
          apart = false;
          break;
        }
        s = k;
      }
      if (apart) return;
    }
  }

  // `p` holds `len` word bytes, and `avail` bytes can be read from it.
  bool contains(const char* p, std::size_t len, std::size_t avail) const {
    if (len > 16 || (lengths_[static_cast<unsigned char>(p[0]) & 0x7F] >> len & 1u) == 0) {
      return false;
    }
    const Key k = std::endian::native == std::endian::little && avail >= 16 ? key16(p, len)
                                                                            : key(p, len);
    const Key& s = slots_[slot(k)];
    return s.lo == k.lo && s.hi == k.hi;
  }

 private:
  struct Key {
    std::uint64_t lo = 0, hi = 0;
  };
  static constexpr std::size_t kSlots = 256;  // over five times the largest set

  static Key key(const char* p, std::size_t len) {
    char buf[16] = {};
    std::memcpy(buf, p, std::min<std::size_t>(len, 16));
    Key k;
    std::memcpy(&k.lo, buf, 8);
    std::memcpy(&k.hi, buf + 8, 8);
    return k;
  }
  // The same from sixteen readable bytes, the bytes past the word masked off (the masks keep the
  // first bytes in memory only on a little-endian machine).
  static Key key16(const char* p, std::size_t len) {
    Key k;
    std::memcpy(&k.lo, p, 8);
    if (len <= 8) {
      k.lo &= ~std::uint64_t{0} >> (64 - 8 * len);
    } else {
      std::memcpy(&k.hi, p + 8, 8);
      k.hi &= ~std::uint64_t{0} >> (128 - 8 * len);
    }
    return k;
  }
  std::size_t slot(const Key& k) const {
    return static_cast<std::size_t>(((k.lo ^ (k.hi * 0x100000001B3ull)) * multiplier_) >> 56);
  }

  std::array<Key, kSlots> slots_{};
  std::array<std::uint32_t, 128> lengths_{};
  std::uint64_t multiplier_ = 0;
};

// What the scan needs of a language.
struct Rules {
  KeywordTable keywords;
  Comment comment = Comment::none;
};

const std::array<Rules, 10>& rules() {
  static const std::array<Rules, 10> all = [] {
    std::array<Rules, 10> r;
    for (const auto& [lang, words] : keywords()) r[static_cast<std::size_t>(lang)].keywords.build(words);
    // These are also the languages whose capitalised words are type names (see scan).
    for (Lang l : {Lang::swift, Lang::rust, Lang::js, Lang::go}) {
      r[static_cast<std::size_t>(l)].comment = Comment::slashes;
    }
    for (Lang l : {Lang::python, Lang::toml, Lang::yaml}) {
      r[static_cast<std::size_t>(l)].comment = Comment::hash;
    }
    r[static_cast<std::size_t>(Lang::shell)].comment = Comment::shell_hash;
    return r;
  }();
  return all;
}

// Makes room in `out` for a window's tokens past `next`, keeping those before it; gives the new
// `next` and the end of the room. While the buffer's memory suffices it grows by a little, so a
// buffer reused for a text of about as many tokens takes no fresh memory and clears few slots.
struct Room {
  Token* next;
  Token* limit;
};
constexpr std::size_t kMostTokensPerWindow = 64;  // each begins at a byte of the window
[[gnu::noinline]] Room grow(std::vector<Token>& out, Token* next) {
  const std::size_t made = static_cast<std::size_t>(next - out.data());
  std::size_t size = made + 2 * kMostTokensPerWindow;
  if (size > out.capacity()) size = std::max(size, 2 * out.size());
  out.resize(size);
  return {out.data() + made, out.data() + out.size()};
}

// How many fewer UTF-16 units than bytes the characters beginning at the set bits of `high`
// take, the bits standing for the bytes from `at` on.
std::size_t shrink_of(std::string_view code, std::size_t at, std::uint64_t high) {
  std::size_t shrink = 0;
  while (high != 0) {
    const auto k = static_cast<std::size_t>(std::countr_zero(high));
    const std::size_t len = ovix::utf8::sequence_at(code, at + k);
    if (len <= 1) {
      high &= high - 1;  // an ill-formed byte: one byte, one unit
      continue;
    }
    shrink += len - 1 - (len == 4 ? 1 : 0);
    high = k + len >= kWindow ? 0 : high & (~std::uint64_t{0} << (k + len));
  }
  return shrink;
}

// The scan, one instance per kind of comment so that the comment byte is a constant, and per way
// of classifying.
template <Comment kComment, class Simd>
[[gnu::always_inline]] inline void scan(std::string_view code, const Rules& r, std::vector<Token>& out) {
  constexpr char kCommentByte =
      kComment == Comment::none ? 0 : kComment == Comment::slashes ? '/' : '#';
  // Tokens overwrite the buffer's old ones in place and go on past them; the buffer is cut to the
  // tokens made at the end, so a caller that reuses it pays for no fresh memory. Room for a
  // window's tokens is made before the window.
  Token* next = out.data();
  Token* limit = next + out.size();
  const auto emit = [&next](std::size_t begin, std::size_t end, Kind kind) {
    *next++ = Token{{begin, end}, kind};
  };
  const char* const text = code.data();
  const std::size_t n = code.size();
  // The scan reads the text a window at a time, the window beginning at byte `i`, whose UTF-16
  // unit is `base`. A window's byte x is unit base + x until a non-ASCII character, whose bytes
  // beyond its units then lower `base`.
  std::size_t i = 0;
  std::size_t base = 0;
  // The last window is read from a copy padded with zero bytes, which no rule starts at and
  // which end every run (and, past the window, let a keyword lookup read sixteen bytes).
  constexpr std::size_t kTail = kWindow + 16;
  alignas(32) char tail[kTail];
  // Capitalised words are type names in exactly the languages whose comments begin with "//".
  constexpr bool kTypes = kComment == Comment::slashes;
  while (i < n) {
    const std::size_t left = n - i;
    const char* p = text + i;
    std::size_t readable = left;  // bytes that can be read from p
    if (left < kWindow) {
      std::memset(tail, 0, kTail);
      std::memcpy(tail, p, left);
      p = tail;
      readable = kTail;
    }
    if (static_cast<std::size_t>(limit - next) < kMostTokensPerWindow) {
      const Room room = grow(out, next);
      next = room.next;
      limit = room.limit;
    }
    const Window w = Simd::template classify<kCommentByte>(p);
    // The bytes a rule may start at, taken lowest first: the first byte of each run of word bytes
    // (the byte before the window never is one: a window begins where a token or the last window
    // ended, or at a token), and every special and non-ASCII byte. Those inside a token just
    // taken are dropped with it; a word holds none, so going from word to word does not wait
    // for the word's end to be found.
    std::uint64_t todo = (w.word & ~(w.word << 1)) | w.special | w.high;
    const auto drop_below = [&todo](std::size_t end) {
      todo = end >= kWindow ? 0 : todo & (~std::uint64_t{0} << end);
    };
    // A run or string that reaches the window's end may go on past it: the scan starts the next
    // window with it instead, and only one longer than a whole window is measured on its own.
    const bool whole = left > kWindow;  // the text goes on past the window
    std::size_t advance = kWindow;       // where the next window begins
    while (todo != 0) {
      const auto e = static_cast<std::size_t>(std::countr_zero(todo));
      todo &= todo - 1;
      const char c = p[e];
      if ((w.word >> e & 1u) != 0) {
        // A word or number: the run from e of word bytes, and of full stops too for a number
        // (the bits shifted in past the window's end read as the run's end). A run begins after
        // a byte that is no word byte, so a digit here starts a number.
        // Whether it is a number is read from the masks, not from the byte: the byte's load
        // would hold up the search for the run's end, on which the next rule start waits.
        const bool number = (w.digit >> e & 1u) != 0;
        const std::uint64_t run = number ? w.word | w.dot : w.word;
        std::size_t end = e + static_cast<std::size_t>(std::countr_zero(~(run >> e)));
        if (end == kWindow && whole) [[unlikely]] {
          if (e != 0) {
            advance = e;
            break;
          }
          end = run_end(code, i + 1, number ? Run::number : Run::word) - i;
          advance = end;
          todo = 0;
        }
        const std::size_t len = end - e;
        if (number) {
          emit(base + e, base + end, Kind::number);
          // The runs after its full stops, which few numbers have: tested first, so that the
          // next rule start waits for the number's end only then.
          const std::uint64_t inner = end >= kWindow ? todo : todo & ((std::uint64_t{1} << end) - 1);
          if (inner != 0) [[unlikely]] {
#if defined(__GNUC__) || defined(__clang__)
            asm volatile("");  // keeps this a branch: a conditional move would wait for the end
#endif
            todo &= ~inner;
          }
        } else if (r.keywords.contains(p + e, len, readable - e)) {
          emit(base + e, base + end, Kind::keyword);
        } else if (kTypes && len >= 2 && c >= 'A' && c <= 'Z') {
          emit(base + e, base + end, Kind::type);
        }
      } else if (c == '"' || c == '\'' || c == '`') {
        // A quote: the string runs to the first quote of the same kind that no backslash skips,
        // found among the special bytes.
        std::size_t end = 0;
        std::uint64_t candidates = w.special >> e >> 1;
        for (std::size_t k = e + 1; candidates != 0;) {
          k += static_cast<std::size_t>(std::countr_zero(candidates));
          if (p[k] == c) {
            end = k + 1;
            break;
          }
          k += p[k] == '\\' ? 2 : 1;
          candidates = k < kWindow ? w.special >> k : 0;
        }
        std::size_t shrink = 0;
        if (end == 0) [[unlikely]] {
          if (!whole) {
            end = left;  // unterminated: to the end of the text
          } else if (e != 0) {
            advance = e;
            break;
          } else {
            end = string_end(code, i + 1, c) - i;
            shrink = (end - e) - units_of(code, i + e, i + end);
            advance = end;
          }
        }
        if (end <= kWindow) {
          // The non-ASCII bytes of the string: those from e, shifted so that the ones past its
          // end fall off the top.
          if (((w.high >> e) << (kWindow - (end - e))) != 0) {
            shrink = shrink_of(code, i + e, w.high >> e & (~std::uint64_t{0} >> (kWindow - (end - e))));
          }
        }
        emit(base + e, base + end - shrink, Kind::string);
        if (shrink != 0) base -= shrink;
        drop_below(end);
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        const std::size_t len = ovix::utf8::sequence_at(code, i + e);
        if (len > 1) {
          base -= len - 1 - (len == 4 ? 1 : 0);
          if (e + len > kWindow) {
            advance = e + len;
            break;
          }
          drop_below(e + len);
        }
      } else if (c == '\\') {
        // Outside a string, a backslash is an ordinary character.
      } else if (kComment != Comment::none && c == kCommentByte) {
        if (kComment == Comment::hash ||
            (kComment == Comment::slashes && i + e + 1 < n && text[i + e + 1] == '/') ||
            (kComment == Comment::shell_hash && (i + e == 0 || text[i + e - 1] == ' '))) {
          emit(base + e, base + e + units_of(code, i + e, n), Kind::comment);
          out.resize(static_cast<std::size_t>(next - out.data()));
          return;
        }
        // A lone "/", a "#" inside a shell word.
      }
    }
    i += advance;
    base += advance;
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
}

template <Comment kComment>
void scan_baseline(std::string_view code, const Rules& r, std::vector<Token>& out) {
  scan<kComment, Baseline>(code, r, out);
}

#if defined(MOX_SYNTAX_AVX2)
template <Comment kComment>
__attribute__((target("avx2,bmi,bmi2"))) void scan_avx2(std::string_view code, const Rules& r,
                                                        std::vector<Token>& out) {
  scan<kComment, Avx2>(code, r, out);
}

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                          __builtin_cpu_supports("bmi2");
  return has;
}
#endif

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
  const Rules& r = rules()[static_cast<std::size_t>(lang)];
#if defined(MOX_SYNTAX_AVX2)
  if (has_avx2()) {
    switch (r.comment) {
      case Comment::none: return scan_avx2<Comment::none>(code, r, out);
      case Comment::slashes: return scan_avx2<Comment::slashes>(code, r, out);
      case Comment::hash: return scan_avx2<Comment::hash>(code, r, out);
      case Comment::shell_hash: return scan_avx2<Comment::shell_hash>(code, r, out);
    }
  }
#endif
  tokensPortable(code, lang, out);
}

void tokensPortable(std::string_view code, Lang lang, std::vector<Token>& out) {
  if (lang == Lang::plain || code.empty()) {
    out.clear();
    return;
  }
  const Rules& r = rules()[static_cast<std::size_t>(lang)];
  switch (r.comment) {
    case Comment::none: return scan_baseline<Comment::none>(code, r, out);
    case Comment::slashes: return scan_baseline<Comment::slashes>(code, r, out);
    case Comment::hash: return scan_baseline<Comment::hash>(code, r, out);
    case Comment::shell_hash: return scan_baseline<Comment::shell_hash>(code, r, out);
  }
}

}  // namespace mox::Syntax
