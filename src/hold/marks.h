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

#include "hold/holder_state.h"
#include "rude/osc.h"

namespace ovix {

inline constexpr std::size_t kMaxOpenGates = 8;
// A notification's text is logged cut to this many characters (Unicode scalar values).
inline constexpr std::size_t kNotifyLogChars = 160;

// Handles the signals of one pseudo-terminal read, in order. Several bells in one read make one
// "bell" line.
void handle_osc_signals(HolderState& state, const std::vector<OscSignal>& signals);

// One session mark: kept (gates, verdicts), logged, sent to every viewer, and the record
// refreshed.
void handle_mark(HolderState& state, const SessionMark& mark);

// The "answer" request of a terminal session from viewer `number` (which passed the role gate):
// writes the answer file of an open gate and replies, or refuses.
void gate_answer(HolderState& state, std::uint32_t number, const nlohmann::json& request);

// Writes `answer` into a new file `id` in the folder `marks_dir` (mode 0600, created exclusively,
// neither the folder nor the file through a symbolic link). Nothing on success, else the
// system's description of the error. An id that breaks the mark id rule is refused before any
// path is made.
std::optional<std::string> write_answer_file(const std::string& marks_dir, std::string_view id,
                                             std::string_view answer);

}  // namespace ovix
