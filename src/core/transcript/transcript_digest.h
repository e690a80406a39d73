// Digest lines ("mox.follow.digest/1") of an agent tool's JSONL transcript, for a remote
// follower who asks for the digest view: who said what, which tool was used on what, and
// whether each tool result was good and how big it was, with the home folder shown as "~" and
// secrets redacted (SecretScrub).
//
// A digest line is one JSON object, compact, keys sorted, "/" written "\/" (the library's
// style); the caller ends each with a line break. Three forms, all with `t`, the entry's time of
// day (characters 12 to 19 of its `timestamp`, "" without one):
//   prose        {t, who: "user"|"assistant", text, cut?, scrubbed?}
//   tool use     {t, tool: "<name>: <what>", scrubbed?}
//   tool result  {t, result: "ok"|"error", bytes}
// `text` holds at most 4000 characters; `cut` is the length of the redacted prose when it was
// longer; `scrubbed` counts redactions when above 0. Prose longer than scanLimit characters
// (a pasted log of megabytes) has only its first scanLimit characters redacted, and `cut` then
// reports its full length, as the event-log digest does with its smaller limit: redacting all of
// it would hold the listener for many seconds, and only the first 4000 characters are sent; `bytes` is the size of the result's
// content written as compact JSON in the library's style (a missing content counts as "", 2).
// Characters are grapheme clusters throughout.
//
// Only user and assistant entries give lines, and not those flagged isMeta, isSidechain,
// isCompactSummary or isVisibleInTranscriptOnly; prose that begins with "<" after trimming
// (wrapped command output, reminders) is left out. A line that is not JSON gives nothing.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::TranscriptDigest {

inline constexpr std::string_view schema = "mox.follow.digest/1";
inline constexpr std::size_t textLimit = 4000;
inline constexpr std::size_t scanLimit = 1048576;

struct Counted {
  std::vector<std::string> lines;  // each without its line break
  std::int64_t scrubbed = 0;
  friend bool operator==(const Counted&, const Counted&) = default;
};

// The digest lines of one transcript line and the redactions made for them. `home` is the
// user's home folder without a trailing "/"; empty disables shortening.
Counted counted(std::string_view line, std::string_view home);
std::vector<std::string> lines(std::string_view line, std::string_view home);

// The one-line summary of a tool call: the name, and after ": " the first of the input's
// description, file_path, path, pattern, url (cut before "?" or "#") or subagent_type that is a
// non-empty string, line breaks made spaces, the home folder shown as "~", at most 120
// characters. Not redacted: the caller redacts.
std::string summary(std::string_view name, const nlohmann::json& input, std::string_view home);

// Helpers the other follow views share.
// The digest object {t, who, text, cut?, scrubbed?} of a prose text: trimmed of white space and
// line breaks, home shortened, its first `scan` characters redacted; nothing when the trimmed
// text is empty. The "<" rule of transcript prose is the caller's.
struct ProseLine {
  nlohmann::json object;
  std::int64_t scrubbed = 0;
};
std::optional<ProseLine> proseLine(std::string_view t, std::string_view who, std::string_view raw,
                                   std::string_view home, std::size_t scan);
// Every `home` + "/" in `text` written "~/" (nothing changes when `home` is empty).
std::string shortenHome(std::string_view text, std::string_view home);
// Characters 12 to 19 of a time stamp: "14:05:09" of "2025-03-01T14:05:09.123Z".
std::string timeOfDay(std::string_view stamp);
// The line of a digest object (library style), or nothing when it cannot be written.
std::optional<std::string> write(const nlohmann::json& object);

}  // namespace mox::TranscriptDigest
