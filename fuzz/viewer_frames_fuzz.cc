// The holder's handling of what its viewers send and what its session prints: arbitrary bytes
// from three viewers (no hello, a viewer and a driver to begin with) in reads of any size, and
// arbitrary terminal output with its bells, notifications and marks. Whatever arrives, the holder
// keeps its own rules: the size owner is a connected viewer, the window stays within the
// terminal's range, at most eight gates are open, viewer numbers are unique. A kill shuts the
// holder down (it ends nothing but the state's life), after which nothing is served.
#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <optional>
#include <string>

#include "holder_fuzz_support.h"
#include "hold/holder/marks.h"
#include "hold/holder/requests.h"
#include "hold/holder/viewers.h"
#include "rude/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using holder_fuzz::check;
  FuzzedDataProvider input(data, size);
  ovix::HolderState state;
  holder_fuzz::prepare(state);
  ovix::TerminalSession& term = std::get<ovix::TerminalSession>(state.session);
  term.marks_dir = holder_fuzz::scratch() + "/ab12.marks";
  std::filesystem::remove_all(term.marks_dir);
  std::filesystem::create_directory(term.marks_dir);
  state.options.owner_only = input.ConsumeBool();

  int peers[3];
  const std::optional<ovix::Role> roles[3] = {std::nullopt, ovix::Role::viewer, ovix::Role::driver};
  for (int i = 0; i < 3; ++i) peers[i] = holder_fuzz::add_viewer(state, roles[i], state.options.owner_only);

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
    holder_fuzz::drain(peers);

    holder_fuzz::check_viewers(state);
    check(!state.resize_owner || state.find_viewer(*state.resize_owner) != nullptr);
    check(term.gates.size() <= ovix::kMaxOpenGates);
  }
  holder_fuzz::close_all(state, peers);
  return 0;
}
