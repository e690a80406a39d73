// Whether a file is this program (its mark, wherever it lies and whatever its inode), and which
// file a word names for a process.
#include "hold/holder/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "elf_image.h"
#include "temp_dir.h"

namespace ovix::test {
namespace {

const std::string kMark(kProgramMark, sizeof kProgramMark);

TEST(ProgramFile, ThisProgramIsKnownByItsMarkAlone) {
  TempDir dir;
  const struct Case {
    const char* what;
    std::string image;
    bool ours;
  } cases[] = {
      {"the mark in its section", elf_image({{".text", "code"}, {kProgramMarkSection, kMark}}), true},
      {"the mark without its NUL", elf_image({{kProgramMarkSection, kMark.substr(0, kMark.size() - 1)}}), false},
      {"the mark and more", elf_image({{kProgramMarkSection, kMark + "x"}}), false},
      {"another text in the section", elf_image({{kProgramMarkSection, "ovix-hold"}}), false},
      {"the mark in another section", elf_image({{".rodata", kMark}}), false},
      {"no such section", elf_image({{".text", kMark}}), false},
      {"the mark's bytes, not in an ELF file", kMark, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "program";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.image;
    EXPECT_EQ(is_this_program(path), c.ours) << c.what;
    // A copy is the same program as much as the file it was made from.
    const std::string copy = dir / "copy";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(is_this_program(copy), c.ours) << c.what;
  }
  EXPECT_FALSE(is_this_program(dir / "missing"));
  // These tests are not this program, whatever they link.
  EXPECT_FALSE(runs_this_program(::getpid()));
}

// The file a word names for a process: a path from its folder, or the first match in its PATH.
TEST(ProgramFile, TheFileAWordRuns) {
  TempDir dir;
  const std::string bin1 = dir / "bin1", bin2 = dir / "bin2";
  std::filesystem::create_directories(bin1);
  std::filesystem::create_directories(bin2);
  std::filesystem::create_directories(dir / "tool");
  std::ofstream(bin2 + "/tool") << "2";
  std::ofstream(dir / "here") << "h";
  const std::string path = bin1 + ":" + bin2;
  EXPECT_EQ(file_run_as("tool", "/", path), bin2 + "/tool");
  EXPECT_EQ(file_run_as("./here", dir.path(), path), dir / "./here");
  EXPECT_EQ(file_run_as(bin2 + "/tool", "/", std::nullopt), bin2 + "/tool");
  // A folder of that name is not what runs; an empty PATH entry is the process's folder.
  EXPECT_EQ(file_run_as("tool", dir.path(), ":" + bin2), bin2 + "/tool");
  EXPECT_EQ(file_run_as("here", dir.path(), bin1 + "::" + bin2), dir / "./here");
  std::ofstream(bin1 + "/tool") << "1";
  EXPECT_EQ(file_run_as("tool", "/", path), bin1 + "/tool");
  EXPECT_EQ(file_run_as("missing", "/", path), std::nullopt);
  EXPECT_EQ(file_run_as("", dir.path(), path), std::nullopt);
  // No PATH: the C library's.
  EXPECT_EQ(file_run_as("sh", "/", std::nullopt), "/bin/sh");
}

}  // namespace
}  // namespace ovix::test
