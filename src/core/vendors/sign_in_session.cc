/*
 * Works out how a sign-in run stands from the text on its screen. exit() looks for the closing
 * banner, and its result goes into state() together with whether the session is still open.
 * pasteBytes() stands apart and decides which pasted text is accepted. Nothing is remembered
 * between calls, so each answer rests on the screen text passed in.
 */
#include "core/vendors/sign_in_session.h"

#include <algorithm>
#include <vector>

#include "base/numbers.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"

namespace mox::SignInSession {

std::string_view rawValue(State state) {
  switch (state) {
    case State::starting:
      return "starting";
    case State::running:
      return "running";
    case State::finished:
      return "finished";
    case State::failed:
      return "failed";
    case State::closed:
      return "closed";
  }
  return "starting";
}

std::optional<State> stateFromRaw(std::string_view raw) {
  // A state left out of this list could be written by rawValue() but not read back.
  for (State s : {State::starting, State::running, State::finished, State::failed, State::closed}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

std::optional<int64_t> exit(std::string_view screen, std::string_view provider) {
  const std::string name = ovix::text::to_upper(provider);
  const std::string success = name + " \u00b7 SIGN-IN FINISHED";
  const std::string failure = name + " \u00b7 ENDED WITH EXIT ";
  // From the last line up: the lowest banner is the latest run's.
  std::size_t end = screen.size();
  while (end > 0) {
    // Searching from end - 1 steps past the newline that closed the previous round. For "A\nB" the
    // first round takes "B" and sets `end` to 1, the second takes "A" and sets it to 0.
    const std::size_t nl = screen.rfind('\n', end - 1);
    const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
    const std::string_view raw = screen.substr(start, end - start);
    end = nl == std::string_view::npos ? 0 : nl;
    if (raw.empty()) continue;
    const std::string_view line = ovix::text::trim(raw, ovix::text::Trim::white_space);
    if (line == success) return 0;
    if (line.starts_with(failure)) {
      // A failure banner without a readable number is passed over and the search goes on upward.
      // "CODEX · ENDED WITH EXIT 3" gives 3 for the provider "codex".
      if (const auto code = ovix::text::parse_int(line.substr(failure.size()))) return *code;
    }
  }
  return std::nullopt;
}

State state(std::optional<int64_t> exit, bool open, std::string_view screen) {
  // A banner outranks `open`: a session still open after its run ended is finished or failed, not
  // running.
  if (exit) return *exit == 0 ? State::finished : State::failed;
  if (!open) return State::closed;
  const bool blank = ovix::text::trim(screen, ovix::text::Trim::white_space_and_line_ends).empty();
  return blank ? State::starting : State::running;
}

std::optional<std::string> pasteBytes(std::string_view text) {
  const std::string_view word = ovix::text::trim(text, ovix::text::Trim::white_space_and_line_ends);
  // The length is counted in bytes after trimming: 2048 is accepted, 2049 refused.
  if (word.empty() || word.size() > 2048) return std::nullopt;
  const bool printable = std::all_of(word.begin(), word.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    // Admits visible ASCII only, so a space, line break or control byte inside the text, or any
    // non-ASCII byte, refuses the whole paste instead of being removed.
    return b >= 0x21 && b <= 0x7e;
  });
  if (!printable) return std::nullopt;
  return std::string(word);
}

}  // namespace mox::SignInSession
