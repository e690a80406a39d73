/*
 * Feeds output through the tracker's tokenizer and applies each finished sequence to its modes:
 * the alternate screen, origin mode and the count of keyboard flag pushes. Both tokenizer and
 * modes persist between calls, so reads must arrive in stream order.
 */
#include "rude/screen_modes.h"

#include <algorithm>

namespace ovix {
namespace {

AltScreen alt_mode(std::uint32_t param) {
  switch (param) {
    case 47: return AltScreen::k47;
    case 1047: return AltScreen::k1047;
    case 1049: return AltScreen::k1049;
    default: return AltScreen::kOff;
  }
}

// CSI ? Pm h or l: each mode named, in order.
void set_private_modes(ScreenModes& m, const TermToken& t, bool set) {
  // Order counts: from origin off, "?6;1049h" saves origin as on, while "?1049;6h" saves it as
  // off.
  for (std::size_t i = 0; i < t.param_count; ++i) {
    const std::uint32_t mode = t.params[i];
    if (mode == 6) {
      m.origin = set;
      continue;
    }
    const AltScreen alt = alt_mode(mode);
    if (alt == AltScreen::kOff) continue;
    // Only the first entry is recorded: 1049 set after 1047 leaves k1047 and saves no origin.
    if (set && m.screen == AltScreen::kOff) {
      m.screen = alt;
      if (alt == AltScreen::k1049) m.origin_saved = m.origin;
    } else if (!set && m.screen != AltScreen::kOff) {
      // Origin comes back only when 1049 both entered and left; any of the three modes leaves the
      // screen.
      if (mode == 1049 && m.screen == AltScreen::k1049) m.origin = m.origin_saved;
      m.screen = AltScreen::kOff;
    }
  }
}

void take(ScreenModes& m, const TermToken& t) {
  if (t.end_how != TokenEnd::done) return;
  if (t.kind == TokenKind::esc) {
    if (t.final == 'c' && t.intermediate_count == 0) m = {};
    return;
  }
  if (t.kind != TokenKind::csi || t.ignored || t.subparams) return;
  if (t.marker == '?' && t.intermediate_count == 0 && (t.final == 'h' || t.final == 'l')) {
    set_private_modes(m, t, t.final == 'h');
  } else if (t.final == 'u' && t.intermediate_count == 0 && t.marker == '>') {
    m.keyboard_pushes = std::min(m.keyboard_pushes + 1, kMaxKeyboardPushes);
  } else if (t.final == 'u' && t.intermediate_count == 0 && t.marker == '<') {
    const std::uint32_t n = std::max<std::uint32_t>(t.param(0, 1), 1);
    // The count is unsigned, so the pop is capped: popping 5 of 2 leaves 0, and a pop of 0 counts
    // as 1.
    m.keyboard_pushes -= std::min(n, m.keyboard_pushes);
  } else if (t.final == 'p' && t.marker == 0 && t.intermediates_are("!")) {
    // A soft reset leaves the screen, the saved origin and the pushes alone.
    m.origin = false;
  }
}

}  // namespace

void track_screen_modes(ScreenModeTracker& tracker, std::string_view bytes) {
  tracker.tokens.feed(bytes);
  while (const TermToken* t = tracker.tokens.next()) take(tracker.modes, *t);
}

bool origin_after_leaving(const ScreenModes& modes) {
  return modes.screen == AltScreen::k1049 ? modes.origin_saved : modes.origin;
}

}  // namespace ovix
