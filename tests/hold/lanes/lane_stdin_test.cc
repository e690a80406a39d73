// The input of a lane tool that does not read it: kept in order, sent as the pipe takes it, and
// bounded; a closed input is a failed write.
#include "hold/lanes/lane_stdin.h"

#include <gtest/gtest.h>

#include "hold/lanes/lane_test_support.h"

namespace ovix::test {
namespace {

TEST(LaneStdin, WhatThePipeDoesNotTakeWaitsInOrder) {
  AgentLane lane = fixed_lane(Vendor::Claude);
  StdinPipe in(lane);
  const std::string big(200 * 1024, 'a');
  EXPECT_TRUE(lane_write_line(lane, big));
  EXPECT_FALSE(lane.stdin_pending.empty());
  EXPECT_TRUE(lane_write_line(lane, "after"));
  std::string read;
  while (!lane.stdin_pending.empty()) {
    read += in.take();
    lane_flush_stdin(lane);
  }
  read += in.take();
  EXPECT_EQ(read, big + "\nafter\n");
  EXPECT_EQ(lane.last_error, std::nullopt);
}

TEST(LaneStdin, ALineThatWouldPassTheCapIsRefusedWhole) {
  AgentLane lane = fixed_lane(Vendor::Claude);
  StdinPipe in(lane);
  const std::string chunk(4u << 20, 'b');
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(lane_write_line(lane, chunk));
  const std::size_t kept = lane.stdin_pending.size();
  EXPECT_FALSE(lane_write_line(lane, chunk + chunk));
  EXPECT_EQ(lane.stdin_pending.size(), kept);
  EXPECT_EQ(lane.last_error, std::string(kStdinWriteFailed));
}

TEST(LaneStdin, AClosedInputFails) {
  AgentLane lane = fixed_lane(Vendor::Claude);
  EXPECT_FALSE(lane_write_line(lane, "no pipe"));
  EXPECT_EQ(lane.last_error, std::nullopt);
  StdinPipe in(lane);
  in.close_reader();
  EXPECT_FALSE(lane_write_line(lane, "gone"));
  EXPECT_EQ(lane.last_error, std::string(kStdinWriteFailed));
  EXPECT_TRUE(lane.stdin_pending.empty());
}

}  // namespace
}  // namespace ovix::test
