/*
 * Runs git's status command in a folder and turns the text it prints into a branch, its upstream
 * and three counts, which can then be rendered as one line for display. `read` builds the command
 * and hands its output to `parse` only when the run succeeded. `parse` goes through the text line
 * by line and settles the branch after the last one, since that takes both the head and the commit
 * header, in whichever order they came. `chip` works from the fields alone.
 */
#include "core/project/git_status.h"

#include <vector>

#include "base/numbers.h"
#include "base/saturating.h"
#include "base/text/graphemes.h"
#include "base/utf8.h"
#include "core/common/runner.h"

namespace mox {
namespace {

bool starts(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

// The number in a piece such as "+2" or "-1", without its sign; 0 when it can't be read. The piece
// must not be empty, because `substr(1)` throws on an empty view; `parse` skips empty pieces
// first.
std::int64_t count_after_sign(std::string_view piece) {
  const auto n = ovix::text::parse_int(piece.substr(1));
  // A sign inside the number ("+-3") is not a count git writes.
  if (!n || piece.size() < 2 || piece[1] == '+' || piece[1] == '-') return 0;
  return *n;
}

}  // namespace

std::optional<GitStatus> GitStatus::parse(std::string_view output) {
  const std::string text = ovix::utf8::lossy(output);
  std::optional<std::string> oid;
  std::optional<std::string> head;
  GitStatus status;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (starts(line, "# branch.oid ")) {
      oid = std::string(line.substr(13));
    } else if (starts(line, "# branch.head ")) {
      head = std::string(line.substr(14));
    } else if (starts(line, "# branch.upstream ")) {
      status.upstream = std::string(line.substr(18));
    } else if (starts(line, "# branch.ab ")) {
      // Cleared first so that a repeated header replaces the earlier one whole: "+2 -1" followed
      // by "+3" leaves behind at 0, not 1.
      status.ahead = 0;
      status.behind = 0;
      std::string_view rest = line.substr(12);
      while (!rest.empty()) {
        const auto space = rest.find(' ');
        const std::string_view piece = rest.substr(0, space);
        // The last piece has no space after it; emptying `rest` then ends the loop.
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (piece.empty()) continue;
        if (piece.front() == '+') status.ahead = count_after_sign(piece);
        if (piece.front() == '-') status.behind = count_after_sign(piece);
      }
    } else if (starts(line, "1 ") || starts(line, "2 ") || starts(line, "u ") ||
               starts(line, "? ")) {
      status.changed = ovix::saturating_add(status.changed, 1);
    }
  }
  // Counts or a commit without a head line are not enough for a status.
  if (!head) return std::nullopt;
  if (*head == "(detached)") {
    status.branch = oid ? std::string(ovix::text::grapheme_prefix(*oid, 7)) : "detached";
  } else {
    status.branch = *head;
  }
  return status;
}

std::string GitStatus::chip() const {
  std::string out = branch;
  if (changed >= 1) out += " \u00B7 " + std::to_string(changed) + "\u270E";
  // The arrows are gathered apart so that one separator precedes them, whether one or both are
  // present.
  std::string sync;
  if (ahead >= 1) sync += "\u2191" + std::to_string(ahead);
  if (behind >= 1) sync += "\u2193" + std::to_string(behind);
  if (!sync.empty()) out += " \u00B7 " + sync;
  return out;
}

std::optional<GitStatus> GitStatus::read(std::string_view folder, std::string_view git,
                                         double timeout) {
  RunRequest request;
  // The arguments are passed as a list and the folder as the working directory, so neither is
  // pasted into a command line.
  request.command.argv = {git.empty() ? std::string("/usr/bin/git") : std::string(git),
                          "--no-optional-locks", "status", "--porcelain=v2", "--branch"};
  request.command.cwd = std::string(folder);
  request.stderr_mode = ErrorOutput::discard;
  request.timeout = timeout;
  const RunResult result = run(request);
  if (!result.ok()) return std::nullopt;
  return parse(result.out);
}

}  // namespace mox
