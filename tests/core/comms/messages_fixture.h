// Reading the provider replies kept beside the tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "test_paths.h"

namespace mox::testing {

inline std::string messages_fixture(const std::string& name) {
  std::ifstream in(ovix::test::source_dir() + "/tests/core/comms/fixtures/messages/" + name,
                   std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace mox::testing
