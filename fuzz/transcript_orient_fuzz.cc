// Orientation frames of arbitrary transcripts: a header first and a cursor last whose offset
// ends a complete line, every frame one JSON object and a line break, and a secret planted in a
// compaction summary's sections, titles and paths never reaches a follower.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/transcript/transcript_orient.h"
#include "follow_fuzz_support.h"

using follow_fuzz::check;

namespace {

// Checks one projection, whatever the transcript. With a null secret only the shape of the frames
// is checked, as arbitrary input has no planted text to look for.
void run(const std::string& raw, int lines, const std::string* secret) {
  const auto r = mox::TranscriptOrient::project(raw, "/Users/dev", "1a2b3c4d", "t", lines);
  check(r.frames.size() >= 2);
  // The next offset is 0 or lies just past a line break: for "ab\ncd", 3 passes because byte 2 is
  // the break, while 5 would fail because byte 4 is "d".
  check(r.next <= raw.size() && (r.next == 0 || raw[r.next - 1] == '\n'));
  // The header and the cursor are the two frames beside the digest lines. Other frames may stand
  // between them, so this is a bound and not an equality.
  check(r.digestLines >= 0 && r.digestLines + 2 <= static_cast<std::int64_t>(r.frames.size()));
  check(r.scrubbed >= 0);
  for (const std::string& frame : r.frames) {
    check(!frame.empty() && frame.back() == '\n');
    const nlohmann::json object = follow_fuzz::object_line(std::string_view(frame).substr(0, frame.size() - 1));
    if (secret != nullptr) follow_fuzz::check_absent(object, *secret);
  }
  const nlohmann::json header = follow_fuzz::object_line(std::string_view(r.frames.front()).substr(0, r.frames.front().size() - 1));
  check(header["op"] == "following" && header["summary"] == r.summary);
  const nlohmann::json cursor = follow_fuzz::object_line(std::string_view(r.frames.back()).substr(0, r.frames.back().size() - 1));
  check(cursor["op"] == "cursor" && cursor["at"] == r.next);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first byte gives a line count from -20 to 235, so zero and negative counts are tried too.
  const int lines = size == 0 ? 1 : static_cast<int>(data[0]) - 20;
  run(input, lines, nullptr);

  const auto& secrets = follow_fuzz::secrets();
  // The last byte picks the secret and the first the line count, so in inputs longer than one byte
  // the two vary independently.
  const std::string& secret = secrets[size == 0 ? 0 : data[size - 1] % secrets.size()];
  const std::string text = follow_fuzz::text_of(input);
  const std::string summary = "1. Primary Request " + secret.substr(0, 20) + ":\n" + text + "\n" + secret +
                              "\n## Current Work\n" + secret + " /Users/dev/" + secret + "\n" +
                              "3. Files and Code Sections:\n/Users/dev/a/" + secret + " " + text + "\n" +
                              text + "\n4. Errors: \n" + secret + "\n";
  // dump escapes the line breaks inside the summary, so each record stays on one line and the
  // added "\n" completes it.
  std::string raw = nlohmann::json{{"type", "system"}, {"subtype", "compact_boundary"}}.dump() + "\n";
  raw += nlohmann::json{{"type", "user"}, {"isCompactSummary", true}, {"message", {{"content", summary}}}}.dump() + "\n";
  raw += nlohmann::json{{"type", "user"}, {"message", {{"content", text + secret}}}}.dump() + "\n";
  run(raw, lines, &secret);
  return 0;
}
