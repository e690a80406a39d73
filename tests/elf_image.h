// Small ELF files made in memory, for the tests of what reads ELF headers: a 64-bit file of this
// machine's byte order with the sections asked for, as a linker lays one out (the file header,
// the sections' bytes, the table of section names, and the table of section headers last).
#pragma once

#include <elf.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ovix::test {

struct ElfSection {
  std::string name;
  std::string bytes;
  std::uint32_t type = SHT_PROGBITS;
};

// The file header of an image, to read or change (put_elf_header).
inline Elf64_Ehdr elf_header(const std::string& image) {
  Elf64_Ehdr header{};
  std::memcpy(&header, image.data(), sizeof header);
  return header;
}

inline void put_elf_header(std::string& image, const Elf64_Ehdr& header) {
  std::memcpy(image.data(), &header, sizeof header);
}

// An image with a null section first, then `sections`, then the table of names (".shstrtab").
inline std::string elf_image(const std::vector<ElfSection>& sections) {
  std::vector<ElfSection> all = sections;
  std::string names(1, '\0');
  std::vector<std::uint32_t> name_at;
  for (const ElfSection& s : all) {
    name_at.push_back(static_cast<std::uint32_t>(names.size()));
    names += s.name + '\0';
  }
  name_at.push_back(static_cast<std::uint32_t>(names.size()));
  names += std::string(".shstrtab") + '\0';
  all.push_back({".shstrtab", names, SHT_STRTAB});

  std::string image(sizeof(Elf64_Ehdr), '\0');
  std::vector<Elf64_Shdr> headers(1);  // the null section
  for (std::size_t k = 0; k < all.size(); ++k) {
    Elf64_Shdr h{};
    h.sh_name = name_at[k];
    h.sh_type = all[k].type;
    h.sh_offset = image.size();
    h.sh_size = all[k].bytes.size();
    if (all[k].type != SHT_NOBITS) image += all[k].bytes;
    headers.push_back(h);
  }
  image.resize((image.size() + 7) / 8 * 8, '\0');
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shoff = image.size();
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = static_cast<std::uint16_t>(headers.size());
  header.e_shstrndx = static_cast<std::uint16_t>(headers.size() - 1);
  for (const Elf64_Shdr& h : headers) image.append(reinterpret_cast<const char*>(&h), sizeof h);
  put_elf_header(image, header);
  return image;
}

}  // namespace ovix::test
