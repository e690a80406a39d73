// What the holder-side fuzz targets share: an abort for a broken rule, a private folder for the
// session's files (kept for the whole run, removed at its end), a holder state whose files point
// there, viewers on socket pairs, and the draining of what the holder sent them.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "hold/holder/holder_state.h"
#include "hold/holder/viewers.h"
#include "fuzz_check.h"

namespace holder_fuzz {

using ::check;

inline const std::string& scratch() {
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/holder-fuzz.XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    check(made != nullptr);
    const auto* path = new std::string(made);
    std::atexit([] { std::filesystem::remove_all(scratch()); });
    return path;
  }();
  return *dir;
}

// A fresh state for session "ab12", its log, record and socket paths in scratch().
inline void prepare(ovix::HolderState& state) {
  state.now = ovix::read_now();
  state.options.id = "ab12";
  state.log_path = scratch() + "/ab12.signals.log";
  state.record_path = scratch() + "/ab12.json";
  state.socket_path = scratch() + "/ab12.sock";
}

// Adds a viewer on one end of a socket pair; the other end, which the caller closes.
inline int add_viewer(ovix::HolderState& state, std::optional<ovix::Role> role = std::nullopt,
                      bool held = false) {
  int sv[2];
  check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) == 0);
  ovix::Viewer viewer;
  viewer.number = state.next_viewer++;
  viewer.fd = sv[0];
  viewer.role = role;
  viewer.held = held;
  state.viewers.push_back(std::move(viewer));
  return sv[1];
}

// Reads and discards what the holder sent each peer, so that no queue fills.
inline void drain(std::span<const int> peers) {
  static char sink[65536];
  for (const int peer : peers) {
    while (::read(peer, sink, sizeof sink) > 0) {
    }
  }
}

// The rules that hold whatever viewers send: unique viewer numbers, and a window within range.
inline void check_viewers(const ovix::HolderState& state) {
  std::set<std::uint32_t> numbers;
  for (const ovix::Viewer& v : state.viewers) check(numbers.insert(v.number).second);
  check(state.cols >= 20 && state.cols <= ovix::kMaxWindowSide && state.rows >= 5 &&
        state.rows <= ovix::kMaxWindowSide);
}

// Closes the viewers' descriptors and the peers'.
inline void close_all(const ovix::HolderState& state, std::span<const int> peers) {
  for (const ovix::Viewer& v : state.viewers) ::close(v.fd);
  for (const int peer : peers) ::close(peer);
}

}  // namespace holder_fuzz
