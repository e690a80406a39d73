// Screens of an agent tool for the terminal readers' tests: files in fixtures/ beside this one.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "test_paths.h"

namespace mox::test {

inline std::string fixtureScreen(std::string_view name) {
  const std::string path = ovix::test::source_dir() + "/tests/core/screen/fixtures/" +
                           std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `glyph` written `n` times.
inline std::string repeated(std::string_view glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

}  // namespace mox::test
