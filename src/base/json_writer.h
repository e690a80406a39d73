// The one JSON writer of every program. Output is compact (no whitespace between tokens), with
// object keys in ascending byte order (nlohmann::json keeps objects in a std::map, whose
// std::string keys compare as unsigned bytes) and only the characters below escaped:
//   "  \  U+0008 U+0009 U+000A U+000C U+000D  as \" \\ \b \t \n \f \r
//   every other character below U+0020        as \u00XX (lower-case hex)
// Everything else, U+007F and non-ASCII included, is written as its own UTF-8 bytes.
// Integers are exact; other numbers take the shortest text that reads back to the same double;
// a number that is not finite is written as null.
//
// The pretty form (write_pretty) is the same text with white space added for people: each member
// and element on a line of its own, indented two spaces per level, " : " between a key and its
// value, and an empty object or array written "{}" or "[]". No line feed follows the last "}".
// There is one pretty form: documents whose layout is pinned (agent declarations) and those
// whose readers accept any white space (the idea hand-off sidecar) share it.
//
// The holder and the library differ in two details, which are flags of one writer rather than
// two copies of it: whether "/" is escaped, and whether a float with no fraction keeps ".0".
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ovix::json {

struct Style {
  bool escape_solidus = false;     // write "/" as "\/"
  bool float_keeps_point = true;   // write the double 5.0 as "5.0" rather than "5"
};

// The holder's texts: records, frames, event lines, verb answers.
inline constexpr Style kHolder{false, true};
// The library's texts (the daemon's answers and files), which escape the solidus.
inline constexpr Style kLibrary{true, false};

// Appends the text of `value` to `out`. Returns false, leaving `out` in an unspecified state,
// when a string or key is not valid UTF-8: such a value has no JSON text.
bool append(std::string& out, const nlohmann::json& value, const Style& style = kHolder);

// The text of `value`, or nothing when a string or key in it is not valid UTF-8.
std::optional<std::string> write(const nlohmann::json& value, const Style& style = kHolder);

// The pretty form of `value` (see above), or nothing when a string or key is not valid UTF-8.
std::optional<std::string> write_pretty(const nlohmann::json& value, const Style& style = kHolder);

// Appends one JSON string literal (quotes included); false when `text` is not valid UTF-8.
bool append_string(std::string& out, std::string_view text, const Style& style = kHolder);

// Appends the number as the writer writes it.
void append_double(std::string& out, double value, const Style& style = kHolder);

}  // namespace ovix::json
