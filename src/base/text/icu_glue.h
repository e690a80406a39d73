// What the text layer's sources share in talking to ICU. Not part of the layer's contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace ovix::text {

// ICU measures texts with 32-bit signed lengths.
inline constexpr std::size_t kIcuMaxBytes =
    static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

inline bool all_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// `text` itself when it is well-formed UTF-8, else a copy in `storage` with each ill-formed
// sequence replaced by U+FFFD. ICU's UTF-8 functions copy ill-formed bytes through, and the
// layer promises well-formed results.
inline std::string_view well_formed(std::string_view text, std::string& storage) {
  if (utf8::is_valid(text)) return text;
  storage = utf8::lossy(text);
  return storage;
}

}  // namespace ovix::text
