/*
 * Gets PATH from a login shell and combines it with another one. ask runs the shell with the probe
 * and hands its output to parse, which cuts out the text between the markers; the caller then
 * passes that to merged. Both parse and merged split with add_entries, whose views stay valid only
 * while the source text lives.
 */
#include "core/project/user_path.h"

#include <set>
#include <vector>

#include "base/text/char_class.h"
#include "core/common/runner.h"

namespace mox::UserPath {
namespace {

void add_entries(std::string_view path, std::vector<std::string_view>& out) {
  std::size_t start = 0;
  // The bound includes the end, where a last empty piece adds nothing: "/bin::/sbin:" gives two
  // entries.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::optional<std::string> parse(std::string_view output) {
  const auto first = output.find(marker);
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t from = first + marker.size();
  const auto second = output.find(marker, from);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view answer = ovix::text::trim(output.substr(from, second - from),
                                                   ovix::text::Trim::white_space_and_line_ends);
  if (answer.empty()) return std::nullopt;
  std::vector<std::string_view> entries;
  add_entries(answer, entries);
  for (const std::string_view e : entries) {
    // One absolute entry is enough; the answer goes back uncut, and merged does the filtering.
    if (e.front() == '/') return std::string(answer);
  }
  return std::nullopt;
}

std::string merged(std::string_view login, const std::optional<std::string>& current) {
  std::vector<std::string_view> entries;
  add_entries(login, entries);
  if (current) add_entries(*current, entries);
  std::set<std::string_view> seen;
  std::string out;
  for (const std::string_view e : entries) {
    if (!seen.insert(e).second) continue;
    // Entries are never empty, so an empty `out` means the first one.
    if (!out.empty()) out += ':';
    out += e;
  }
  return out;
}

std::optional<std::string> ask(std::string_view shell, double timeout) {
  RunRequest request;
  request.command.argv = {std::string(shell), "-l", "-c", std::string(probe)};
  // A start-up file that reads input meets its end instead of waiting for the timeout.
  request.stdin_mode = Input::null_device;
  request.stderr_mode = ErrorOutput::discard;
  request.timeout = timeout;
  const RunResult result = run(request);
  if (!result.started || result.timed_out) return std::nullopt;
  return parse(result.out);
}

}  // namespace mox::UserPath
