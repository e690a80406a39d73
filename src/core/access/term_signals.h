// A scanner of terminal output for the signals a front end shows: the bell, and the
// notifications that programs send as operating-system-command strings (OSC 9, 99 and 777).
// The bytes are read by the terminal-output tokenizer (rude/term_tokens.h), as terminals read
// them: ESC ] opens a string, BEL or ESC \ ends it, and any other ESC (or a CAN or SUB) cuts it
// short, unread. Other escape sequences are passed over; a BEL carried out outside a string is a
// bell.
//
// Unlike the holder's own scanner (rude/osc.h), which drops a string that is too long, this one
// reads the first 4,096 bytes of such a string when it ends, and an OSC 7475 is no more than its
// number.
//
// The state carries over between calls, so a sequence split across reads is read whole. One
// scanner per terminal stream, used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rude/term_tokens.h"

namespace mox {

struct TermSignals {
  struct Event {
    enum class Kind { notify, osc, bell };
    Kind kind = Kind::bell;
    std::int64_t code = 0;  // 9, 99 or 777 for notify; the OSC number (-1 for none) for osc
    std::string text;       // the notification's text (invalid UTF-8 replaced)

    static Event notify(std::int64_t code, std::string text) {
      return {Kind::notify, code, std::move(text)};
    }
    static Event osc(std::int64_t code) { return {Kind::osc, code, {}}; }
    static Event bell() { return {Kind::bell, 0, {}}; }
    bool operator==(const Event&) const = default;
  };

  // The bytes of a string read at most.
  static constexpr std::size_t kMaxCollected = 4096;

  ovix::TermTokenizer tokens{{.sequences = false, .ground_controls = ovix::control_bits({0x07})}};

  // The events completed by `bytes`, in the order their last byte arrived.
  std::vector<Event> scan(std::string_view bytes);
};

}  // namespace mox
