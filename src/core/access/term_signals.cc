#include "core/access/term_signals.h"

#include <variant>

#include "rude/osc.h"

namespace mox {

namespace {

static_assert(ovix::kStringKept >= TermSignals::kMaxCollected);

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
  tokens.feed(bytes);
  while (const ovix::TermToken* t = tokens.next()) {
    if (t->kind == ovix::TokenKind::control) {
      if (t->final == 0x07) events.push_back(Event::bell());
    } else if (t->kind == ovix::TokenKind::osc && t->end_how == ovix::TokenEnd::done) {
      events.push_back(finish(t->data.substr(0, kMaxCollected)));
    }
  }
  return events;
}

}  // namespace mox
