/*
 * Keeps a model of the modes that terminal output has changed, and writes the sequences that set
 * them again or undo them. track_term_modes feeds bytes to the tokenizer and passes each token to
 * take_token, which sends it by kind to the CSI, ESC or OSC handler; these update one TermModes.
 * modes_setting and modes_resetting read that model and leave it unchanged. Both depend on the
 * order of what they write, since some sequences move the cursor or bring back other modes.
 */
#include "rude/term_modes.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "rude/osc.h"

namespace ovix {
namespace {

constexpr char kShiftIn = 0x0F;
constexpr char kShiftOut = 0x0E;

constexpr std::string_view kCharsetIntroducers = "()*+";

AltScreen alt_mode(std::uint32_t param) {
  switch (param) {
    case 47: return AltScreen::k47;
    case 1047: return AltScreen::k1047;
    case 1049: return AltScreen::k1049;
    default: return AltScreen::kOff;
  }
}

bool contains(const std::vector<std::uint16_t>& set, std::uint16_t mode) {
  return std::binary_search(set.begin(), set.end(), mode);
}

// Records `mode` as away from its default or not; a new one only while there is room.
void mark_away(std::vector<std::uint16_t>& set, std::uint16_t mode, bool away) {
  // The list stays sorted, which contains needs for its binary search. A mode refused for lack of
  // room goes on reading as its default.
  const auto at = std::lower_bound(set.begin(), set.end(), mode);
  const bool there = at != set.end() && *at == mode;
  if (away && !there && set.size() < kMaxModes) set.insert(at, mode);
  if (!away && there) set.erase(at);
}

void set_dec(TermModes& m, std::uint16_t mode, bool on) {
  mark_away(m.dec, mode, on != dec_default(mode));
  // Left and right margins exist only while mode 69 is on, so they are forgotten with it, and
  // modes_setting never has margins to write without it.
  if (mode == 69 && !on) m.margins = {};
}

void switch_screen(TermModes& m, AltScreen alt, std::uint16_t mode, bool set) {
  if (set && m.screen == AltScreen::kOff) {
    m.screen = alt;
    if (alt == AltScreen::k1049) m.origin_saved = m.dec_on(6);
  } else if (!set && m.screen != AltScreen::kOff) {
    // Only 1049 l restores the saved origin mode; leaving the same screen by 47 l keeps the
    // current one. This comes before the two assignments below, which drop what it reads.
    if (mode == 1049 && m.screen == AltScreen::k1049) set_dec(m, 6, m.origin_saved);
    m.screen = AltScreen::kOff;
    m.origin_saved = false;
  }
}

// CSI ? Pm h or l: each mode named, in order.
void set_dec_modes(TermModes& m, const TermToken& t, bool set) {
  for (std::size_t i = 0; i < t.param_count; ++i) {
    if (t.params[i] == TermToken::kDefault) continue;
    const auto mode = static_cast<std::uint16_t>(t.params[i]);
    if (const AltScreen alt = alt_mode(mode); alt != AltScreen::kOff) {
      switch_screen(m, alt, mode, set);
    } else if (mode != 1048 && mode != 2) {
      // 1048 saves or restores the cursor and is no lasting state; neither it nor mode 2 is
      // recorded, so modes_setting does not replay them.
      set_dec(m, mode, set);
    }
  }
}

void set_ansi_modes(TermModes& m, const TermToken& t, bool set) {
  for (std::size_t i = 0; i < t.param_count; ++i) {
    if (t.params[i] != TermToken::kDefault) {
      mark_away(m.ansi, static_cast<std::uint16_t>(t.params[i]), set);
    }
  }
}

void push_keyboard(TermModes& m, std::uint32_t flags) {
  // When the stack is full the oldest entry is dropped and the rest move down one, so the newest
  // flags are kept.
  if (m.keyboard_pushes == kMaxKeyboardPushes) {
    std::move(m.pushed.begin() + 1, m.pushed.end(), m.pushed.begin());
    --m.keyboard_pushes;
  }
  m.pushed[m.keyboard_pushes++] = static_cast<std::uint16_t>(flags);
}

void pop_keyboard(TermModes& m, std::uint32_t n) {
  // Popping more than was pushed only empties the stack: 5 popped from 3 leaves 0.
  const auto popped = static_cast<std::uint8_t>(std::min<std::uint32_t>(n, m.keyboard_pushes));
  m.keyboard_pushes = static_cast<std::uint8_t>(m.keyboard_pushes - popped);
  std::fill(m.pushed.begin() + m.keyboard_pushes, m.pushed.end(), 0);
}

// CSI > Pp ; Pv m, and CSI > Pp n.
void set_key_modifier(TermModes& m, const TermToken& t) {
  if (t.final == 'm' && t.param_count == 0) {
    m.key_modifiers = {};
    return;
  }
  const std::uint32_t resource = t.param(0, kKeyModifierResources);
  if (resource >= kKeyModifierResources) return;
  // A slot holds 0 for the terminal's initial value, 1 for disabled and v + 2 for a value v. CSI >
  // 4 ; 2 m stores 4, CSI > 4 n stores 1 and CSI > 4 m stores 0.
  std::uint32_t& value = m.key_modifiers[resource];
  if (t.final == 'n') {
    value = 1;
  } else {
    value = t.param_count >= 2 && t.params[1] != TermToken::kDefault ? t.params[1] + 2 : 0;
  }
}

// Top and bottom (or left and right) of a region, 0 for the screen's own edge; nothing for one
// a terminal refuses (its first edge not above its last).
std::optional<Span> span_of(const TermToken& t) {
  // CSI 5 ; 20 r gives 5 and 20, CSI 5 r gives 5 and 0, and CSI r gives the empty span. CSI 20 ; 5
  // r gives nothing, and the caller keeps the region it had.
  const std::uint32_t first = t.param(0, 1);
  const std::uint32_t last = t.param(1, 0);
  if (last != 0 && std::max<std::uint32_t>(first, 1) >= last) return std::nullopt;
  if (first <= 1 && last == 0) return Span{};
  return Span{static_cast<std::uint16_t>(std::max<std::uint32_t>(first, 1)),
              static_cast<std::uint16_t>(last)};
}

// What is not named here stays as it was, including the alternate screen, the pushed keyboard
// flags, the key modifiers and the colours.
void soft_reset(TermModes& m) {
  for (const std::uint16_t mode : {1, 6, 25, 66}) set_dec(m, mode, dec_default(mode));
  mark_away(m.ansi, 4, false);
  m.keypad = false;
  m.region = {};
  m.margins = {};
  m.charsets = {};
  m.shifted = 0;
}

void take_csi(TermModes& m, const TermToken& t) {
  if (t.ignored || t.subparams) return;
  const bool plain = t.intermediate_count == 0;
  switch (t.final) {
    case 'h':
    case 'l':
      if (!plain) return;
      if (t.marker == '?') set_dec_modes(m, t, t.final == 'h');
      if (t.marker == 0) set_ansi_modes(m, t, t.final == 'h');
      return;
    case 'u':
      if (plain && t.marker == '>') push_keyboard(m, t.param(0, 0));
      if (plain && t.marker == '<') pop_keyboard(m, std::max<std::uint32_t>(t.param(0, 1), 1));
      return;
    case 'm':
    case 'n':
      if (plain && t.marker == '>') set_key_modifier(m, t);
      return;
    case 'q':
      if (t.marker == 0 && t.intermediates_are(" ")) {
        m.cursor_style = static_cast<std::uint16_t>(t.param(0, 0));
      }
      return;
    case 'r':
      if (plain && t.marker == 0 && t.param_count <= 2) {
        if (const std::optional<Span> span = span_of(t)) m.region = *span;
      }
      return;
    case 's':
      // While mode 69 is off, CSI s saves the cursor instead and sets no margins.
      if (plain && t.marker == 0 && t.param_count <= 2 && m.dec_on(69)) {
        if (const std::optional<Span> span = span_of(t)) m.margins = *span;
      }
      return;
    case 'p':
      if (t.marker == 0 && t.intermediates_are("!")) soft_reset(m);
      return;
    default:
      return;
  }
}

void take_esc(TermModes& m, const TermToken& t) {
  if (t.intermediate_count == 0) {
    switch (t.final) {
      case 'c': m = {}; return;
      case '=': m.keypad = true; return;
      case '>': m.keypad = false; return;
      case 'n': m.shifted = 2; return;
      case 'o': m.shifted = 3; return;
      default: return;
    }
  }
  const int set = charset_designated(t);
  if (set < 0) return;
  std::array<char, 3>& named = m.charsets[static_cast<std::size_t>(set)];
  // ASCII by its own name is the default again.
  if (t.intermediate_count == 1 && t.final == 'B' &&
      t.intermediates[0] == kCharsetIntroducers[static_cast<std::size_t>(set)]) {
    // ESC ) B comes here, while ESC - B designates a 96-character set and is recorded below.
    named = {};
  } else {
    // The bytes after ESC are kept as sent, for modes_setting to repeat: ESC ( 0 is stored as (
    // and 0 with a zero behind, ESC ( % 5 as all three characters.
    named = {t.intermediates[0], t.intermediate_count == 2 ? t.intermediates[1] : t.final,
             t.intermediate_count == 2 ? t.final : '\0'};
  }
}

// The fields of an OSC string's data after its number, split at ";".
template <class Each>
void each_field(std::string_view rest, Each each) {
  for (std::size_t i = 0;; ++i) {
    const std::size_t semi = rest.find(';');
    each(i, rest.substr(0, semi));
    if (semi == std::string_view::npos) return;
    rest.remove_prefix(semi + 1);
  }
}

void take_osc(TermModes& m, std::string_view data) {
  // Plain names rather than a structured binding, which the lambdas below could not capture.
  const OscParts parts = osc_parts(data);
  const std::int64_t number = parts.number;
  const std::string_view rest = parts.rest;
  if (number == 4) {
    // Index and colour in pairs; a colour of "?" only asks.
    each_field(rest, [&](std::size_t i, std::string_view field) {
      // In 1;red;2;? the field red, at position 1, marks the palette as changed; the ? at position
      // 3 does not.
      if (i % 2 == 1 && field != "?") m.palette = true;
    });
  } else if (number == 104) {
    // Given indexes, 104 resets just those colours; others may still be changed, so the mark
    // stays.
    if (rest.empty()) m.palette = false;
  } else if (number >= 10 && number <= 19) {
    // One colour after another, from the one named on.
    each_field(rest, [&](std::size_t i, std::string_view field) {
      const std::int64_t which = number - 10 + static_cast<std::int64_t>(i);
      // Bit k stands for the colour of OSC 10 + k: OSC 10;red;? sets bit 0 alone. Fields that
      // would run past OSC 19 are passed over.
      if (which < 10 && field != "?") m.dynamic_colours |= static_cast<std::uint16_t>(1u << which);
    });
  } else if (number >= 110 && number <= 119) {
    m.dynamic_colours &= static_cast<std::uint16_t>(~(1u << (number - 110)));
  }
}

void append_number(std::string& out, std::uint32_t n) { out += std::to_string(n); }

// "CSI ? <mode> <final>" for each of `modes`: one sequence each, as programs write them, which
// every terminal reads.
void append_modes(std::string& out, std::string_view intro, const std::vector<std::uint16_t>& modes,
                  char final) {
  for (const std::uint16_t mode : modes) {
    out += intro;
    append_number(out, mode);
    out += final;
  }
}

// The DEC modes of `modes` away from their default, split by the value they have: on, or off.
void dec_by_value(const TermModes& modes, std::vector<std::uint16_t>& on,
                  std::vector<std::uint16_t>& off, bool (*keep)(std::uint16_t)) {
  for (const std::uint16_t mode : modes.dec) {
    if (!keep(mode)) continue;
    (dec_default(mode) ? off : on).push_back(mode);
  }
}

void append_span(std::string& out, const Span& span, char final) {
  out += "\x1b[";
  if (span.first != 0) append_number(out, span.first);
  if (span.last != 0) {
    out += ';';
    append_number(out, span.last);
  }
  out += final;
}

std::string_view alt_mode_name(AltScreen screen) {
  switch (screen) {
    case AltScreen::k47: return "47";
    case AltScreen::k1047: return "1047";
    case AltScreen::k1049: return "1049";
    case AltScreen::kOff: break;
  }
  return "";
}

std::string keyboard_pops(const TermModes& m) {
  if (m.keyboard_pushes == 0) return "";
  return "\x1b[<" + std::to_string(m.keyboard_pushes) + "u";
}

}  // namespace

bool dec_default(std::uint16_t mode) {
  return std::find(std::begin(kDecOnByDefault), std::end(kDecOnByDefault), mode) !=
         std::end(kDecOnByDefault);
}

bool dec_answers_when_set(std::uint16_t mode) {
  return std::find(std::begin(kDecAnswersWhenSet), std::end(kDecAnswersWhenSet), mode) !=
         std::end(kDecAnswersWhenSet);
}

int charset_designated(const TermToken& t) {
  if (t.kind != TokenKind::esc || t.intermediate_count == 0 || t.intermediate_count > 2 ||
      t.final == 0) {
    return -1;
  }
  // The result indexes charsets, 0 to 3 for G0 to G3. The second introducer of a pair designates a
  // 96-character set, which G0 cannot take.
  switch (t.intermediates[0]) {
    case '(': return 0;
    case ')': case '-': return 1;
    case '*': case '.': return 2;
    case '+': case '/': return 3;
    default: return -1;
  }
}

bool TermModes::dec_on(std::uint16_t mode) const {
  // A listed mode is the opposite of its default and an unlisted one equals it, so one comparison
  // answers both.
  return contains(dec, mode) != dec_default(mode);
}

bool TermModes::ansi_on(std::uint16_t mode) const { return contains(ansi, mode); }

void take_token(TermModes& m, const TermToken& t) {
  if (t.end_how != TokenEnd::done) return;
  switch (t.kind) {
    case TokenKind::control:
      if (t.final == kShiftIn) m.shifted = 0;
      if (t.final == kShiftOut) m.shifted = 1;
      return;
    case TokenKind::csi: take_csi(m, t); return;
    case TokenKind::esc: take_esc(m, t); return;
    case TokenKind::osc: take_osc(m, t.data); return;
    default: return;
  }
}

void track_term_modes(TermModeTracker& tracker, std::string_view bytes) {
  tracker.tokens.feed(bytes);
  while (const TermToken* t = tracker.tokens.next()) {
    // Asked before take_token, which passes over any token that is not done. The flag is only ever
    // set here; a full reset replaces the modes and leaves it alone.
    if (t->is_string() && t->end_how == TokenEnd::cut) tracker.string_cut = true;
    take_token(tracker.modes, *t);
  }
}

bool origin_after_leaving(const TermModes& modes) {
  return modes.screen == AltScreen::k1049 ? modes.origin_saved : modes.dec_on(6);
}

std::string modes_setting(const TermModes& m) {
  std::string out;
  if (m.screen != AltScreen::kOff) {
    // Entering 1049 saves origin mode with the cursor, for its leaving to restore.
    if (m.screen == AltScreen::k1049 && m.origin_saved) out += "\x1b[?6h";
    out += "\x1b[?";
    out += alt_mode_name(m.screen);
    out += 'h';
  }
  std::vector<std::uint16_t> on;
  std::vector<std::uint16_t> off;
  // Origin mode waits until the region and margins are written; modes that make the terminal
  // answer when set are not replayed.
  dec_by_value(m, on, off,
               [](std::uint16_t mode) { return mode != 6 && !dec_answers_when_set(mode); });
  // These come before the margins, because a terminal with mode 69 off takes CSI s as a cursor
  // save.
  append_modes(out, "\x1b[?", on, 'h');
  append_modes(out, "\x1b[?", off, 'l');
  append_modes(out, "\x1b[", m.ansi, 'h');
  if (m.region != Span{} || m.margins != Span{}) {
    // Setting either homes the cursor: it is saved around them.
    out += "\x1b" "7";
    if (m.region != Span{}) append_span(out, m.region, 'r');
    if (m.margins != Span{}) append_span(out, m.margins, 's');
    out += "\x1b" "8";
  }
  // Compares with what the output so far has left on, not with the default. If 1049 was entered
  // with origin mode on and that was switched off since, ?6h was written above and ?6l follows
  // here. It comes after ESC 8, which restores origin mode along with the cursor.
  if (m.dec_on(6) != (m.screen == AltScreen::k1049 && m.origin_saved)) {
    out += m.dec_on(6) ? "\x1b[?6h" : "\x1b[?6l";
  }
  if (m.keypad) out += "\x1b=";
  for (std::size_t r = 0; r < kKeyModifierResources; ++r) {
    const std::uint32_t value = m.key_modifiers[r];
    if (value == 0) continue;
    out += "\x1b[>" + std::to_string(r);
    out += value == 1 ? "n" : ";" + std::to_string(value - 2) + "m";
  }
  // Oldest first, so that later pops uncover the same flags in the same order.
  for (std::size_t i = 0; i < m.keyboard_pushes; ++i) {
    out += "\x1b[>" + std::to_string(m.pushed[i]) + "u";
  }
  if (m.cursor_style != 0) out += "\x1b[" + std::to_string(m.cursor_style) + " q";
  for (const std::array<char, 3>& named : m.charsets) {
    if (named[0] == 0) continue;
    out += '\x1b';
    out.append(named.data(), named[2] == 0 ? 2 : 3);
  }
  if (m.shifted == 1) out += kShiftOut;
  if (m.shifted >= 2) out += m.shifted == 2 ? "\x1bn" : "\x1bo";
  return out;
}

std::string modes_resetting(const TermModes& m) {
  std::string out;
  // Terminals with this keyboard protocol keep a separate stack for each screen, so on the
  // alternate screen the pops must come before leaving it; on the main screen they are written
  // last.
  if (m.screen != AltScreen::kOff) out += keyboard_pops(m);
  const bool region = m.region != Span{};
  switch (m.screen) {
    case AltScreen::kOff:
    case AltScreen::k1049:
      if (m.screen == AltScreen::k1049) out += "\x1b[?1049l";
      // Done after 1049 l, so the cursor saved here cannot displace the one that 1049 restores.
      if (region) out += "\x1b" "7\x1b[r\x1b" "8";
      break;
    case AltScreen::k1047:
    case AltScreen::k47:
      out += "\x1b[?";
      out += alt_mode_name(m.screen);
      out += 'l';
      // Resetting the region homes the cursor; the row past the last is taken as the last.
      if (region) out += "\x1b[r";
      // Leaving 47 or 1047 restores no cursor, so it is put at the start of the last row.
      out += "\x1b[9999H";
      break;
  }
  // Leaving 1049 has already brought back the saved origin mode, so dec_on(6) would describe the
  // wrong moment. Switching origin mode off homes the cursor, hence the move to the last row.
  if (origin_after_leaving(m)) out += "\x1b[?6l\x1b[9999H";
  std::vector<std::uint16_t> on;
  std::vector<std::uint16_t> off;
  // Only origin mode is left out, being settled above. Margins get no sequence of their own,
  // because they go when mode 69 is switched off.
  dec_by_value(m, on, off, [](std::uint16_t mode) { return mode != 6; });
  append_modes(out, "\x1b[?", on, 'l');
  append_modes(out, "\x1b[?", off, 'h');
  append_modes(out, "\x1b[", m.ansi, 'l');
  if (m.keypad) out += "\x1b>";
  for (std::size_t r = 0; r < kKeyModifierResources; ++r) {
    if (m.key_modifiers[r] != 0) out += "\x1b[>" + std::to_string(r) + "m";
  }
  if (m.cursor_style != 0) out += "\x1b[0 q";
  for (std::size_t set = 0; set < m.charsets.size(); ++set) {
    if (m.charsets[set][0] == 0) continue;
    out += '\x1b';
    out += kCharsetIntroducers[set];
    out += 'B';
  }
  // Shift in returns to G0 from whichever of the other three sets was in use.
  if (m.shifted != 0) out += kShiftIn;
  if (m.palette) out += "\x1b]104\x1b\\";
  for (unsigned i = 0; i < 10; ++i) {
    // Bit 1, set by OSC 11, is undone by OSC 111.
    if (m.dynamic_colours & (1u << i)) out += "\x1b]" + std::to_string(110 + i) + "\x1b\\";
  }
  if (m.screen == AltScreen::kOff) out += keyboard_pops(m);
  return out;
}

}  // namespace ovix
