// The lines of a paste, as the paste rules count them: the pieces between line feeds, empty
// pieces kept (so an empty text is one line). A carriage return just before a line feed belongs
// to the break, so a text copied with CR LF line ends reads the same as one with LF alone.
// Walking never copies the text, so a paste of any size costs one pass. Pure; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace mox::PasteLines {

// The number of pieces between line feeds.
std::int64_t count(std::string_view text);

// Calls fn(line) for each piece in order, without its line feed or the carriage return before
// it; stops when fn returns false.
void each(std::string_view text, const std::function<bool(std::string_view)>& fn);

}  // namespace mox::PasteLines
