// What a terminal session's programs tell the holder through their own output: bells and
// notifications (which ask for attention), other OSC strings (whose numbers the record lists),
// and session marks: gates that wait for a person's answer, verdicts of checking tools, and the
// closing of gates. The loop hands every signal of a pseudo-terminal read here, in order, before
// the read itself reaches the viewers.
//
// A gate is answered by a viewer with the answerer role: the holder writes the answer word into
// a new file named after the gate's id in the session's marks folder (OVIX_MARK_DIR), where the
// program that raised the gate reads it. The id is checked against the mark id rule before any
// path is made from it, the file is created exclusively (nothing is overwritten) and no symbolic
// link is followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "hold/holder/holder_state.h"
#include "rude/osc.h"

namespace ovix {

inline constexpr std::size_t kMaxOpenGates = 8;
// What a session's output may leave in the holder's state is bounded, whatever the program
// prints: programs use a handful of OSC numbers and checking tools, and a program that prints
// endless different ones must not grow the state, and the record rewritten from it, without end.
// `signals` keeps at most this many numbers besides the three notification numbers (which are
// always kept); a number beyond them is neither kept nor logged.
inline constexpr std::size_t kMaxOtherSignals = 256;
// `verdicts` keeps the latest verdicts of at most this many tools: a verdict of a new tool
// beyond them takes the place of the tool whose latest verdict is the oldest.
inline constexpr std::size_t kMaxVerdictTools = 64;
// A notification's text is logged cut to this many characters (Unicode scalar values).
inline constexpr std::size_t kNotifyLogChars = 160;

// Scans one pseudo-terminal read for signals and handles each in the order met, then refreshes
// the record once when they held marks. Several bells in one read make one "bell" line. The lines
// they cause are written under the session log's budget of signal lines. The scan goes through
// the read in slices of kScanSlice bytes, reusing the session's one buffer of found signals, so
// output dense with escapes costs neither an allocation per read nor a buffer larger than a
// slice's signals.
inline constexpr std::size_t kScanSlice = 1024;
void handle_output_signals(HolderState& state, TerminalSession& term, std::string_view bytes);

// Handles signals already found, as handle_output_signals does for one read.
void handle_osc_signals(HolderState& state, const std::vector<OscSignal>& signals);

// One session mark: kept (gates, verdicts), logged and sent to every viewer. The record is not
// refreshed here: handle_osc_signals refreshes it once for all the marks of a read, before the
// read's output goes out.
void handle_mark(HolderState& state, const SessionMark& mark);

// The "answer" request of a terminal session from viewer `number` (which passed the role gate):
// writes the answer file of an open gate and replies, or refuses. The gates are taken as they
// stand: the caller reaps a program that has ended first (reap_child), which closes them.
void gate_answer(HolderState& state, std::uint32_t number, const nlohmann::json& request);

// Writes `answer` into a new file `id` in the folder `marks_dir` (mode 0600, whole, only where
// nothing stands yet, never through a symbolic link, in the folder itself rather than one a link
// in its place leads to). On failure the Error holds the
// system's description of the error. An id that breaks the mark id rule is refused before any
// path is made.
Result<void> write_answer_file(const std::string& marks_dir, std::string_view id,
                               std::string_view answer);

}  // namespace ovix
