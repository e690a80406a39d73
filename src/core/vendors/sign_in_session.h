// A sign-in tab as seen from outside: the finish banner that the tab's script
// (AuthWatch::signInScript) prints, read back from the tab's screen into an exit status; the
// tab's state from that status, whether it is open and what its screen shows; and the vetting
// of text pasted into the tab (a single word of printable ASCII, such as a copied code).
//
// A tab moves starting (open, screen blank) to running (the command printed something) and ends
// finished or failed once its banner shows, or closed when it goes away without one.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mox::SignInSession {

// The schema tag of a sign-in tab's record.
inline constexpr std::string_view schema = "mox.auth.signin/1";
// Seconds a finished tab waits for Return before its shell ends (the script's hold).
inline constexpr int holdAfterEnd = 120;
// Seconds a sign-in may take before the caller gives it up.
inline constexpr double giveUp = 900;

enum class State { starting, running, finished, failed, closed };

// "starting", "running", "finished", "failed", "closed".
std::string_view rawValue(State state);
// Exactly those words; anything else is nothing.
std::optional<State> stateFromRaw(std::string_view raw);

// The exit status the banner of `provider`'s tab shows: of the screen's lines (spaces and tabs
// trimmed), the lowest that is "<ID> · SIGN-IN FINISHED" (0) or "<ID> · ENDED WITH EXIT <n>"
// with n a decimal integer. Nothing when no line is a banner.
std::optional<int64_t> exit(std::string_view screen, std::string_view provider);

// finished or failed with an exit status; else closed when the tab is not open; else running
// when the screen shows anything but white space; else starting.
State state(std::optional<int64_t> exit, bool open, std::string_view screen);

// The text trimmed of white space and line ends, when it is 1 to 2048 bytes of printable ASCII
// without spaces; nothing otherwise.
std::optional<std::string> pasteBytes(std::string_view text);

}  // namespace mox::SignInSession
