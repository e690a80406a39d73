// A section found through an ELF file's headers: every field the look trusts is checked against
// the file before it is used, and a file that is not one it reads has no section.
#include "base/elf_section.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "elf_image.h"
#include "temp_dir.h"

namespace ovix::test {
namespace {

using namespace std::string_literals;

// The lambda refers to the image without copying it, so the string must outlive the reader.
// Comparing the offset first keeps the subtraction from wrapping: in an image of 100 bytes, offset
// 90 with size 10 is served, and size 11 gives nothing.
ReadAt reader_of(const std::string& image) {
  return [&image](std::uint64_t offset, std::size_t size) -> std::optional<std::string> {
    if (offset > image.size() || size > image.size() - offset) return std::nullopt;
    return image.substr(static_cast<std::size_t>(offset), size);
  };
}

// Changes the header of section `k` (0 is the null section) of an image.
void change_section(std::string& image, std::size_t k, const std::function<void(Elf64_Shdr&)>& change) {
  // The table is found through e_shoff as the image holds it now, and `k` is not checked, so it
  // must name a header that is really there. Copying out and back with memcpy avoids reading a
  // struct at an address that may not be aligned for it.
  const std::size_t at = elf_header(image).e_shoff + k * sizeof(Elf64_Shdr);
  Elf64_Shdr h{};
  std::memcpy(&h, image.data() + at, sizeof h);
  change(h);
  std::memcpy(image.data() + at, &h, sizeof h);
}

void change_header(std::string& image, const std::function<void(Elf64_Ehdr&)>& change) {
  Elf64_Ehdr h = elf_header(image);
  change(h);
  put_elf_header(image, h);
}

TEST(ElfSection, OnlyWhatTheHeadersTrulyPointAtIsRead) {
  // Counting the null section as 0, the two .mark sections are 2 and 3, and the table of names
  // that the cases below change is 6. The `s` suffix keeps the NUL, so the first .mark holds five
  // bytes.
  const std::string image = elf_image({{".text", "code"},
                                       {".mark", "mark\0"s},
                                       {".mark", "second"},
                                       {".bss", "zzzz", SHT_NOBITS},
                                       {".big", std::string(100, 'b')}});
  using Change = std::function<void(std::string&)>;
  const auto header = [](std::function<void(Elf64_Ehdr&)> f) -> Change {
    return [f](std::string& image) { change_header(image, f); };
  };
  // Both the index and the function are captured by value, because the returned change runs long
  // after this call has ended.
  const auto section = [](std::size_t k, std::function<void(Elf64_Shdr&)> f) -> Change {
    return [k, f](std::string& image) { change_section(image, k, f); };
  };
  // An empty change leaves the image as built. The offset ~0 - 2 plus the five bytes of section 2
  // wraps round to 2, so a bounds check that adds the two would let it pass. That section still
  // has its name, so the look ends there with nothing; when its name is unreadable instead, the
  // look goes on to section 3 and finds "second". Taking one byte off section 6 removes the NUL
  // that ends the last name.
  const struct Case {
    const char* what;
    Change change;
    const char* name;
    std::size_t max;
    std::optional<std::string> found;
  } cases[] = {
      {"the first of two of that name", {}, ".mark", 64, "mark\0"s},
      {"another", {}, ".text", 64, "code"},
      {"a name that begins another", {}, ".mar", 64, std::nullopt},
      {"a name longer than one there", {}, ".marks", 64, std::nullopt},
      {"a section only reserved in memory", {}, ".bss", 64, std::nullopt},
      {"one just within the size asked", {}, ".big", 100, std::string(100, 'b')},
      {"one over the size asked", {}, ".big", 99, std::nullopt},
      {"no ELF magic", header([](Elf64_Ehdr& h) { h.e_ident[EI_MAG1] = 'X'; }), ".text", 64, std::nullopt},
      {"a 32-bit file", header([](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = ELFCLASS32; }), ".text", 64, std::nullopt},
      {"the other byte order",
       header([](Elf64_Ehdr& h) { h.e_ident[EI_DATA] = h.e_ident[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB; }),
       ".text", 64, std::nullopt},
      {"section headers of another size", header([](Elf64_Ehdr& h) { h.e_shentsize = 40; }), ".text", 64, std::nullopt},
      {"no section count", header([](Elf64_Ehdr& h) { h.e_shnum = 0; }), ".text", 64, std::nullopt},
      {"more sections than read", header([](Elf64_Ehdr& h) { h.e_shnum = kMostElfSections + 1; }), ".text", 64, std::nullopt},
      {"names in a section past the table", header([](Elf64_Ehdr& h) { h.e_shstrndx = h.e_shnum; }), ".text", 64, std::nullopt},
      {"names index moved to the first header", header([](Elf64_Ehdr& h) { h.e_shstrndx = SHN_XINDEX; }), ".text", 64, std::nullopt},
      {"a table of headers past the end", header([](Elf64_Ehdr& h) { h.e_shoff = 1u << 20; }), ".text", 64, std::nullopt},
      {"a table of headers that runs past the end", header([](Elf64_Ehdr& h) { h.e_shoff += 8; }), ".text", 64, std::nullopt},
      {"a file cut inside its header", [](std::string& image) { image.resize(40); }, ".text", 64, std::nullopt},
      {"a section past the end", section(2, [](Elf64_Shdr& h) { h.sh_offset = ~0ull - 2; }), ".mark", 64, std::nullopt},
      {"a name past the table of names: that section is no one's",
       section(2, [](Elf64_Shdr& h) { h.sh_name = 1u << 30; }), ".mark", 64, "second"},
      {"a table of names too large", section(6, [](Elf64_Shdr& h) { h.sh_size = kMostElfNames + 1; }), ".text", 64, std::nullopt},
      {"a table of names whose last name runs off it", section(6, [](Elf64_Shdr& h) { h.sh_size -= 1; }),
       ".shstrtab", 64, std::nullopt},
  };
  for (const Case& c : cases) {
    // Every case starts from a new copy, so changes never add up from one case to the next.
    std::string changed = image;
    // Calling an empty std::function would throw, and the cases without a change have one.
    if (c.change) c.change(changed);
    EXPECT_EQ(elf_section(reader_of(changed), c.name, c.max), c.found) << c.what;
  }
  // A reader that gives less than it was asked for gives nothing.
  const ReadAt short_reads = [&image](std::uint64_t offset, std::size_t size) -> std::optional<std::string> {
    // This reader reports success with one byte missing, so the length has to be compared with
    // what was asked. The test for zero keeps size - 1 from wrapping to a huge count.
    return image.substr(static_cast<std::size_t>(offset), size > 0 ? size - 1 : 0);
  };
  EXPECT_EQ(elf_section(short_reads, ".text", 64), std::nullopt);
}

TEST(ElfSection, AFile) {
  TempDir dir;
  const std::string path = dir / "program";
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before the next line reads it.
  std::ofstream(path, std::ios::binary) << elf_image({{".mark", "here"}});
  EXPECT_EQ(read_elf_section(path, ".mark", 64), "here");
  EXPECT_EQ(read_elf_section(dir / "missing", ".mark", 64), std::nullopt);
  EXPECT_EQ(read_elf_section(dir.path(), ".mark", 64), std::nullopt) << "a folder";
  // A fifo is not opened for a read that would wait for a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_elf_section(dir / "fifo", ".mark", 64), std::nullopt);
  // A program the linker made: its table of names names its code.
  const std::optional<std::string> names = read_elf_section("/proc/self/exe", ".shstrtab", kMostElfNames);
  ASSERT_TRUE(names);
  // The NUL in the searched text makes this match only where a name ends in .text; a longer one
  // such as .text.hot would not do.
  EXPECT_NE(names->find(".text\0"s), std::string::npos);
}

}  // namespace
}  // namespace ovix::test
