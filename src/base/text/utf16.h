// UTF-16 code units: the unit some of the library's rules count in and hand positions over in
// (ranges into a text, positions in a line of input, the length limit of an outside pattern),
// and the form ICU's regular expressions run on fastest. A scalar above U+FFFF takes two units.
//
// Every function reads UTF-8 the same way: each well-formed sequence is one scalar, and each
// ill-formed byte is one U+FFFD (one unit), as text::scalar_at reads it, so lengths, offsets and
// converted texts always agree with one another.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

namespace ovix::text {

// The length of the text in UTF-16 units.
std::size_t utf16_length(std::string_view text);

// The text as UTF-16, and back. Converting back writes an unpaired surrogate as U+FFFD.
icu::UnicodeString to_utf16(std::string_view text);
std::string from_utf16(const icu::UnicodeString& text);
std::string from_utf16(const icu::UnicodeString& text, std::size_t begin, std::size_t end);

// Maps between byte offsets of a UTF-8 text and UTF-16 unit offsets of the same text, both
// ways, in logarithmic time after one linear pass. The text must outlive the map.
class Utf16Offsets {
 public:
  explicit Utf16Offsets(std::string_view text);

  std::size_t utf16_size() const { return units_; }

  // The unit offset of a byte offset. A byte offset inside a scalar's sequence maps to the
  // offset of that scalar; one past the end maps to utf16_size().
  std::size_t to_utf16(std::size_t byte) const;

  // The byte offset of a unit offset. A unit offset between the two units of a surrogate pair
  // maps to the start of that scalar; one past the end maps to the text's size.
  std::size_t to_bytes(std::size_t unit) const;

 private:
  struct Mark {
    std::size_t byte;
    std::size_t unit;
  };
  std::string_view text_;
  std::size_t units_ = 0;
  std::vector<Mark> marks_;  // a scalar start every kStride scalars, first at 0
};

}  // namespace ovix::text
