// The worktree tool's status as the front ends show it: how many snapshots it holds and the
// intent being worked on, and the short chip text for it. The caller obtains the bytes; nothing
// here runs the tool.
//
// The document, of which only these keys are read:
//   {"snapshots": {"total": 3}, "active_intent": {"id": 7, "goal": "..."}}
// A document holding "error" (whatever its value) is refused. An integer is a JSON number with a
// whole value (a whole number beyond the 64-bit range is held to its end); 3.5 and booleans are
// no integers.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mox {

struct QivStatus {
  std::int64_t snapshots = 0;         // "total" of "snapshots"
  std::optional<std::int64_t> intent;  // "id" of "active_intent"
  std::optional<std::string> goal;     // "goal" of "active_intent"

  bool operator==(const QivStatus&) const = default;

  // The status in `bytes`; nothing when they are not JSON, the top level is no object, an empty
  // one or one holding "error", or "snapshots" is no object whose "total" is an integer.
  static std::optional<QivStatus> parse(std::string_view bytes);

  // "⌒" and the number of snapshots, then " · #" and the intent when there is one: "⌒3 · #7".
  std::string chip() const;
};

}  // namespace mox
