#include "core/access/term_signals.h"

#include <variant>

#include "rude/osc.h"

namespace mox {

namespace {

constexpr char kBel = 0x07;
constexpr char kEsc = 0x1B;

// The event of a finished string. The holder's reader makes the same split and the same words
// of OSC 9, 99 and 777; only its marks (OSC 7475) mean nothing here.
TermSignals::Event finish(std::string_view collected) {
  if (collected.starts_with(ovix::kMarkPrefix)) return TermSignals::Event::osc(7475);
  const std::optional<ovix::OscSignal> signal = ovix::read_osc(collected, false);
  if (signal) {
    if (const auto* note = std::get_if<ovix::OscNotification>(&*signal)) {
      return TermSignals::Event::notify(note->number, note->text);
    }
    if (const auto* other = std::get_if<ovix::OscOther>(&*signal)) {
      return TermSignals::Event::osc(other->number);
    }
  }
  return TermSignals::Event::osc(-1);
}

}  // namespace

std::vector<TermSignals::Event> TermSignals::scan(std::string_view bytes) {
  std::vector<Event> events;
  for (const char b : bytes) {
    switch (s) {
      case State::ground:
        if (b == kBel) {
          events.push_back(Event::bell());
        } else if (b == kEsc) {
          s = State::esc;
        }
        break;
      case State::esc:
        if (b == ']') {
          osc.clear();
          s = State::osc;
        } else if (b != kEsc) {
          s = State::ground;
        }
        break;
      case State::osc:
        if (b == kEsc) {
          s = State::oscEsc;
        } else if (b == kBel) {
          events.push_back(finish(osc));
          s = State::ground;
        } else if (osc.size() < kMaxCollected) {
          osc.push_back(b);
        }
        break;
      case State::oscEsc:
        if (b == '\\') {
          events.push_back(finish(osc));
          s = State::ground;
        } else {
          if (osc.size() < kMaxCollected) {
            osc.push_back(kEsc);
            osc.push_back(b);
          }
          s = State::osc;
        }
        break;
    }
  }
  return events;
}

}  // namespace mox
