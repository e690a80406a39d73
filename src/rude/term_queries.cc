#include "rude/term_queries.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rude/osc.h"

namespace ovix {
namespace {

constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;

// A control that the terminal carries out wherever it meets it, even inside an escape or a CSI.
// ESC, CAN and SUB instead end the sequence they meet.
bool is_carried_out(unsigned char c) { return c < 0x20 && c != kEsc && c != kCan && c != kSub; }
bool ends_sequence(unsigned char c) { return c == kEsc || c == kCan || c == kSub; }

enum class Ending : std::uint8_t {
  whole,       // its final byte or terminator came; `end` is one past it
  cut,         // an ESC, CAN or SUB came first; `end` is where that byte is
  unfinished,  // the bytes ran out inside it
};

struct Sequence {
  std::size_t end = 0;
  Ending ending = Ending::unfinished;
  bool query = false;
};

// The first parameter of a CSI or DCS as a terminal reads it: absent (empty, the default), a
// number (saturated; no query needs a large one), or not a plain number (it holds a ":").
struct FirstParameter {
  static constexpr std::int64_t kDefault = -1;
  static constexpr std::int64_t kOther = -2;
  std::int64_t value = kDefault;
  bool done = false;  // its ";" came

  void take(unsigned char c) {
    if (done) return;
    if (c == ';') {
      done = true;
    } else if (c == ':') {
      value = kOther;
    } else if (value != kOther) {
      value = std::min<std::int64_t>((value == kDefault ? 0 : value) * 10 + (c - '0'), 1 << 20);
    }
  }
  bool is(std::int64_t n) const { return value == n; }
  bool absent() const { return value == kDefault && !done; }
  bool is_zero_or_default() const { return value == kDefault || value == 0; }
};

// What a CSI or a DCS says before its final byte. Intermediates are counted; a query has at most
// one, so the first is enough.
struct Header {
  unsigned char marker = 0;  // "<", "=", ">" or "?" as the first byte; 0 without
  FirstParameter first;
  int intermediates = 0;
  unsigned char intermediate = 0;
  bool malformed = false;  // a terminal ignores the sequence: a marker or a parameter out of place
  bool begun = false;      // a byte from 0x20 to 0x3F came (controls and DEL do not count)

  // One byte from 0x20 to 0x3F.
  void take(unsigned char c) {
    const bool at_start = !begun;
    begun = true;
    if (c <= 0x2F) {
      if (intermediates++ == 0) intermediate = c;
    } else if (intermediates > 0) {
      malformed = true;
    } else if (c >= 0x3C) {
      if (at_start) {
        marker = c;
      } else {
        malformed = true;
      }
    } else {
      first.take(c);
    }
  }
  bool plain(unsigned char want_marker) const {
    return !malformed && intermediates == 0 && marker == want_marker;
  }
};

bool is_csi_query(const Header& h, unsigned char final) {
  switch (final) {
    case 'n':
      return (h.plain(0) && (h.first.is(5) || h.first.is(6))) || (h.plain('?') && h.first.is(6));
    case 'c':
      return (h.plain(0) || h.plain('>') || h.plain('=')) && h.first.is_zero_or_default();
    case 'q':
      return h.plain('>') && h.first.is_zero_or_default();
    case 't':
      if (!h.plain(0)) return false;
      for (const std::int64_t report : {11, 13, 14, 15, 16, 18, 19, 20, 21}) {
        if (h.first.is(report)) return true;
      }
      return false;
    case 'p':
      return !h.malformed && h.intermediates == 1 && h.intermediate == '$' &&
             (h.marker == 0 || h.marker == '?');
    default:
      return false;
  }
}

bool is_dcs_query(const Header& h, unsigned char final) {
  return !h.malformed && h.marker == 0 && h.first.absent() && h.intermediates == 1 &&
         (h.intermediate == '$' || h.intermediate == '+') && final == 'q';
}

// Whether the fields of `text`, split at ";", include one that is exactly "?".
bool has_question_field(std::string_view text) {
  for (;;) {
    const std::size_t semi = text.find(';');
    if (text.substr(0, semi) == "?") return true;
    if (semi == std::string_view::npos) return false;
    text.remove_prefix(semi + 1);
  }
}

// An OSC string's bytes between ESC ] and its terminator: a colour query (OSC 4 index;?, OSC 10
// to 19 with "?" for any of the colours it sets) or the clipboard query (OSC 52;<where>;?).
bool is_osc_query(std::string_view data) {
  const std::size_t semi = data.find(';');
  if (semi == std::string_view::npos) return false;
  const std::int64_t number = osc_number(data.substr(0, semi));
  const std::string_view rest = data.substr(semi + 1);
  if (number == 52) {
    const std::size_t where = rest.find(';');
    return where != std::string_view::npos && rest.substr(where + 1) == "?";
  }
  if (number == 4 || (number >= 10 && number <= 19)) return has_question_field(rest);
  return false;
}

// Where the next ESC is from `i`, or the end. Output dense with escapes has the next one right
// there, where the library's search would cost more to start than it saves.
std::size_t find_esc(std::string_view b, std::size_t i) {
  if (i < b.size() && b[i] == '\x1b') return i;
  const void* found = std::memchr(b.data() + i, kEsc, b.size() - i);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - b.data()) : b.size();
}

class Reader {
 public:
  Reader(std::string_view bytes, std::vector<std::size_t>& carried_out)
      : b_(bytes), carried_out_(carried_out) {}

  // The sequence whose ESC is at `at`.
  Sequence read(std::size_t at) {
    std::size_t i = at + 1;
    if (i < b_.size() && b_[i] == '[') return csi(i + 1);  // the common case, straight away
    Header escape;
    for (; i < b_.size(); ++i) {
      const auto c = static_cast<unsigned char>(b_[i]);
      if (ends_sequence(c)) return {i, Ending::cut, false};
      if (is_carried_out(c)) {
        carried_out_.push_back(i);
        continue;
      }
      if (c == kDel || c >= 0x80) continue;
      if (c <= 0x2F) {
        escape.take(c);
        continue;
      }
      if (escape.intermediates > 0) return {i + 1, Ending::whole, false};
      switch (c) {
        case '[':
          return csi(i + 1);
        case ']':
          return osc(i + 1);
        case 'P':
          return dcs(i + 1);
        case 'X':  // SOS, PM and APC: strings that ask nothing
        case '^':
        case '_':
          return string(i + 1, nullptr);
        default:
          return {i + 1, Ending::whole, c == 'Z'};  // ESC Z: device attributes, the old way
      }
    }
    return {i, Ending::unfinished, false};
  }

 private:
  Sequence csi(std::size_t i) {
    Header h;
    for (; i < b_.size(); ++i) {
      const auto c = static_cast<unsigned char>(b_[i]);
      // Parameters and the final byte first: nearly every CSI is made of nothing else.
      if (c >= 0x30 && c <= 0x3F) {
        h.take(c);
      } else if (c >= 0x40 && c <= 0x7E) {
        return {i + 1, Ending::whole, is_csi_query(h, c)};
      } else if (ends_sequence(c)) {
        return {i, Ending::cut, false};
      } else if (is_carried_out(c)) {
        carried_out_.push_back(i);
      } else if (c >= 0x20 && c <= 0x2F) {
        h.take(c);
      }
    }
    return {i, Ending::unfinished, false};
  }

  Sequence dcs(std::size_t i) {
    Header h;
    for (; i < b_.size(); ++i) {
      const auto c = static_cast<unsigned char>(b_[i]);
      if (ends_sequence(c)) return {i, Ending::cut, false};
      if (c >= 0x40 && c <= 0x7E) {
        Sequence s = string(i + 1, nullptr);
        s.query = s.ending != Ending::unfinished && is_dcs_query(h, c);
        return s;
      }
      if (c >= 0x20 && c <= 0x3F) h.take(c);
      // Controls are ignored in a DCS's header, not carried out.
    }
    return {i, Ending::unfinished, false};
  }

  Sequence osc(std::size_t i) {
    std::string_view data;
    Sequence s = string(i, &data);
    if (s.ending == Ending::unfinished) return s;
    // A terminal passes over controls inside the string: "11;\r?" asks as "11;?" does.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20; };
    if (std::any_of(data.begin(), data.end(), control)) {
      std::string read(data);
      std::erase_if(read, control);
      s.query = is_osc_query(read);
    } else {
      s.query = is_osc_query(data);
    }
    return s;
  }

  // A control string from `i`: it ends at BEL or ESC \ (whole), or at any other ESC, CAN or SUB
  // (cut, though a terminal may still act on it). Its bytes before the terminator go to `data`.
  Sequence string(std::size_t i, std::string_view* data) {
    for (const std::size_t start = i; i < b_.size(); ++i) {
      const auto c = static_cast<unsigned char>(b_[i]);
      if (c != kBel && !ends_sequence(c)) continue;
      if (data) *data = b_.substr(start, i - start);
      if (c == kBel) return {i + 1, Ending::whole, false};
      if (c != kEsc) return {i, Ending::cut, false};
      if (i + 1 == b_.size()) break;
      if (b_[i + 1] == '\\') return {i + 2, Ending::whole, false};
      return {i, Ending::cut, false};
    }
    return {b_.size(), Ending::unfinished, false};
  }

  std::string_view b_;
  std::vector<std::size_t>& carried_out_;
};

}  // namespace

std::string strip_terminal_queries(std::string_view kept, std::size_t replay_from) {
  replay_from = std::min(replay_from, kept.size());
  std::string out;
  out.reserve(kept.size() - replay_from);
  // Everything before `copied` has been appended to `out` or dropped.
  std::size_t copied = replay_from;
  const auto keep_until = [&](std::size_t to) {
    if (to > copied) out.append(kept.data() + copied, to - copied);
    copied = std::max(copied, to);
  };
  const auto drop_until = [&](std::size_t from, std::size_t to) {
    keep_until(from);
    copied = std::max(copied, to);
  };

  // The controls carried out inside the sequences of the current chain: a run of sequences each
  // cut short by the next one's ESC, which goes whole when it ends in a query.
  std::vector<std::size_t> carried_out;
  Reader reader(kept, carried_out);
  std::size_t chain = std::string_view::npos;
  for (std::size_t i = 0; i < kept.size();) {
    const std::size_t at = find_esc(kept, i);
    if (at == kept.size()) break;
    if (chain == std::string_view::npos) {
      chain = at;
      carried_out.clear();
    }
    const Sequence s = reader.read(at);
    if (s.ending == Ending::unfinished) break;
    if (s.query) {
      std::size_t from = chain;
      for (const std::size_t control : carried_out) {
        drop_until(from, control);
        from = control + 1;
        keep_until(from);
      }
      drop_until(from, s.end);
    }
    const bool chained = !s.query && s.ending == Ending::cut && kept[s.end] == '\x1b';
    if (!chained) chain = std::string_view::npos;
    i = s.end;
  }
  keep_until(kept.size());
  return out;
}

}  // namespace ovix
