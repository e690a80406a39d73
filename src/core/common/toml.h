// The system's own TOML reader: the small subset in which its configuration files are written
// (`people.toml`, the tab-order file, `mox.toml`), not a general TOML library. Callers parse the
// whole text once and walk the root table with the accessors of TOMLValue.
//
// What is read:
//   # comment                       to the end of the line, unless inside a "..." string
//   key = value                     one line each; the key is trimmed, then stripped of " and '
//                                   at both ends; a dot is part of the key (no nesting); a key
//                                   given again overwrites the earlier value
//   [name]                          a table in the root; later keys go into it; opened again, it
//                                   is extended; there is no way back to the root
//   [[name]]                        a new table appended to the array of tables `name`
//   "text"                          \n is a line feed, \t a tab, \x any other character x
//   true false                      lower case only
//   123  +5  -7  007                ASCII digits with an optional sign, within 64 bits
//   1.5  1e3  inf  nan  0x1p3       whatever strtod reads completely in the C locale
//   [a, b, ...]  {k = v, ...}       on one line; commas optional, a trailing one allowed
// Everything else fails with the first error and the number of its line: names with a dot,
// single-quoted strings, dates, underscores in numbers, values spread over several lines.
//
// A character here is a grapheme cluster: a quote, bracket or "=" followed by a combining mark
// is not that punctuation. Whitespace (for trimming) is the space separators and the tab;
// a blank (between tokens) is only a space or a tab. Lines end at each line feed; a carriage
// return before it stays on the line, so a file with CR LF line ends fails at its first line.
//
// Beyond the subset's own rules the reader refuses two things no configuration file holds:
// text that is not UTF-8, and arrays or inline tables nested deeper than kMaxNesting.
//
// Pure: no input or output, no state between calls; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mox {

// One value of a configuration file.
class TOMLValue {
 public:
  using Array = std::vector<TOMLValue>;
  using Table = std::map<std::string, TOMLValue>;

  // The cases, in this order.
  enum class Kind { string, integer, floating, boolean, array, table };

  // The boolean false.
  TOMLValue() : value_(false) {}
  static TOMLValue string(std::string text) { return TOMLValue(Holder(std::move(text))); }
  static TOMLValue integer(std::int64_t n) { return TOMLValue(Holder(n)); }
  static TOMLValue floating(double d) { return TOMLValue(Holder(d)); }
  static TOMLValue boolean(bool b) { return TOMLValue(Holder(b)); }
  static TOMLValue array(Array elements) { return TOMLValue(Holder(std::move(elements))); }
  static TOMLValue table(Table entries);

  TOMLValue(const TOMLValue& other);
  TOMLValue& operator=(const TOMLValue& other);
  TOMLValue(TOMLValue&&) noexcept;
  TOMLValue& operator=(TOMLValue&&) noexcept;
  ~TOMLValue();

  Kind kind() const { return static_cast<Kind>(value_.index()); }

  // The accessors: each gives nothing when the case does not fit.
  std::optional<std::string_view> str() const;  // a string's text
  std::optional<std::int64_t> integer() const;  // an integer (a floating value gives nothing)
  std::optional<double> number() const;         // a floating value, or an integer as a double
  std::optional<bool> boolean() const;
  const Array* arr() const;
  const Table* tbl() const;
  Array* arr();
  Table* tbl();
  // The texts of an array of strings only: [] gives an empty list, ["a", 1] nothing.
  std::optional<std::vector<std::string>> strArray() const;

  // The same case and equal payloads, element by element and key by key; an integer never
  // equals a floating value.
  friend bool operator==(const TOMLValue& a, const TOMLValue& b);

 private:
  // Tables are held through a pointer: a map of a type cannot be a member of that type.
  using TablePtr = std::unique_ptr<Table>;
  using Holder = std::variant<std::string, std::int64_t, double, bool, Array, TablePtr>;
  explicit TOMLValue(Holder value) : value_(std::move(value)) {}

  Holder value_;
};

using TOMLTable = TOMLValue::Table;

// Why a configuration file was not read: the 1-based line of the offending line (below 1 when no
// line applies) and the message.
struct ConfigError {
  std::int64_t line = 0;
  std::string message;

  // "mox.toml:<line>: <message>", or "mox.toml: <message>" when no line applies.
  std::string description() const;

  bool operator==(const ConfigError&) const = default;
};

namespace TOML {

// Arrays and inline tables may nest this deep; one more level is refused.
inline constexpr int kMaxNesting = 128;

// The root table of a whole file, or its first error. There is no partial result.
using Result = std::variant<TOMLTable, ConfigError>;
Result parse(std::string_view text);

// One line without its comment: everything from the first "#" that is outside a double-quoted
// string. A backslash inside such a string protects the character after it.
std::string_view stripComment(std::string_view line);

}  // namespace TOML

}  // namespace mox
