// The key-store tool's refusals to hand over a secret without a person present, found in the
// raw tail of an agent's transcript (JSON lines, in which the tool's em dash may be escaped as
// "\u2014"), so the front end can offer the matching remedy:
//
//   notArmed     tarnel: refusing to prompt (stdin is not a tty); 2 name(s) not armed for
//                unattended reads: FOO, BAR_2 — arm with ...
//   keychainACL  tarnel: FOO: the Keychain ACL layer would prompt
//
// Both are matched by the two patterns below (ICU dialect, case-sensitive). Transcript lines can
// be megabytes long, so every line is first searched plainly for "tarnel: " and a pattern only
// ever sees the stretch of one line that a match could cover; an ordinary line costs one memmem
// pass and no pattern at all.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

struct TarnelRefusal {
  enum class Kind { notArmed, keychainACL };

  Kind kind = Kind::notArmed;
  std::vector<std::string> names;  // never empty in a returned value

  static constexpr std::string_view notArmedPattern =
      "tarnel: refusing to prompt \\(stdin is not a tty\\); \\d+ name\\(s\\) not armed for "
      "unattended reads: ([A-Za-z0-9_][A-Za-z0-9_, ]*?)\\s*(?:\u2014|\\\\u2014|-)+ arm with";
  static constexpr std::string_view aclPattern =
      "tarnel: ([A-Za-z0-9_]+): the Keychain ACL layer would prompt";

  // The most recent refusal among the last `lines` non-empty lines of `text` (the latest line
  // holding one wins; within a line a not-armed refusal goes first, its last match counting; a
  // Keychain refusal gathers every name on its line, repeats removed). Nothing for `lines` below
  // 1 or when no kept line holds one.
  static std::optional<TarnelRefusal> last(std::string_view text, std::int64_t lines);

  bool operator==(const TarnelRefusal&) const = default;
};

}  // namespace mox
