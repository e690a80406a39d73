// The end of a large line-oriented file (an agent tool's JSONL transcript) without reading the
// whole file, for the workspace's front ends: chunks are read backwards until more than
// `minLines` line breaks were seen or `maxBytes` were spent, the partial first line is dropped,
// and lines that carry huge embedded data (pasted images and the like) have those values
// emptied so that what is returned stays small enough to parse.
//
// Up to maxBytes + chunk - 1 bytes are read; the result is every complete line of the chunks
// read, so it may hold more than `minLines` lines. Invalid UTF-8 is repaired (U+FFFD). The file
// is closed on every path out. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mox::TranscriptTail {

inline constexpr std::size_t blobLimit = 400000;

// The tail as text, lines joined by "\n" (a final line break gives a final empty line).
// Nothing when the file cannot be opened; the empty text when its size cannot be learned, it is
// empty, `minLines` is negative or `maxBytes` is 0. A `chunk` of 0 counts as 1.
std::optional<std::string> read(const std::string& path, std::int64_t minLines,
                                 std::uint64_t maxBytes, std::uint64_t chunk);

// One line with every `"data":"` value longer than `limit` UTF-8 bytes emptied. Escapes are not
// read: a value ends at the next double quote; one without a closing quote is kept.
std::string elide(std::string_view line, std::size_t limit);

}  // namespace mox::TranscriptTail
