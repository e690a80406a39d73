// The escape reader of a terminal session's output. Programs in the session speak to the holder
// through what they print: the bell, notifications as operating-system-command strings (OSC 9,
// 99 and 777), and session marks, small JSON records carried by OSC 7475. The holder runs every
// pseudo-terminal read through osc_scan before relaying it; scanning never changes the output.
//
// The bytes are read by the terminal-output tokenizer (term_tokens.h), as terminals read them:
// ESC ] opens an OSC string and BEL or ESC \ ends it; an ESC followed by anything else, or a CAN
// or SUB, cuts it short; a BEL is a bell wherever it is carried out, outside strings. The state
// carries over from read to read, so a sequence split between reads is read as if it had arrived
// whole. One scanner per terminal session, used from the holder's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "rude/term_tokens.h"

namespace ovix {

// What of one OSC string is read is capped, so a program that opens a string and never ends it
// costs a fixed amount. A mark's string ("7475;" and its JSON) has the smaller cap, which bounds
// a mark's JSON text to 3,500 bytes. A string longer than its cap has overflowed.
inline constexpr std::size_t kOscBufferCap = 4096;
inline constexpr std::size_t kMarkBufferCap = 3505;
inline constexpr std::string_view kMarkPrefix = "7475;";

// A gate's expiry when it names none, and the longest it may ask for, in seconds.
inline constexpr std::uint64_t kGateDefaultExpiry = 900;
inline constexpr std::uint64_t kGateMaxExpiry = 3600;

struct OscScanner {
  // Only strings and the bell matter here: CSIs and other escapes are read as ground bytes, which
  // keeps the scan of output dense with colours as fast as a search for ESC and BEL.
  TermTokenizer tokens{{.sequences = false, .ground_controls = control_bits({0x07})}};
};

// A session mark that passed every check: a JSON object holding only the known keys
// (v, id, kind, tool, title, severity, verdict, falsifier, outcome, detail, command, receipts,
// expires_in). `id` and `kind` are always texts; a "gate" always carries an integer expires_in
// of at most 3,600.
struct SessionMark {
  nlohmann::json object;

  const std::string& id() const { return object.at("id").get_ref<const std::string&>(); }
  const std::string& kind() const { return object.at("kind").get_ref<const std::string&>(); }
  bool operator==(const SessionMark&) const = default;
};

struct OscBell {
  bool operator==(const OscBell&) const = default;
};

// OSC 9, 99 or 777 with its text (invalid UTF-8 in it replaced by U+FFFD).
struct OscNotification {
  std::int64_t number = 0;
  std::string text;
  bool operator==(const OscNotification&) const = default;
};

// Any other finished OSC string; the number is -1 when it cannot be read.
struct OscOther {
  std::int64_t number = 0;
  bool operator==(const OscOther&) const = default;
};

// An OSC 7475 string that is not a valid mark.
struct DroppedMark {
  std::string_view reason;          // "too long", "utf8", "parse" or "schema"
  std::optional<std::string> tool;  // for "schema": the mark's `tool` when it is a text
  bool operator==(const DroppedMark&) const = default;
};

using OscSignal = std::variant<OscBell, OscNotification, OscOther, SessionMark, DroppedMark>;

// The number of an OSC string: the bytes before its first ";" read as a decimal signed 64-bit
// number with an optional sign; -1 for anything else (empty, a lone sign, another character, out
// of range).
std::int64_t osc_number(std::string_view number_part);

// An OSC string's data split at its first ";": its number (osc_number of what comes before) and
// what comes after (empty without a ";").
struct OscParts {
  std::int64_t number = -1;
  std::string_view rest;
};
OscParts osc_parts(std::string_view data);

// "m-" followed by 8 to 32 ASCII letters or digits: the rule of a mark's `id`. Gate ids later
// name answer files, so nothing else (no separator, no dot) may pass.
bool is_mark_id(std::string_view id);

// Runs the bytes of one read through the scanner; returns the signals completed within them,
// in the order met.
std::vector<OscSignal> osc_scan(OscScanner& scanner, std::string_view bytes);

// The same, appending to `signals`: a caller that keeps one vector from read to read pays for its
// growth once, which matters for output dense with OSC strings (thousands in one read).
void osc_scan(OscScanner& scanner, std::string_view bytes, std::vector<OscSignal>& signals);

// The signal of one finished OSC string, given its collected bytes and whether any were
// discarded; nothing for an overflowed string that is not a mark.
std::optional<OscSignal> read_osc(std::string_view collected, bool overflow);

// The signal of a mark's JSON text (the bytes after "7475;" of a string that did not overflow):
// the mark, or a dropped mark with its reason.
OscSignal read_mark(std::string_view json_text);

}  // namespace ovix
