// The event-log digest over arbitrary log bytes cut into lines: every line written is a JSON
// object, the cursor returned is the batch's end or the start of a line (never the batch's own
// start when the batch took its whole budget, so following always advances), and a secret
// planted in a user message or an error never reaches a follower.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/transcript/events_digest.h"
#include "follow_fuzz_support.h"

using follow_fuzz::check;

namespace {

void run(const std::string& log, const std::string* secret) {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> starts;
  std::size_t at = 0;
  std::uint64_t next = 0;
  while (at < log.size()) {
    const std::size_t end = log.find('\n', at);
    if (end == std::string::npos) break;
    if (end > at) {
      lines.push_back(log.substr(at, end - at));
      starts.push_back(at);
    }
    at = end + 1;
    next = at;
  }
  for (const bool full : {true, false}) {
    const auto d = mox::EventsDigest::digest(lines, starts, next, full, "/Users/dev");
    check(d.scrubbed >= 0);
    if (lines.empty()) {
      check(d.next == next);
    } else if (full) {
      check(d.next == next || (d.next > starts.front() && d.next < next));
    } else {
      check(d.next == next || (d.next >= starts.front() && d.next < next));
    }
    for (const std::string& line : d.lines) {
      const nlohmann::json object = follow_fuzz::object_line(line);
      if (secret != nullptr) follow_fuzz::check_absent(object, *secret);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  run(input, nullptr);

  const auto& secrets = follow_fuzz::secrets();
  const std::string& secret = secrets[size == 0 ? 0 : data[0] % secrets.size()];
  const std::string text = follow_fuzz::text_of(input);
  std::string log;
  log += nlohmann::json{{"type", "assistant_text"}, {"delta", text}}.dump() + "\n";
  log += nlohmann::json{{"type", "user_message"}, {"content", text + " " + secret}}.dump() + "\n";
  log += nlohmann::json{{"type", "error"}, {"message", secret + " " + text}}.dump() + "\n";
  log += nlohmann::json{{"type", "tool_call_proposed"}, {"call", {{"name", "Bash"}, {"args", {{"description", secret}}}}}}.dump() + "\n";
  log += input + "\n";
  run(log, &secret);
  return 0;
}
