#include "rude/term_tokens.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovix {
namespace {

constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;
constexpr unsigned char kEsc = 0x1B;

// Bit i is set when byte i of the 16 at p is one of `set`'s, byte by byte: for machines without
// the vector instructions.
template <class Set>
[[maybe_unused]] std::uint32_t in16_bytewise(const Set& set, const char* p) {
  std::uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) mask |= std::uint32_t{set.is(p[i])} << i;
  return mask;
}

// Up to four bytes that stop a scan, looked for 16 bytes at a time: between two sequences there
// is nothing to do but find the next stop, and runs of text between sequences are often short,
// so the search steps by 16 and the caller walks the bits it finds set.
template <int kCount>
class Stops {
 public:
  // Every stop is a byte asked for: nothing found needs a second look.
  static constexpr bool kExact = true;

  explicit Stops(const std::array<char, 4>& bytes) : bytes_(bytes) {
#if defined(__SSE2__)
    for (int k = 0; k < kCount; ++k) want_[k] = _mm_set1_epi8(bytes[static_cast<std::size_t>(k)]);
#endif
  }
  // Bit i is set when byte i of the 16 at p is a stop.
  [[gnu::always_inline]] std::uint32_t in16(const char* p) const {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_cmpeq_epi8(v, want_[0]);
    for (int k = 1; k < kCount; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, want_[k]));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
#else
    return in16_bytewise(*this, p);
#endif
  }
  [[gnu::always_inline]] bool is(char c) const {
    for (int k = 0; k < kCount; ++k) {
      if (c == bytes_[static_cast<std::size_t>(k)]) return true;
    }
    return false;
  }

 private:
  std::array<char, 4> bytes_;
#if defined(__SSE2__)
  __m128i want_[kCount];
#endif
};

// Every C0 control, ESC among them, looked for 16 bytes at a time: for a set of ground controls
// too large to look for byte by byte. Whether a control found is one asked for is told after.
class ControlStops {
 public:
  static constexpr bool kExact = false;

  [[gnu::always_inline]] std::uint32_t in16(const char* p) const {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte is below 0x20 when the smaller of it and 0x1F is itself.
    const __m128i hits = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
#else
    return in16_bytewise(*this, p);
#endif
  }
  [[gnu::always_inline]] bool is(char c) const { return static_cast<unsigned char>(c) < 0x20; }
};

// Offset of the first byte that ends a string (BEL, ESC, CAN or SUB) in the n bytes at p, or n.
std::size_t find_string_end(const char* p, std::size_t n) {
  const Stops<4> stops({kBel, kEsc, kCan, kSub});
  std::size_t i = 0;
  for (; n - i >= 16; i += 16) {
    if (const std::uint32_t mask = stops.in16(p + i)) return i + std::countr_zero(mask);
  }
  for (; i < n; ++i) {
    if (stops.is(p[i])) return i;
  }
  return n;
}

bool cancels(unsigned char c) { return c == kCan || c == kSub; }

// With sequences not asked for: the bytes after an ESC that make a CSI, or an escape sequence
// that opens no string, whose further bytes can then be read as ground bytes.
constexpr std::array<bool, 256> kOpensPlainSequence = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c <= 0x7E; ++c) table[static_cast<std::size_t>(c)] = true;
  for (const char c : {']', 'P', 'X', '^', '_'}) table[static_cast<unsigned char>(c)] = false;
  return table;
}();

}  // namespace

TermTokenizer::TermTokenizer(TermTokenizerOptions options) : options_(options) {
  skips_csis_ = options_.sequences && (~options_.csi_finals | ~options_.csi_marked_finals) != 0;
  options_.ground_controls &= ~(std::uint32_t{1} << kEsc);
  for (unsigned c = 0; c < 0x20; ++c) {
    if ((options_.ground_controls >> c & 1) == 0) continue;
    if (ground_stop_count_ < static_cast<int>(ground_stops_.size())) {
      ground_stops_[static_cast<std::size_t>(ground_stop_count_)] = static_cast<char>(c);
    }
    ++ground_stop_count_;
  }
}

TermTokenizer TermTokenizer::clone(const TermTokenizerOptions& options) const {
  TermTokenizerOptions same_reading = options;
  same_reading.sequences = options_.sequences;
  TermTokenizer copy(same_reading);
  copy.state_ = state_;
  copy.seq_ = seq_;
  copy.ctl_ = ctl_;
  copy.restart_pending_ = restart_pending_;
  copy.restart_at_ = restart_at_;
  // Nothing of the last read: the copy's first read follows it in the stream.
  copy.read_offset_ = fed();
  copy.read_done_ = true;
  copy.param_ = param_;
  copy.param_digits_ = param_digits_;
  copy.params_begun_ = params_begun_;
  copy.header_begun_ = header_begun_;
  copy.data_begin_ = data_begin_;
  copy.esc_at_ = esc_at_;
  if (kept_) {
    copy.kept_.reset(new char[kStringKept]);
    std::memcpy(copy.kept_.get(), kept_.get(), kept_size_);
  }
  copy.kept_size_ = kept_size_;
  copy.kept_from_earlier_ = kept_from_earlier_;
  // A string's data seen last pointed into a read the copy does not have.
  copy.seq_.data = {};
  return copy;
}

void TermTokenizer::feed(std::string_view bytes) {
  read_offset_ += size_;
  bytes_ = bytes.data();
  size_ = bytes.size();
  pos_ = 0;
  read_done_ = false;
}

const TermToken* TermTokenizer::next() {
  if (restart_pending_) {
    restart_pending_ = false;
    begin_sequence(restart_at_);
  }
  // The states in turn, the common ones first, rather than by a table of jumps, which output
  // that changes state every few bytes would keep sending the wrong way.
  while (pos_ < size_) {
    const TermToken* token = nullptr;
    if (state_ == State::ground) {
      token = options_.sequences ? scan_ground_with<true>() : scan_ground_with<false>();
    } else if (state_ == State::csi) {
      token = scan_csi();
    } else if (state_ == State::string) {
      token = scan_string();
    } else if (state_ == State::escape) {
      token = take_escape(static_cast<unsigned char>(bytes_[pos_]));
    } else if (state_ == State::string_escape) {
      token = take_string_escape(static_cast<unsigned char>(bytes_[pos_]));
    } else if (state_ == State::dcs_header) {
      token = scan_dcs_header();
    } else {
      token = take_escape_intermediate(static_cast<unsigned char>(bytes_[pos_]));
    }
    if (token) return token;
  }
  if (!read_done_) {
    read_done_ = true;
    if (state_ == State::string || state_ == State::string_escape) keep_string_bytes();
  }
  return nullptr;
}

template <bool kSequences>
const TermToken* TermTokenizer::scan_ground_with() {
  const std::array<char, 4> stops = {static_cast<char>(kEsc), ground_stops_[0], ground_stops_[1],
                                     ground_stops_[2]};
  switch (ground_stop_count_) {
    case 0: return scan_ground<Stops<1>, kSequences>(Stops<1>(stops));
    case 1: return scan_ground<Stops<2>, kSequences>(Stops<2>(stops));
    case 2: return scan_ground<Stops<3>, kSequences>(Stops<3>(stops));
    case 3: return scan_ground<Stops<4>, kSequences>(Stops<4>(stops));
    default: return scan_ground<ControlStops, kSequences>(ControlStops());
  }
}

template <class StopSet, bool kSequences>
const TermToken* TermTokenizer::scan_ground(const StopSet& stops) {
  const char* const base = bytes_;
  const char* const end = base + size_;
  // A stop at q: nullptr and true to read on, or what to return and false.
  const auto at_stop = [&](const char* q, const TermToken*& token) {
    const auto c = static_cast<unsigned char>(*q);
    // A control that was not asked for is ground like any other byte.
    if (!StopSet::kExact && c != kEsc && (options_.ground_controls >> c & 1) == 0) return true;
    // Read on as ground: the next byte is no stop, so the walk of its 16 stays right.
    if (!kSequences && c == kEsc && end - q >= 2 &&
        kOpensPlainSequence[static_cast<unsigned char>(q[1])]) {
      return true;
    }
    // A CSI that is not reported, read through at once: it holds no stop, so the walk of the
    // 16 bytes it began in goes on past it.
    const bool csi = kSequences && c == kEsc && end - q >= 2 && q[1] == '[';
    if (csi && skip_csi(q + 2) != nullptr) return true;
    const std::uint64_t at = read_offset_ + static_cast<std::uint64_t>(q - base);
    pos_ = static_cast<std::size_t>(q - base) + 1;
    if (c != kEsc) {
      token = control(c, false, at);
      return false;
    }
    begin_sequence(at);
    state_ = State::escape;
    // Most sequences are CSIs: read on into this one without going round the dispatch.
    token = csi ? take_escape('[') : nullptr;
    return false;
  };
  const TermToken* token = nullptr;
  const char* p = base + pos_;
  // Sequences back to back: the next one is right there.
  if (stops.is(*p) && !at_stop(p, token)) return token;
  for (; end - p >= 16; p += 16) {
    for (std::uint32_t mask = stops.in16(p); mask != 0; mask &= mask - 1) {
      if (!at_stop(p + std::countr_zero(mask), token)) return token;
    }
  }
  for (; p < end; ++p) {
    if (stops.is(*p) && !at_stop(p, token)) return token;
  }
  pos_ = size_;
  return nullptr;
}

inline void TermTokenizer::end_param() {
  if (seq_.param_count < TermToken::kMaxParams) {
    seq_.params[seq_.param_count++] = param_digits_ ? param_ : TermToken::kDefault;
  }
  param_ = 0;
  param_digits_ = false;
}

[[gnu::always_inline]] inline void TermTokenizer::header_byte(unsigned char c) {
  const bool first = !header_begun_;
  header_begun_ = true;
  if (c <= 0x2F) {
    if (seq_.intermediate_count < seq_.intermediates.size()) {
      seq_.intermediates[seq_.intermediate_count] = static_cast<char>(c);
    }
    if (seq_.intermediate_count < 0xFF) ++seq_.intermediate_count;
    return;
  }
  if (seq_.intermediate_count > 0) {
    seq_.ignored = true;
    return;
  }
  if (c <= '9') {
    param_ = std::min<std::uint32_t>(param_ * 10 + (c - '0'), TermToken::kParamMax);
    param_digits_ = true;
    params_begun_ = true;
  } else if (c <= ';') {
    if (c == ':') seq_.subparams = true;
    params_begun_ = true;
    end_param();
  } else if (first) {
    seq_.marker = static_cast<char>(c);
  } else {
    seq_.ignored = true;
  }
}

const TermToken* TermTokenizer::take_escape(unsigned char c) {
  // Tested in turn rather than by a table of jumps: CSI first, then OSC, as output has them.
  if (c >= 0x30 && c <= 0x7E) {
    ++pos_;
    if (c == '[') {
      seq_.kind = TokenKind::csi;
      if (!options_.sequences) {
        state_ = State::ground;
        return nullptr;
      }
      state_ = State::csi;
      return scan_csi();
    }
    if (c == ']') {
      begin_string(TokenKind::osc);
    } else if (c == 'P') {
      seq_.kind = TokenKind::dcs;
      state_ = State::dcs_header;
    } else if (c == 'X' || c == '^' || c == '_') {
      begin_string(c == 'X' ? TokenKind::sos : c == '^' ? TokenKind::pm : TokenKind::apc);
    } else if (!options_.sequences) {
      state_ = State::ground;
    } else {
      seq_.final = static_cast<char>(c);
      return finish(TokenEnd::done, here());
    }
    return nullptr;
  }
  if (c >= 0x20 && c <= 0x2F) {
    ++pos_;
    if (!options_.sequences) {
      state_ = State::ground;
      return nullptr;
    }
    header_byte(c);
    state_ = State::escape_intermediate;
    return nullptr;
  }
  return take_special(c, true);
}

const TermToken* TermTokenizer::take_escape_intermediate(unsigned char c) {
  if (c >= 0x20 && c <= 0x2F) {
    ++pos_;
    header_byte(c);
    return nullptr;
  }
  if (c >= 0x30 && c <= 0x7E) {
    ++pos_;
    seq_.final = static_cast<char>(c);
    return finish(TokenEnd::done, here());
  }
  return take_special(c, true);
}

[[gnu::always_inline]] inline void TermTokenizer::read_digits_and_semicolons() {
  // The parameters of nearly every CSI, read with their state in locals: a byte of output may
  // alias any member, which would then be stored and loaded again at every byte.
  const char* const from = bytes_ + pos_;
  const char* const end = bytes_ + size_;
  const char* p = from;
  std::uint32_t param = param_;
  bool digits = param_digits_;
  for (; p < end; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      param = std::min<std::uint32_t>(param * 10 + static_cast<std::uint32_t>(c - '0'),
                                      TermToken::kParamMax);
      digits = true;
    } else if (c == ';') {
      if (seq_.param_count < TermToken::kMaxParams) {
        seq_.params[seq_.param_count++] = digits ? param : TermToken::kDefault;
      }
      param = 0;
      digits = false;
    } else {
      break;
    }
  }
  if (p == from) return;
  header_begun_ = true;
  params_begun_ = true;
  param_ = param;
  param_digits_ = digits;
  pos_ = static_cast<std::size_t>(p - bytes_);
}

bool TermTokenizer::csi_reported(char first, char final) const {
  const bool marked = first >= '<' && first <= '?';
  const std::uint64_t finals = marked ? options_.csi_marked_finals : options_.csi_finals;
  return (finals >> ((final - 0x40) & 0x3F)) & 1;
}

const char* TermTokenizer::skip_csi(const char* p) const {
  if (!skips_csis_) return nullptr;
  const char* const end = bytes_ + size_;
#if defined(__SSE2__)
  if (end - p < 16) return nullptr;
  // Parameter and intermediate bytes (0x20 to 0x3F) up to the first other byte.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_and_si128(_mm_sub_epi8(v, _mm_set1_epi8(0x20)),
                                     _mm_set1_epi8(static_cast<char>(0xE0)));
  const auto header = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())));
  const int length = std::countr_one(header);
  if (length == 16) return nullptr;
#else
  int length = 0;
  while (p + length < end && length < 16 && p[length] >= 0x20 && p[length] <= 0x3F) ++length;
  if (p + length == end || length == 16) return nullptr;
#endif
  const auto final = static_cast<unsigned char>(p[length]);
  if (final < 0x40 || final > 0x7E) return nullptr;
  if (csi_reported(length > 0 ? p[0] : '\0', static_cast<char>(final))) return nullptr;
  return p + length + 1;
}

const TermToken* TermTokenizer::scan_csi() {
  while (pos_ < size_) {
    if (seq_.intermediate_count == 0) read_digits_and_semicolons();
    if (pos_ == size_) return nullptr;
    const auto c = static_cast<unsigned char>(bytes_[pos_]);
    if (c >= 0x40 && c <= 0x7E) {
      ++pos_;
      if (skips_csis_ && !csi_reported(seq_.marker, static_cast<char>(c))) {
        state_ = State::ground;
        params_begun_ = false;
        return nullptr;
      }
      seq_.final = static_cast<char>(c);
      return finish(TokenEnd::done, here());
    }
    if (c >= 0x20 && c <= 0x3F) {
      ++pos_;
      header_byte(c);
    } else if (const TermToken* token = take_special(c, true); token || state_ != State::csi) {
      return token;
    }
  }
  return nullptr;
}

const TermToken* TermTokenizer::scan_dcs_header() {
  while (pos_ < size_) {
    const auto c = static_cast<unsigned char>(bytes_[pos_]);
    if (c >= 0x20 && c <= 0x3F) {
      ++pos_;
      header_byte(c);
    } else if (c >= 0x40 && c <= 0x7E) {
      ++pos_;
      seq_.final = static_cast<char>(c);
      if (params_begun_) end_param();
      begin_string(TokenKind::dcs);
      return nullptr;
    } else if (const TermToken* token = take_special(c, false);
               token || state_ != State::dcs_header) {
      return token;
    }
  }
  return nullptr;
}

const TermToken* TermTokenizer::take_special(unsigned char c, bool controls_carried_out) {
  const std::uint64_t at = here();
  if (c == kEsc) {
    ++pos_;
    return cut_at(at);
  }
  if (cancels(c)) {
    // Not taken: in ground it is a control of its own.
    const bool reported = options_.sequences || state_ == State::dcs_header;
    if (!reported) {
      state_ = State::ground;
      return nullptr;
    }
    return finish(TokenEnd::cancelled, at);
  }
  ++pos_;
  if (c < 0x20 && controls_carried_out) return control(c, true, at);
  return nullptr;  // ignored: another control in a DCS header, DEL, or a byte from 0x80
}

const TermToken* TermTokenizer::scan_string() {
  const std::size_t run = find_string_end(bytes_ + pos_, size_ - pos_);
  seq_.data_size += run;
  pos_ += run;
  if (pos_ == size_) return nullptr;
  const auto c = static_cast<unsigned char>(bytes_[pos_]);
  const std::uint64_t at = here();
  if (c == kBel) {
    ++pos_;
    return finish_string(TokenEnd::done, at + 1);
  }
  if (c == kEsc) {
    ++pos_;
    esc_at_ = at;
    state_ = State::string_escape;
    return nullptr;
  }
  // CAN or SUB, not taken: in ground it is a control of its own.
  return finish_string(TokenEnd::cancelled, at);
}

const TermToken* TermTokenizer::take_string_escape(unsigned char c) {
  if (c == '\\') {
    ++pos_;
    return finish_string(TokenEnd::done, here());
  }
  // Cut short: this byte is read again, as the one after the ESC that cut the string.
  const TermToken* token = finish_string(TokenEnd::cut, esc_at_);
  state_ = State::escape;
  restart_pending_ = true;
  restart_at_ = esc_at_;
  return token;
}

const TermToken* TermTokenizer::cut_at(std::uint64_t esc_at) {
  // A lone ESC, a CSI or an escape sequence that is not asked for ends without a word.
  const bool reported = options_.sequences || seq_.kind == TokenKind::dcs;
  state_ = State::escape;
  if (!reported) {
    begin_sequence(esc_at);
    return nullptr;
  }
  restart_pending_ = true;
  restart_at_ = esc_at;
  seq_.end_how = TokenEnd::cut;
  seq_.end = esc_at;
  if (params_begun_) end_param();
  return &seq_;
}

void TermTokenizer::begin_sequence(std::uint64_t at) {
  seq_.kind = TokenKind::esc;
  seq_.end_how = TokenEnd::done;
  seq_.ignored = false;
  seq_.subparams = false;
  seq_.marker = 0;
  seq_.final = 0;
  seq_.intermediate_count = 0;
  seq_.param_count = 0;
  seq_.begin = at;
  seq_.end = at;
  seq_.data = {};
  seq_.data_size = 0;
  param_ = 0;
  param_digits_ = false;
  params_begun_ = false;
  header_begun_ = false;
}

void TermTokenizer::begin_string(TokenKind kind) {
  seq_.kind = kind;
  seq_.data_size = 0;
  data_begin_ = here();
  kept_size_ = 0;
  kept_from_earlier_ = false;
  state_ = State::string;
}

const TermToken* TermTokenizer::finish(TokenEnd how, std::uint64_t end) {
  seq_.end_how = how;
  seq_.end = end;
  if (params_begun_) end_param();
  params_begun_ = false;
  state_ = State::ground;
  return &seq_;
}

const TermToken* TermTokenizer::finish_string(TokenEnd how, std::uint64_t end) {
  const auto shown = static_cast<std::size_t>(std::min<std::uint64_t>(seq_.data_size, kStringKept));
  if (kept_from_earlier_) {
    keep_string_bytes();
    seq_.data = std::string_view(kept_.get(), shown);
  } else {
    seq_.data = std::string_view(bytes_ + (data_begin_ - read_offset_), shown);
  }
  seq_.end_how = how;
  seq_.end = end;
  state_ = State::ground;
  return &seq_;
}

void TermTokenizer::keep_string_bytes() {
  if (!kept_) kept_.reset(new char[kStringKept]);
  const std::uint64_t data_end = data_begin_ + seq_.data_size;
  const std::uint64_t from = std::max(data_begin_, read_offset_);
  if (data_end > from && kept_size_ < kStringKept) {
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(data_end - from, kStringKept - kept_size_));
    std::memcpy(kept_.get() + kept_size_, bytes_ + (from - read_offset_), n);
    kept_size_ += n;
  }
  kept_from_earlier_ = true;
}

const TermToken* TermTokenizer::control(unsigned char c, bool nested, std::uint64_t at) {
  ctl_.kind = TokenKind::control;
  ctl_.final = static_cast<char>(c);
  ctl_.nested = nested;
  ctl_.begin = at;
  ctl_.end = at + 1;
  return &ctl_;
}

}  // namespace ovix
