#include "hold/verbs/alt_screen.h"

#include <algorithm>

namespace ovix {
namespace {

constexpr char kEsc = 0x1b;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1a;
// Above every mode number, so a long run of digits neither overflows nor becomes one.
constexpr std::uint32_t kParamCap = 100000;

// C0 controls (carried out) and DEL (ignored): neither ends a sequence it comes in.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

AltScreen alt_mode(std::uint32_t param) {
  switch (param) {
    case 47: return AltScreen::k47;
    case 1047: return AltScreen::k1047;
    case 1049: return AltScreen::k1049;
    default: return AltScreen::kOff;
  }
}

void end_param(AltScreenTracker& t) {
  if (t.first == AltScreen::kOff) t.first = alt_mode(t.param);
  t.param = 0;
}

void start_csi(AltScreenTracker& t) {
  t.state = AltScreenTracker::State::csi;
  t.csi_start = true;
  t.dec_private = false;
  t.param = 0;
  t.first = AltScreen::kOff;
}

// A sequence ended by `final`: set or reset of the modes it named.
void finish_csi(AltScreenTracker& t, char final) {
  end_param(t);
  if (!t.dec_private || t.first == AltScreen::kOff) return;
  if (final == 'h' && t.screen == AltScreen::kOff) t.screen = t.first;
  if (final == 'l') t.screen = AltScreen::kOff;
}

// A byte inside ESC [ ... up to its final byte.
void csi_byte(AltScreenTracker& t, char c) {
  const bool start = t.csi_start;
  t.csi_start = false;
  if (c >= '0' && c <= '9') {
    t.param = std::min<std::uint32_t>(t.param * 10 + static_cast<std::uint32_t>(c - '0'), kParamCap);
  } else if (c == ';') {
    end_param(t);
  } else if (c == '?' && start) {
    t.dec_private = true;
  } else if (c >= 0x40 && c <= 0x7e) {
    finish_csi(t, c);
    t.state = AltScreenTracker::State::ground;
  } else if (is_control(c)) {
    t.csi_start = start;
  } else {
    // Another prefix, a misplaced "?", ":" or an intermediate: some other sequence.
    t.state = AltScreenTracker::State::csi_ignore;
  }
}

}  // namespace

void alt_screen_scan(AltScreenTracker& t, std::string_view bytes) {
  using State = AltScreenTracker::State;
  for (const char c : bytes) {
    if (c == kEsc) {
      t.state = State::escape;
      continue;
    }
    if (c == kCan || c == kSub) {
      t.state = State::ground;
      continue;
    }
    switch (t.state) {
      case State::ground:
        break;
      case State::escape:
        if (c == '[') {
          start_csi(t);
        } else if (!is_control(c)) {
          t.state = State::ground;
        }
        break;
      case State::csi:
        csi_byte(t, c);
        break;
      case State::csi_ignore:
        if (c >= 0x40 && c <= 0x7e) t.state = State::ground;
        break;
    }
  }
}

}  // namespace ovix
