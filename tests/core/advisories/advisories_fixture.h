// The advisory tests' fixture documents: a watch, a posture report, a status document and fix
// reports, as the advisory tool prints them (tests/core/advisories/fixtures/).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/advisories/vesk_board.h"
#include "test_paths.h"

namespace mox::test {

inline std::string advisory_fixture(const std::string& name) {
  const std::string path = ovix::test::source_dir() + "/tests/core/advisories/fixtures/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Records made in code with their required fields only.
inline Vesk::PostureCheck check_of(std::string name, std::string status) {
  Vesk::PostureCheck c;
  c.check = std::move(name);
  c.status = std::move(status);
  return c;
}
inline Vesk::Recommendation rec(std::string id) {
  Vesk::Recommendation r;
  r.id = std::move(id);
  return r;
}

// The fixes map a front end builds by asking the fix command about each id.
inline Vesk::Fixes fixture_fixes() {
  Vesk::Fixes fixes;
  const std::pair<const char*, const char*> asked[] = {
      {"brew:openssl", "fix-openssl.json"},       {"brew:curl", "fix-curl.json"},
      {"brew:sqlite", "fix-sqlite.json"},         {"posture.firewall.enable", "fix-firewall.json"},
      {"posture.sudo.tty", "fix-sudo.json"},
  };
  for (const auto& [id, file] : asked) {
    const auto report = Vesk::fixReport(advisory_fixture(file));
    EXPECT_TRUE(report.has_value()) << file;
    if (report) fixes[id] = report->resolved;
  }
  return fixes;
}

}  // namespace mox::test
