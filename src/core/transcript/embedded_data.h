// Shortening of transcript lines that carry huge embedded data: every value that follows the
// eight bytes `"data":"` (pasted images, file blobs) and is longer than a limit is dropped.
// Escapes are not read: a value ends at the next double quote, and a value without a closing
// quote is kept whole. Both follow-side readers use it, each with its own way of marking a drop.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mox::EmbeddedData {

enum class Dropped {
  empty,  // the value becomes ""
  noted,  // the value becomes "elided:<its length in bytes>"
};

std::string elide(std::string_view line, std::size_t limit, Dropped dropped);

}  // namespace mox::EmbeddedData
