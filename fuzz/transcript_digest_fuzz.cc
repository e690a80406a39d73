// Digest lines of arbitrary transcript lines: every line written is a JSON object with its time,
// the count of redactions is never negative, and a secret planted in an entry's prose or tool
// input never reaches a follower.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/utf8.h"
#include "core/transcript/transcript_digest.h"
#include "follow_fuzz_support.h"

using follow_fuzz::check;

namespace {

void check_lines(const mox::TranscriptDigest::Counted& c, const std::string* secret) {
  check(c.scrubbed >= 0);
  for (const std::string& line : c.lines) {
    const nlohmann::json object = follow_fuzz::object_line(line);
    check(object.contains("t"));
    if (secret != nullptr) follow_fuzz::check_absent(object, *secret);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  check_lines(mox::TranscriptDigest::counted(input, "/Users/dev"), nullptr);

  const auto& secrets = follow_fuzz::secrets();
  const std::string& secret = secrets[size == 0 ? 0 : data[0] % secrets.size()];
  const std::string text = follow_fuzz::text_of(input);
  const nlohmann::json entry = {
      {"type", size % 2 == 0 ? "user" : "assistant"},
      {"timestamp", std::string(ovix::utf8::take_chars(text, 30))},
      {"message",
       {{"content",
         {{{"type", "text"}, {"text", "x " + text + " " + secret + " " + text}},
          {{"type", "tool_use"}, {"name", std::string(ovix::utf8::take_chars(text, 8))}, {"input", {{"description", secret + text}}}},
          {{"type", "tool_result"}, {"content", text}, {"is_error", size % 3 == 0}}}}}}};
  check_lines(mox::TranscriptDigest::counted(entry.dump(), "/Users/dev"), &secret);
  return 0;
}
