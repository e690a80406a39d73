// A half-open range [begin, end) of offsets into a text: bytes of UTF-8 or units of UTF-16, as
// the function that hands it out says.
#pragma once

#include <cstddef>

namespace ovix::text {

struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - begin; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

}  // namespace ovix::text
