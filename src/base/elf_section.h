// One named section of an ELF file, found through the file's own headers: the file header, the
// table of section headers, the table of section names, and then the section's bytes. Nothing
// else of the file is read, so a look costs a few short reads whatever the file's size, and no
// part of the file is loaded or run.
//
// Only a 64-bit file in this machine's byte order is read: what is looked for is a program built
// for this machine. Anything else, a file cut short, a header that points outside the file, more
// sections than kMostElfSections or a table of names over kMostElfNames bytes, has no section.
//
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovix {

inline constexpr std::size_t kMostElfSections = 4096;
inline constexpr std::size_t kMostElfNames = 64 * 1024;

// Reads `size` bytes of a file from `offset`; nothing when the file has fewer there or a read
// fails.
using ReadAt = std::function<std::optional<std::string>(std::uint64_t offset, std::size_t size)>;

// The bytes of the first section called `name`; nothing when there is none, when it holds more
// than `max_size` bytes or none in the file (a section only reserved in memory), or when the
// file is not one this reads (above).
std::optional<std::string> elf_section(const ReadAt& read_at, std::string_view name,
                                       std::size_t max_size);

// The same of the regular file at `path` (opened without blocking, so a fifo planted there does
// not hold the caller).
std::optional<std::string> read_elf_section(const std::string& path, std::string_view name,
                                            std::size_t max_size);

}  // namespace ovix
