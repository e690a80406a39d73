// The frames the first-viewer wait serves: which of them end the wait with a size, which with a
// kill that gives the session up before its program starts, and which are ignored.
#include "hold/holder/first_viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovix::test {
namespace {

Frame request(const std::string& json) { return Frame{kFrameJson, json}; }

TEST(FirstViewerWait, KillsAndSizes) {
  const Frame kill = request(R"({"op":"kill"})");
  const Frame size = request(R"({"op":"resize","cols":90,"rows":40})");
  const auto hello = [](const std::string& role) {
    return request(R"({"op":"hello","role":")" + role + R"("})");
  };
  const Frame read_only = request(R"({"op":"hello","mode":"read_only","role":"owner"})");
  struct Case {
    std::string name;
    std::vector<Frame> frames;
    bool ended;
    bool kill;
    std::uint64_t cols;
    std::size_t after_size;  // frames kept for the loop
  };
  const Case cases[] = {
      // A local tool (no hello) and an owner may ask for the kill; it ends the wait at once, and
      // what follows it does not matter any more.
      {"no hello", {kill}, true, true, 120, 0},
      {"owner", {hello("owner"), kill, size}, true, true, 120, 0},
      // Below owner, the kill is ignored as every other request in the wait.
      {"driver", {hello("driver"), kill}, false, false, 120, 0},
      {"read-only owner", {read_only, kill}, false, false, 120, 0},
      {"driver then size", {hello("driver"), kill, size}, true, false, 90, 0},
      // A kill after the size in the same read is the loop's, once the program runs.
      {"size then kill", {size, kill}, true, false, 90, 1},
      {"not a request", {Frame{kFrameInput, R"({"op":"kill"})"}, request("kill")}, false, false, 120, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirstViewer pending;
    EXPECT_EQ(serve_wait_frames(pending, c.frames, false), c.ended);
    EXPECT_EQ(pending.kill, c.kill);
    EXPECT_EQ(pending.cols, c.cols);
    EXPECT_EQ(pending.after_size.size(), c.after_size);
  }
}

}  // namespace
}  // namespace ovix::test
