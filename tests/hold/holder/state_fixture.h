// A holder state in a temporary folder, with viewers whose far ends the test holds: what the
// holder sends a viewer is read back as frames, and the session log as lines without stamps.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "hold/holder/holder_state.h"
#include "rude/frame.h"
#include "temp_dir.h"

namespace ovix::test {

class StateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    state.options.id = "ab12";
    state.options.crew = "CREW";
    state.options.cwd = "/w";
    state.options.command = {"sh", "-c", "true"};
    state.now = read_now();
    state.log_path = dir + "/ab12.signals.log";
    state.record_path = dir + "/ab12.json";
    state.socket_path = dir + "/ab12.sock";
  }
  void TearDown() override {
    for (Viewer& viewer : state.viewers) ::close(viewer.fd);
    for (auto& [number, fd] : peers) ::close(fd);
  }

  // The terminal session the state holds.
  TerminalSession& term() { return std::get<TerminalSession>(state.session); }

  std::uint32_t add_viewer(std::optional<Role> role = std::nullopt, bool read_only = false,
                           std::optional<std::string> actor = std::nullopt) {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    Viewer viewer;
    viewer.number = state.next_viewer++;
    viewer.fd = sv[0];
    viewer.role = role;
    viewer.read_only = read_only;
    viewer.actor = std::move(actor);
    state.viewers.push_back(std::move(viewer));
    peers[state.viewers.back().number] = sv[1];
    return state.viewers.back().number;
  }

  // Every whole frame the viewer's far end can read now.
  std::vector<Frame> frames(std::uint32_t number) {
    FrameDecoder decoder;
    std::vector<Frame> out;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(peers[number], buffer, sizeof buffer);
      if (n <= 0) break;
      for (Frame& f : decoder_push(decoder, std::string_view(buffer, static_cast<std::size_t>(n)))) {
        out.push_back(std::move(f));
      }
    }
    return out;
  }

  // The JSON payloads of the 'j' frames the viewer can read now.
  std::vector<nlohmann::json> replies(std::uint32_t number) {
    std::vector<nlohmann::json> out;
    for (const Frame& f : frames(number)) {
      if (f.kind == kFrameJson) out.push_back(nlohmann::json::parse(f.payload));
    }
    return out;
  }

  // The session log's lines without their time stamps ("HH:MM:SS.mmm ").
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(files::read_all(state.log_path).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(13));
    return lines;
  }

  HolderState state;
  TempDir tmp;
  std::string dir = tmp.path();
  std::map<std::uint32_t, int> peers;
};

}  // namespace ovix::test
