#include "base/elf_section.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "base/files.h"
#include "base/owned_fd.h"

namespace ovix {
namespace {

constexpr unsigned char kNativeData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// A 64-bit ELF file of this machine's byte order, whose section headers are the size this reads.
bool readable_header(const Elf64_Ehdr& header) {
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
         header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == kNativeData &&
         header.e_shentsize == sizeof(Elf64_Shdr);
}

// The bytes a section holds in the file, when they are at most `max_size`.
std::optional<std::string> bytes_of(const ReadAt& read_at, const Elf64_Shdr& section,
                                    std::size_t max_size) {
  if (section.sh_type == SHT_NOBITS || section.sh_size > max_size) return std::nullopt;
  return read_at(section.sh_offset, static_cast<std::size_t>(section.sh_size));
}

// The name at `offset` of a table of names, up to its NUL; nothing when it runs past the table.
std::optional<std::string_view> name_at(std::string_view names, std::uint64_t offset) {
  if (offset >= names.size()) return std::nullopt;
  const std::size_t nul = names.find('\0', static_cast<std::size_t>(offset));
  if (nul == std::string_view::npos) return std::nullopt;
  return names.substr(static_cast<std::size_t>(offset), nul - static_cast<std::size_t>(offset));
}

}  // namespace

std::optional<std::string> elf_section(const ReadAt& read_file_at, std::string_view name,
                                       std::size_t max_size) {
  // Every read is taken whole or not at all, whatever the reader gives.
  const ReadAt read_at = [&read_file_at](std::uint64_t offset, std::size_t size) {
    std::optional<std::string> bytes = read_file_at(offset, size);
    return bytes && bytes->size() == size ? bytes : std::nullopt;
  };
  Elf64_Ehdr header{};
  const std::optional<std::string> first = read_at(0, sizeof header);
  if (!first) return std::nullopt;
  std::memcpy(&header, first->data(), sizeof header);
  // A count of 0 with a table, or a names index of SHN_XINDEX, moves the real numbers into the
  // first section header: a file with more sections than this reads.
  const std::size_t count = header.e_shnum;
  if (!readable_header(header) || count == 0 || count > kMostElfSections ||
      header.e_shstrndx >= count) {
    return std::nullopt;
  }
  const std::optional<std::string> table = read_at(header.e_shoff, count * sizeof(Elf64_Shdr));
  if (!table) return std::nullopt;
  const auto section = [&table](std::size_t k) {
    Elf64_Shdr out{};
    std::memcpy(&out, table->data() + k * sizeof out, sizeof out);
    return out;
  };
  const std::optional<std::string> names = bytes_of(read_at, section(header.e_shstrndx), kMostElfNames);
  if (!names) return std::nullopt;
  for (std::size_t k = 0; k < count; ++k) {
    const Elf64_Shdr candidate = section(k);
    if (name_at(*names, candidate.sh_name) == name) return bytes_of(read_at, candidate, max_size);
  }
  return std::nullopt;
}

std::optional<std::string> read_elf_section(const std::string& path, std::string_view name,
                                            std::size_t max_size) {
  struct stat st {};
  const OwnedFd file(files::open_regular(path, st));
  if (file.fd < 0) return std::nullopt;
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  const ReadAt read_at = [&](std::uint64_t offset, std::size_t size) -> std::optional<std::string> {
    if (offset > file_size || size > file_size - offset) return std::nullopt;
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(file.fd, bytes.data() + done, size - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  };
  return elf_section(read_at, name, max_size);
}

}  // namespace ovix
