// The fixture transcripts and event logs of the follow-side tests, and their golden outputs.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_paths.h"

namespace mox::test {

inline std::string fixture(const std::string& name) {
  const std::string path = ovix::test::source_dir() + "/tests/core/transcript/fixtures/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string fixture_path(const std::string& name) {
  return ovix::test::source_dir() + "/tests/core/transcript/fixtures/" + name;
}

// Lines of a text, each without its line break; a final line break ends the last line.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace mox::test
