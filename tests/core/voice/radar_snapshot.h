// A radar snapshot for tests: a shape-3 document with the given channels (a JSON array) and any
// further top-level members (`extra`, starting with a comma), read by the real reader.
#pragma once

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/voice/vell_radar.h"

namespace mox::test {

inline Vell::Snapshot radarSnapshot(const std::string& channels, const std::string& extra = "") {
  const std::string doc = R"({"shape_version":3,"as_of":"2026-01-02T03:04:05.000Z","channels":)" +
                          channels + extra + "}";
  Vell::Radar r = Vell::radar(doc);
  EXPECT_TRUE(std::holds_alternative<Vell::Snapshot>(r)) << doc;
  return std::holds_alternative<Vell::Snapshot>(r) ? std::get<Vell::Snapshot>(r) : Vell::Snapshot{};
}

}  // namespace mox::test
