// A scanner of terminal output for the signals a front end shows: the bell, and the
// notifications that programs send as operating-system-command strings (OSC 9, 99 and 777).
// ESC ] opens a string; BEL or ESC \ ends it. Other escape sequences are passed over.
//
// Unlike the holder's own scanner (rude/osc.h), which stops collecting a string once it is too
// long and drops it, this one keeps the first 4,096 bytes of a string and still reads it when it
// ends, and an ESC inside a string that does not end it is kept as part of it.
//
// The state carries over between calls, so a sequence split across reads is read whole. One
// scanner per terminal stream, used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

struct TermSignals {
  enum class State { ground, esc, osc, oscEsc };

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

  // The bytes of a string kept at most (one more when the last addition was an ESC pair).
  static constexpr std::size_t kMaxCollected = 4096;

  State s = State::ground;
  std::string osc;  // the bytes of the string being collected

  // The events completed by `bytes`, in the order their last byte arrived.
  std::vector<Event> scan(std::string_view bytes);
};

}  // namespace mox
