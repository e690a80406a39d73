// Any lines through a lane's live view, with echoes and answers mixed in: nothing crashes, items
// are only ever added, the view stamp never goes back, the state is one of its three words, and
// the pending ask is the one a walk back over the items finds (the view keeps indexes instead of
// walking; they must agree).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/activity/lane_stream.h"
#include "fuzz_check.h"

namespace {

const mox::LaneStream::Item* walkedPending(const mox::LaneStream& s) {
  for (auto it = s.items().rbegin(); it != s.items().rend(); ++it) {
    if (it->requestId && it->open) return &*it;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  mox::LaneStream stream;
  std::size_t at = 0;
  while (at <= input.size()) {
    std::size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(at, end - at);
    const std::size_t before = stream.items().size();
    const std::uint64_t stamp = stream.viewStamp();
    if (line.starts_with("!echo ")) {
      stream.echo(line.substr(6), static_cast<double>(line.size()) * 1e9);
    } else if (line.starts_with("!answer ")) {
      const std::string_view rest = line.substr(8);
      const std::size_t space = rest.find(' ');
      stream.answered(rest.substr(0, space), space == std::string_view::npos ? "" : rest.substr(space + 1));
    } else {
      stream.push(line);
    }
    check(stream.items().size() >= before);
    check(stream.viewStamp() >= stamp);
    check(stream.state() == "idle" || stream.state() == "working" || stream.state() == "waiting");
    check(stream.pending() == walkedPending(stream));
    at = end + 1;
  }
  return 0;
}
