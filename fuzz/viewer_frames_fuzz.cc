// The holder's handling of what its viewers send and what its session prints: arbitrary bytes
// from three viewers (no hello, a viewer and a driver to begin with) in reads of any size, and
// arbitrary terminal output with its bells, notifications and marks. Whatever arrives, the holder
// keeps its own rules: the size owner is a connected viewer, the window stays within the
// terminal's range, at most eight gates are open, viewer numbers are unique. A kill shuts the
// holder down (it ends nothing but the state's life), after which nothing is served.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "hold/holder/marks.h"
#include "hold/holder/requests.h"
#include "hold/holder/viewers.h"
#include "rude/frame.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A folder for the session's files, kept for the whole run and removed at its end.
const std::string& scratch() {
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/vff.XXXXXX";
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
  ovix::TerminalSession& term = std::get<ovix::TerminalSession>(state.session);
  term.marks_dir = scratch() + "/ab12.marks";
  std::filesystem::remove_all(term.marks_dir);
  std::filesystem::create_directory(term.marks_dir);
  state.options.owner_only = input.ConsumeBool();

  int peers[3];
  const std::optional<ovix::Role> roles[3] = {std::nullopt, ovix::Role::viewer, ovix::Role::driver};
  for (int i = 0; i < 3; ++i) {
    int sv[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) == 0);
    ovix::Viewer viewer;
    viewer.number = state.next_viewer++;
    viewer.fd = sv[0];
    viewer.role = roles[i];
    viewer.held = state.options.owner_only;
    state.viewers.push_back(std::move(viewer));
    peers[i] = sv[1];
  }

  while (input.remaining_bytes() > 0 && !state.finished) {
    const int who = input.ConsumeIntegralInRange(0, 3);
    const std::string bytes = input.ConsumeRandomLengthString(4096);
    if (who == 3) {
      ovix::handle_output_signals(state, term, bytes);
      continue;
    }
    ovix::Viewer* viewer = state.find_viewer(static_cast<std::uint32_t>(who + 1));
    if (!viewer) continue;
    ovix::CappedPush push = ovix::decoder_push_capped(viewer->decoder, bytes, 1u << 16);
    for (const ovix::Frame& frame : push.frames) {
      ovix::handle_viewer_frame(state, static_cast<std::uint32_t>(who + 1), frame);
    }
    if (push.over_cap) ovix::drop_viewer(state, static_cast<std::uint32_t>(who + 1), "closed");
    char sink[65536];
    for (int peer : peers) {
      while (::read(peer, sink, sizeof sink) > 0) {
      }
    }

    std::set<std::uint32_t> numbers;
    for (const ovix::Viewer& v : state.viewers) check(numbers.insert(v.number).second);
    check(!state.resize_owner || numbers.count(*state.resize_owner) == 1);
    check(state.cols >= 20 && state.cols <= ovix::kMaxWindowSide && state.rows >= 5 && state.rows <= ovix::kMaxWindowSide);
    check(term.gates.size() <= ovix::kMaxOpenGates);
  }
  for (const ovix::Viewer& v : state.viewers) ::close(v.fd);
  for (int peer : peers) ::close(peer);
  return 0;
}
