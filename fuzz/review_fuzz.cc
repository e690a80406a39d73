// A reviewed file's content and a noted line: any bytes locate without a crash, a line found
// once lies within the file's lines, and the message of the note names its number.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/activity/review.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace Review = mox::Review;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first line is the noted text, the rest the file.
  const std::size_t cut = std::min(bytes.find('\n'), bytes.size());
  const std::string_view text = bytes.substr(0, cut);
  const std::string_view content = bytes.substr(std::min(cut + 1, bytes.size()));
  const auto lines = static_cast<std::int64_t>(std::count(content.begin(), content.end(), '\n')) + 1;
  for (auto op : {Review::Op::add, Review::Op::ctx}) {
    const Review::Where where = Review::locate(text, op, content);
    if (const auto* line = std::get_if<Review::Line>(&where)) {
      if (line->number < 1 || line->number > lines) __builtin_trap();
    }
    if (const auto* many = std::get_if<Review::Ambiguous>(&where)) {
      if (many->count < 2 || many->count > lines) __builtin_trap();
    }
    const std::string message = Review::message(
        {{std::string(text), op, std::string(text), where, std::string(content)}}, text);
    if (message.find("\n\n1. ") == std::string::npos) __builtin_trap();
  }
  return 0;
}
