// Reading back what a test made a program write: a file's text ("<none>" when it cannot be
// read, so a missing file compares unequal to any text) and its lines.
#pragma once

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

}  // namespace ovix::test
