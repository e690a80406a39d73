// Many connections' bytes, interleaved in reads of any size, through the loop's own reading of a
// viewer (the frame cap, the bound on partial frames of all connections together, the frames'
// handling). Whatever arrives, what the holder keeps of partial frames stays within its bound
// (set small here), viewer numbers stay unique and the window stays within its range.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hold/holder/holder_loop.h"
#include "hold/holder/viewers.h"

namespace {

constexpr int kConnections = 12;

void check(bool ok) {
  if (!ok) std::abort();
}

// A folder for the session's files, kept for the whole run and removed at its end.
const std::string& scratch() {
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/vlf.XXXXXX";
    const auto* made = new std::string(::mkdtemp(tmpl));
    std::atexit([] { std::filesystem::remove_all(scratch()); });
    return made;
  }();
  return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  ovix::HolderState state;
  state.now = ovix::read_now();
  state.options.id = "ab12";
  state.log_path = scratch() + "/ab12.signals.log";
  state.record_path = scratch() + "/ab12.json";
  state.socket_path = scratch() + "/ab12.sock";
  state.bounds.frame_cap = 4096;
  state.bounds.partial_total = 16384;

  std::vector<int> peers;
  for (int i = 0; i < kConnections; ++i) {
    int sv[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) == 0);
    ovix::Viewer viewer;
    viewer.number = state.next_viewer++;
    viewer.fd = sv[0];
    state.viewers.push_back(std::move(viewer));
    peers.push_back(sv[1]);
  }

  std::vector<char> buffer(65536);
  char sink[65536];
  while (input.remaining_bytes() > 0 && !state.finished) {
    const int who = input.ConsumeIntegralInRange(0, kConnections - 1);
    const std::string bytes = input.ConsumeRandomLengthString(8192);
    if (bytes.empty() || !state.find_viewer(static_cast<std::uint32_t>(who + 1))) continue;
    if (::write(peers[static_cast<std::size_t>(who)], bytes.data(), bytes.size()) <= 0) continue;
    ovix::read_viewer(state, static_cast<std::uint32_t>(who + 1), buffer);
    for (int peer : peers) {
      while (::read(peer, sink, sizeof sink) > 0) {
      }
    }

    std::size_t partial = 0;
    std::set<std::uint32_t> numbers;
    for (const ovix::Viewer& v : state.viewers) {
      check(numbers.insert(v.number).second);
      partial += v.decoder.buffer.capacity();
    }
    check(partial <= state.bounds.partial_total);
    check(state.cols >= 20 && state.cols <= ovix::kMaxWindowSide && state.rows >= 5 &&
          state.rows <= ovix::kMaxWindowSide);
  }
  for (const ovix::Viewer& v : state.viewers) ::close(v.fd);
  for (int peer : peers) ::close(peer);
  return 0;
}
