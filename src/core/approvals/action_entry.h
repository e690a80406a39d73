// One action of the operator's allowlist: a project, a name within it, and the argument vector
// that runs (never a shell string). An approval names an action by its digest, so the approval
// covers the project, the name and every argument exactly as they stood when it was signed.
//
//   canonical  {"name":"deploy","project":"web","run":["sh","-c","echo hi"]}
//              compact JSON, keys sorted, "/" not escaped; empty when a text is not UTF-8
//   sha256     SHA-256 of `canonical`, 64 lower-case hexadecimal digits
//   summary    "web/deploy: sh -c 'echo hi'": the one line the approver is shown, or nothing
//              when the action cannot be shown plainly (then it can never be approved)
//
// Value type; pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

struct ActionEntry {
  std::string project;           // [a-z0-9-_], 1 to 64 characters, when read from the allowlist
  std::string name;              // the same rule
  std::vector<std::string> run;  // the argument vector, program first

  // The canonical JSON bytes; empty when they cannot be made (a text that is not UTF-8).
  std::string canonical() const;
  // SHA-256 of canonical(), in lower-case hexadecimal.
  std::string sha256() const;
  // The line shown to the approver, or nothing. An entry whose canonical bytes cannot be made
  // has no summary either, so it can never be approved.
  std::optional<std::string> summary() const;

  // One argument as the summary shows it: itself when it is made of plain characters only,
  // else between single quotes; nothing when it is empty, begins or ends with a space, holds
  // two spaces in a row or holds a single quote.
  static std::optional<std::string> shown(std::string_view argument);
  // Whether a text may stand as a summary: 1 to 150 bytes, each printable ASCII (0x20 to 0x7E)
  // but neither '"' nor '\', not beginning or ending with a space, no two spaces in a row.
  static bool isSummary(std::string_view text);

  bool operator==(const ActionEntry&) const = default;
};

}  // namespace mox
