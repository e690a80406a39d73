/*
 * Copies a line piece by piece, leaving out the long values that follow the needle, in one forward
 * pass without parsing JSON. Keys and quotes around a dropped value are copied, so the line keeps
 * its structure.
 */
#include "core/transcript/embedded_data.h"

#include <algorithm>

namespace mox::EmbeddedData {

std::string elide(std::string_view line, std::size_t limit, Dropped dropped) {
  // A value is part of the line, so a line within the limit has no value to drop.
  if (line.size() <= limit) return std::string(line);
  static constexpr std::string_view kNeedle = "\"data\":\"";
  std::string out;
  out.reserve(std::min<std::size_t>(line.size(), 1048576));
  std::size_t at = 0;
  for (;;) {
    const std::size_t hit = line.find(kNeedle, at);
    if (hit == std::string_view::npos) {
      out.append(line.substr(at));
      return out;
    }
    const std::size_t value = hit + kNeedle.size();
    out.append(line.substr(at, value - at));
    const std::size_t quote = line.find('"', value);
    if (quote == std::string_view::npos) {
      out.append(line.substr(value));
      return out;
    }
    // With a limit of 4, a value of 4 bytes is copied and one of 5 becomes "elided:5" or nothing.
    const std::size_t length = quote - value;
    if (length <= limit) {
      out.append(line.substr(value, length));
    } else if (dropped == Dropped::noted) {
      out += "elided:";
      out += std::to_string(length);
    }
    out += '"';
    // The search resumes after the closing quote, so text inside a value is not searched again.
    at = quote + 1;
  }
}

}  // namespace mox::EmbeddedData
