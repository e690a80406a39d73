// Reading back what a test made a program write: a file's text ("<none>" when it cannot be
// read, so a missing file compares unequal to any text), its lines, and its permission bits.
#pragma once

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"

namespace ovix::test {

inline std::string file_text(const std::string& path) {
  return files::read_all(path).value_or("<none>");
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The permission bits of the path itself (a link is not followed); 0 when there is none.
inline mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace ovix::test
