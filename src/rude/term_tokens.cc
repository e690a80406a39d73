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

// Bit i is set when byte i of the block at p (at most 64 bytes, n of them present) is one of the
// first kCount bytes of `stops`. Text is most of what terminals are sent, and between two
// sequences there is nothing to do but find the next stop, so the search looks at 64 bytes a
// step and the caller walks the set bits.
template <int kCount>
[[gnu::always_inline]] inline std::uint64_t block_mask(const char* p, std::size_t n,
                                                       const std::array<char, 4>& stops) {
  alignas(16) char padded[64];
  if (n < 64) {
    // No stop is NUL.
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, p, n);
    p = padded;
  }
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  __m128i want[kCount];
  for (int k = 0; k < kCount; ++k) want[k] = _mm_set1_epi8(stops[static_cast<std::size_t>(k)]);
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    __m128i hits = _mm_cmpeq_epi8(v, want[0]);
    for (int k = 1; k < kCount; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, want[k]));
    mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))} << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    for (int k = 0; k < kCount; ++k) {
      if (p[i] == stops[static_cast<std::size_t>(k)]) mask |= std::uint64_t{1} << i;
    }
  }
#endif
  return mask;
}

// Offset of the first of the four `stops` in the n bytes at p, or n.
std::size_t find_stop(const char* p, std::size_t n, const std::array<char, 4>& stops) {
  for (std::size_t i = 0; i < n; i += 64) {
    const std::uint64_t mask = block_mask<4>(p + i, std::min<std::size_t>(64, n - i), stops);
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  return n;
}

constexpr std::array<char, 4> kStringStops = {kBel, kEsc, kCan, kSub};

bool cancels(unsigned char c) { return c == kCan || c == kSub; }

// With sequences not asked for: the byte after an ESC that makes a CSI, or an escape sequence
// that opens no string, whose further bytes can then be read as ground bytes.
bool opens_plain_sequence(unsigned char c) {
  return c >= 0x20 && c <= 0x7E && c != ']' && c != 'P' && c != 'X' && c != '^' && c != '_';
}

}  // namespace

TermTokenizer::TermTokenizer(TermTokenizerOptions options) : options_(options) {
  ground_stops_ = 1 + (options_.ground_controls[0] != 0) + (options_.ground_controls[1] != 0);
  if (options_.ground_controls[0] == 0) {
    std::swap(options_.ground_controls[0], options_.ground_controls[1]);
  }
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
  while (pos_ < size_) {
    const TermToken* token = nullptr;
    switch (state_) {
      case State::ground:
        switch (ground_stops_) {
          case 1: token = scan_ground<1>(); break;
          case 2: token = scan_ground<2>(); break;
          default: token = scan_ground<3>(); break;
        }
        break;
      case State::escape:
        token = take_escape(static_cast<unsigned char>(bytes_[pos_]));
        break;
      case State::escape_intermediate:
        token = take_escape_intermediate(static_cast<unsigned char>(bytes_[pos_]));
        break;
      case State::csi:
        token = scan_csi();
        break;
      case State::dcs_header:
        token = scan_dcs_header();
        break;
      case State::string:
        token = scan_string();
        break;
      case State::string_escape:
        token = take_string_escape(static_cast<unsigned char>(bytes_[pos_]));
        break;
    }
    if (token) return token;
  }
  if (!read_done_) {
    read_done_ = true;
    if (state_ == State::string || state_ == State::string_escape) keep_string_bytes();
  }
  return nullptr;
}

template <int kStops>
const TermToken* TermTokenizer::scan_ground() {
  const std::array<char, 4> stops = {static_cast<char>(kEsc), options_.ground_controls[0],
                                     options_.ground_controls[1], 0};
  const char* const base = bytes_;
  const char* const end = base + size_;
  for (const char* block = base + pos_; block < end; block += 64) {
    const auto span = static_cast<std::size_t>(std::min<std::ptrdiff_t>(64, end - block));
    for (std::uint64_t mask = block_mask<kStops>(block, span, stops); mask != 0; mask &= mask - 1) {
      const char* const q = block + std::countr_zero(mask);
      const auto c = static_cast<unsigned char>(*q);
      const std::uint64_t at = read_offset_ + static_cast<std::uint64_t>(q - base);
      if (c != kEsc) {
        pos_ = static_cast<std::size_t>(q - base) + 1;
        return control(c, false, at);
      }
      // Read on as ground: the next byte is no stop, so the walk of this block stays right.
      if (!options_.sequences && end - q >= 2 &&
          opens_plain_sequence(static_cast<unsigned char>(q[1]))) {
        continue;
      }
      pos_ = static_cast<std::size_t>(q - base) + 1;
      begin_sequence(at);
      state_ = State::escape;
      return nullptr;
    }
  }
  pos_ = size_;
  return nullptr;
}

const TermToken* TermTokenizer::take_escape(unsigned char c) {
  if (c >= 0x30 && c <= 0x7E) {
    ++pos_;
    switch (c) {
      case '[':
        seq_.kind = TokenKind::csi;
        state_ = options_.sequences ? State::csi : State::ground;
        return nullptr;
      case ']': begin_string(TokenKind::osc); return nullptr;
      case 'P':
        seq_.kind = TokenKind::dcs;
        state_ = State::dcs_header;
        return nullptr;
      case 'X': begin_string(TokenKind::sos); return nullptr;
      case '^': begin_string(TokenKind::pm); return nullptr;
      case '_': begin_string(TokenKind::apc); return nullptr;
      default:
        if (!options_.sequences) {
          state_ = State::ground;
          return nullptr;
        }
        seq_.final = static_cast<char>(c);
        return finish(TokenEnd::done, here());
    }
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

const TermToken* TermTokenizer::scan_csi() {
  while (pos_ < size_) {
    const auto c = static_cast<unsigned char>(bytes_[pos_]);
    // Parameters and the final byte first: nearly every CSI is made of nothing else.
    if (c >= 0x30 && c <= 0x3F) {
      ++pos_;
      header_byte(c);
    } else if (c >= 0x40 && c <= 0x7E) {
      ++pos_;
      seq_.final = static_cast<char>(c);
      return finish(TokenEnd::done, here());
    } else if (c >= 0x20 && c <= 0x2F) {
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
  const std::size_t run = find_stop(bytes_ + pos_, size_ - pos_, kStringStops);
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

void TermTokenizer::header_byte(unsigned char c) {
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

void TermTokenizer::end_param() {
  if (seq_.param_count < TermToken::kMaxParams) {
    seq_.params[seq_.param_count++] = param_digits_ ? param_ : TermToken::kDefault;
  }
  param_ = 0;
  param_digits_ = false;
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
