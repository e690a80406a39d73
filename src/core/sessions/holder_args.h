// The argument list that starts an `ovix-hold` holder for a terminal session, and whether the
// installed holder accepts `--owner-only`. The library never runs the holder: a front end runs
// the program it found with these arguments after its own name.
//
// `term` is the plain builder; it leaves out `--owner-only` silently when the holder does not
// know the flag. Library callers use `termChecked`, which refuses instead, so a session that was
// asked to be owner-only is never started open to viewers below the owner.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::HolderArgs {

// The refusal of termChecked.
inline constexpr std::string_view kOwnerOnlyUnsupported =
    "this holder can't keep the session owner-only";

// "--id", id, "--crew", crew, "--cwd", cwd, then "--owner-only" when both ownerOnly and
// supported, then "--" and the command's words. Nothing is quoted or checked: the list goes to
// exec, never to a shell.
std::vector<std::string> term(const std::string& id, const std::string& crew,
                              const std::string& cwd, const std::vector<std::string>& command,
                              bool ownerOnly, bool supported);

// The outcome of termChecked: the argument list, or the refusal's text.
struct Checked {
  std::optional<std::vector<std::string>> args;
  std::string error;  // empty when args is present

  bool operator==(const Checked&) const = default;
};

// term's list, except that owner-only asked of a holder that does not support it is refused with
// kOwnerOnlyUnsupported.
Checked termChecked(const std::string& id, const std::string& crew, const std::string& cwd,
                    const std::vector<std::string>& command, bool ownerOnly, bool supported);

// Whether the holder's usage text names the flag "--owner-only" standing free: neither the
// character before an occurrence nor the one after it is a word character (a Unicode letter or
// number, "-" or "_"). Case-sensitive, so "--OWNER-ONLY" does not count.
bool knowsOwnerOnly(std::string_view help);

}  // namespace mox::HolderArgs
