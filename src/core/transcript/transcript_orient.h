// Orientation frames ("mox.follow.orient/1"): what a follower who joins a long agent session
// gets first, instead of the last raw lines. The whole transcript is read once; when the agent
// tool has compacted the session, its written summary is cut into the sections a follower needs
// (summary_sections.h), followed by digest lines of the messages the compaction kept and of
// everything after the summary; without a summary, digest lines of the last `lines` lines.
//
// The frames, each one JSON object (library style, keys sorted) and a line break, in order:
//   {op: "following", view, id, transcript, summary: "none"|"projected"|"unstructured",
//    compacted_at?, summary_format?, omitted?}
//   section frames and the paths frame (only when the summary is "projected": at least one
//   known section with text was found; summary_format is the first section's form, omitted the
//   titles that matched no known section)
//   digest lines (TranscriptDigest), of entries elided with RemoteFollow::elide first
//   {op: "cursor", at: next}
// `next` is the length of the complete lines of the input: following continues from there. A
// last line without its line break is not read.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/transcript/summary_sections.h"

namespace mox::TranscriptOrient {

inline constexpr std::string_view schema = "mox.follow.orient/1";

struct Result {
  std::vector<std::string> frames;  // each one JSON object followed by "\n"
  std::uint64_t next = 0;
  std::int64_t digestLines = 0;
  std::int64_t scrubbed = 0;
  std::string summary;  // "none", "projected" or "unstructured"
  friend bool operator==(const Result&, const Result&) = default;
};

// `raw` is the whole transcript; `home` the user's home folder (empty disables shortening);
// `id` and `transcript` are echoed in the header; `lines` (clamped to 1..2000) is how many
// last lines are digested when there is no summary.
Result project(std::string_view raw, std::string_view home, std::string_view id,
               std::string_view transcript, int lines);

// The object written with sorted keys, then a line break; a lone line break when it cannot be
// written.
std::string json(const nlohmann::json& object);

// Where the last `lines` lines (clamped to 1..2000) of `data` begin; a line break that is the
// last byte starts no line.
std::size_t startOfLast(std::string_view data, int lines);

}  // namespace mox::TranscriptOrient
