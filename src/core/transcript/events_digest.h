// Digest lines of a holder's event log (`<id>.events.jsonl`, one agent event a line, kept for
// lanes of codex, grok and sorl), in the same form as TranscriptDigest's ("mox.follow.digest/1"):
//   assistant_text            deltas joined into one prose line {t, who: "assistant", text, ...}
//   user_message              prose, who "user"
//   error                     prose, who "error" (its `message`, else its `error` text)
//   tool_call_proposed        {t, tool, scrubbed?}: the call's one-line summary, redacted
//   tool_result               {t, result: "ok"|"error", bytes: UTF-8 length of the content}
//   permission_prompt         {t, who: "asking", text: "question"|"approval"}
// Other events give nothing; a line that is not a JSON object with a string "type" gives
// nothing but ends a run of deltas. `t` is characters 12 to 19 of the event's `ts`.
//
// Prose is trimmed (empty prose gives nothing), the home folder shortened, at most its first
// 16000 characters redacted (a larger text reports its full length in `cut`), and cut to 4000
// characters. Characters are grapheme clusters.
//
// Holding. A run of deltas still open at the end of a batch is held back: no line for it, and
// the returned cursor is the offset of its first line, so the next batch reads it again and
// emits it whole. Each piece of a run would be redacted on its own, so a secret streamed over
// several polls would go out in halves that no pattern recognises: a run is held until it ends,
// however often it is read again. It is emitted open only when its text has reached holdLimit
// bytes, when the caller gave fewer starts than lines, or when it begins at the first line of a
// batch that took its whole byte budget: holding it then would return the very cursor the batch
// was read from, and a run that fills whole batches would never advance.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mox::EventsDigest {

inline constexpr std::size_t holdLimit = 524288;
inline constexpr std::size_t scanLimit = 16000;

struct Digest {
  std::vector<std::string> lines;  // digest lines, each without its line break
  std::int64_t scrubbed = 0;
  std::uint64_t next = 0;          // the cursor from which the next batch must be read
  friend bool operator==(const Digest&, const Digest&) = default;
};

// `lines` are the complete lines of one batch (without line breaks), `starts` the offset of
// each in the log, `next` the offset after the batch, `full` whether the batch took its whole
// byte budget; `home` the user's home folder (empty disables shortening).
Digest digest(const std::vector<std::string>& lines, const std::vector<std::uint64_t>& starts,
              std::uint64_t next, bool full, std::string_view home);

}  // namespace mox::EventsDigest
