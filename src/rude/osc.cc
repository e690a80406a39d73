#include "rude/osc.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json_fields.h"
#include "base/utf8.h"
#include "rude/frame.h"

namespace ovix {

namespace {

constexpr char kBel = 0x07;
constexpr char kEsc = 0x1B;

// Bit i is set when byte i of the block at p (at most 64 bytes, n of them present) is BEL or
// ESC. Everything the scanner does outside a string is finding these two bytes, so it looks at
// 64 bytes a step and then walks the set bits: dense escapes cost a few instructions each.
[[gnu::always_inline]] inline std::uint64_t block_mask(const char* p, std::size_t n) {
  alignas(16) char padded[64];
  if (n < 64) {
    // Zero bytes are neither BEL nor ESC.
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, p, n);
    p = padded;
  }
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i bel = _mm_set1_epi8(kBel);
  const __m128i esc = _mm_set1_epi8(kEsc);
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const auto hits = static_cast<std::uint16_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, bel), _mm_cmpeq_epi8(v, esc))));
    mask |= std::uint64_t{hits} << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    if (p[i] == kBel || p[i] == kEsc) mask |= std::uint64_t{1} << i;
  }
#endif
  return mask;
}

// Offset of the first BEL or ESC in the n bytes at p, or n.
std::size_t find_bel_or_esc(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 64) {
    const std::uint64_t mask = block_mask(p + i, std::min<std::size_t>(64, n - i));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  return n;
}

bool is_mark_string(std::string_view collected) { return collected.starts_with(kMarkPrefix); }

// Appends a run of string bytes (none of them BEL or ESC) to the scanner's buffer. The first five
// bytes are always kept; after them the buffer's cap depends on whether they are "7475;".
void collect(OscScanner& s, const char* p, std::size_t n) {
  if (s.length < kMarkPrefix.size()) {
    const std::size_t take = std::min(n, kMarkPrefix.size() - s.length);
    std::memcpy(s.buffer.data() + s.length, p, take);
    s.length += take;
    p += take;
    n -= take;
    if (n == 0) return;
  }
  const std::size_t cap = is_mark_string(s.collected()) ? kMarkBufferCap : kOscBufferCap;
  const std::size_t take = std::min(n, cap - s.length);
  std::memcpy(s.buffer.data() + s.length, p, take);
  s.length += take;
  if (take < n) s.overflow = true;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_one_of(const std::string* text, std::initializer_list<std::string_view> words) {
  return text != nullptr && std::find(words.begin(), words.end(), *text) != words.end();
}

// An integer written without fraction or exponent (the parser keeps those as floats).
bool is_integer_equal_to_one(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 1;
  if (value.is_number_integer()) return value.get<std::int64_t>() == 1;
  return false;
}

constexpr std::string_view kMarkKeys[] = {"v",        "id",      "kind",      "tool",    "title",
                                          "severity", "verdict", "falsifier", "outcome", "detail",
                                          "command",  "receipts", "expires_in"};

// The checks of a mark, in order; true when `mark` passes (a gate's expires_in is settled).
bool check_mark(nlohmann::json& mark) {
  if (!mark.is_object() || mark.empty()) return false;
  const auto text = [&mark](std::string_view key) -> const std::string* {
    const auto it = mark.find(key);
    if (it == mark.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
  };
  const auto present = [&mark](std::string_view key) { return mark.contains(key); };

  if (!present("v") || !is_integer_equal_to_one(mark["v"])) return false;
  const std::string* id = text("id");
  if (id == nullptr || !is_mark_id(*id)) return false;
  const std::string* kind = text("kind");
  if (kind == nullptr) return false;
  if (*kind == "gate_closed") {
    if (!is_one_of(text("outcome"), {"approved", "rejected", "abandoned"})) return false;
  } else if (*kind == "verdict") {
    if (!text("tool") || !text("title")) return false;
    const std::string* verdict = text("verdict");
    if (!is_one_of(verdict, {"match", "failed", "drifted", "unmeasured"})) return false;
    if (*verdict != "unmeasured" && !text("falsifier")) return false;
  } else if (*kind == "gate") {
    if (!text("tool") || !text("title")) return false;
    if (!is_one_of(text("severity"), {"info", "warn", "danger"})) return false;
  } else {
    return false;
  }
  for (const std::string_view key : {"detail", "command", "falsifier"}) {
    if (present(key) && !text(key)) return false;
  }
  if (present("receipts")) {
    const auto& receipts = mark["receipts"];
    if (!receipts.is_array()) return false;
    for (const auto& item : receipts) {
      if (!item.is_string()) return false;
    }
  }
  if (*kind == "gate") {
    std::uint64_t expires = kGateDefaultExpiry;
    if (present("expires_in")) {
      const auto asked = json::as_uint64(mark["expires_in"]);
      if (!asked) return false;
      expires = std::min(*asked, kGateMaxExpiry);
    }
    mark["expires_in"] = expires;
  }
  return true;
}

// Runs the ground state from p: yields a bell for each BEL, passes over ESC and the byte after
// it together (CSI and the other escapes that open no string), and stops in the escape state at
// an ESC followed by "]", by another ESC, or by the end of the read. Returns where it stopped.
const char* scan_ground(OscScanner& s, const char* p, const char* end,
                        std::vector<OscSignal>& signals) {
  while (p < end) {
    const char* const block = p;
    const auto span = static_cast<std::size_t>(std::min<std::ptrdiff_t>(64, end - block));
    const char* next = block + span;
    for (std::uint64_t mask = block_mask(block, span); mask != 0; mask &= mask - 1) {
      const int i = std::countr_zero(mask);
      const char* const q = block + i;
      if (*q == kBel) {
        signals.emplace_back(OscBell{});
        continue;
      }
      if (end - q < 2 || q[1] == ']' || q[1] == kEsc) {
        s.state = OscScanner::State::escape;
        return q + 1;
      }
      // The byte after ESC belongs to the escape even when it is BEL: drop its bit too.
      if (i < 63) {
        mask &= ~(std::uint64_t{1} << (i + 1));
      } else {
        next = q + 2;
      }
    }
    p = next;
  }
  return end;
}

}  // namespace

std::int64_t osc_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // from_chars takes no sign of its own here, so "+-5" and "--5" fail below.
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return -1;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) return magnitude <= kMax ? static_cast<std::int64_t>(magnitude) : -1;
  if (magnitude <= kMax) return -static_cast<std::int64_t>(magnitude);
  if (magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
  return -1;
}

OscSignal read_mark(std::string_view json_text) {
  if (!utf8::is_valid(json_text)) return DroppedMark{"utf8", std::nullopt};
  auto value = read_json_value(json_text);
  if (!value) return DroppedMark{"parse", std::nullopt};
  std::optional<std::string> tool;
  if (value->is_object()) {
    const auto it = value->find("tool");
    if (it != value->end() && it->is_string()) tool = it->get<std::string>();
  }
  if (!check_mark(*value)) return DroppedMark{"schema", std::move(tool)};
  for (auto it = value->begin(); it != value->end();) {
    const bool known = std::find(std::begin(kMarkKeys), std::end(kMarkKeys), it.key()) !=
                       std::end(kMarkKeys);
    it = known ? std::next(it) : value->erase(it);
  }
  return SessionMark{std::move(*value)};
}

std::optional<OscSignal> read_osc(std::string_view collected, bool overflow) {
  if (collected.size() >= kMarkPrefix.size() && is_mark_string(collected)) {
    if (overflow || collected.size() > kMarkBufferCap) return DroppedMark{"too long", std::nullopt};
    return read_mark(collected.substr(kMarkPrefix.size()));
  }
  if (overflow) return std::nullopt;
  // Split at the first ";". Decoding the whole string first and then splitting would give the
  // same parts: an invalid sequence never swallows an ASCII byte. Only the text is decoded.
  const std::size_t semi = collected.find(';');
  const std::string_view number_part = collected.substr(0, semi);
  const std::string_view rest =
      semi == std::string_view::npos ? std::string_view() : collected.substr(semi + 1);
  const std::int64_t number = osc_number(number_part);
  switch (number) {
    case 9:
      if (rest.starts_with("4;")) return OscOther{9};  // progress report, not a notification
      return OscNotification{9, utf8::lossy(rest)};
    case 99:
      return OscNotification{99, utf8::lossy(rest)};
    case 777:
      if (rest.starts_with("notify;")) return OscNotification{777, utf8::lossy(rest.substr(7))};
      return OscOther{777};
    default:
      return OscOther{number};
  }
}

bool is_mark_id(std::string_view id) {
  if (id.size() < 10 || id.size() > 34 || !id.starts_with("m-")) return false;
  return std::all_of(id.begin() + 2, id.end(), is_ascii_alnum);
}

std::vector<OscSignal> osc_scan(OscScanner& scanner, std::string_view bytes) {
  std::vector<OscSignal> signals;
  osc_scan(scanner, bytes, signals);
  return signals;
}

void osc_scan(OscScanner& s, std::string_view bytes, std::vector<OscSignal>& signals) {
  using State = OscScanner::State;
  const auto finish = [&s, &signals] {
    if (auto signal = read_osc(s.collected(), s.overflow)) signals.push_back(std::move(*signal));
  };
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    switch (s.state) {
      case State::ground:
        p = scan_ground(s, p, end, signals);
        break;
      case State::escape: {
        const char c = *p++;
        if (c == ']') {
          s.length = 0;
          s.overflow = false;
          s.state = State::osc;
        } else if (c != kEsc) {
          s.state = State::ground;
        }
        break;
      }
      case State::osc: {
        const std::size_t run = find_bel_or_esc(p, static_cast<std::size_t>(end - p));
        collect(s, p, run);
        p += run;
        if (p == end) break;
        if (*p == kBel) {
          finish();
          s.state = State::ground;
        } else {
          s.state = State::osc_escape;
        }
        ++p;
        break;
      }
      case State::osc_escape: {
        const char c = *p++;
        if (c == '\\') {
          finish();
          s.state = State::ground;
          break;
        }
        // Cut short. Only a mark is worth reporting: its sender expected it to be read.
        if (s.length >= kMarkPrefix.size() && is_mark_string(s.collected())) {
          signals.emplace_back(DroppedMark{s.overflow ? "too long" : "parse", std::nullopt});
        }
        s.length = 0;
        s.overflow = false;
        s.state = c == ']' ? State::osc : c == kEsc ? State::escape : State::ground;
        break;
      }
    }
  }
}

}  // namespace ovix
