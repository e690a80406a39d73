/*
 * Turns a whole transcript into the ordered frames that a joining follower reads first. The text
 * is cut into entries at its line breaks, and the last entry flagged as a compaction summary
 * decides the path. Without one, the last lines are digested; with one, its sections are
 * projected, then the kept earlier messages and everything after the summary are digested. These
 * lines gather in one list, because the header that goes before them is complete only at the end.
 */
#include "core/transcript/transcript_orient.h"

#include <algorithm>
#include <set>

#include "base/json_fields.h"
#include "core/transcript/remote_follow.h"
#include "core/transcript/transcript_digest.h"

namespace mox::TranscriptOrient {
namespace {

using Json = nlohmann::json;

// Refers into the text given to `project`: `bytes` is a view that owns nothing, and `offset` can
// be compared with what `startOfLast` returns for that text.
struct Entry {
  std::string_view bytes;
  std::size_t offset;
};

// The entry parsed, when its bytes hold `marker` (a cheap test before the parse) and it is a
// JSON object.
std::optional<Json> parsed_with(const Entry& e, std::string_view marker) {
  if (e.bytes.find(marker) == std::string_view::npos) return std::nullopt;
  return ovix::json::parse_object(e.bytes);
}

}  // namespace

std::string json(const Json& object) {
  std::optional<std::string> line = TranscriptDigest::write(object);
  if (!line) return "\n";
  *line += '\n';
  return std::move(*line);
}

// Walks back from the end, one line break at a time. For "a\nb\nc\n" and 2 lines the final break
// is skipped, the breaks at 3 and 1 are counted, and the result is 2, where "b" begins. Fewer
// lines than wanted give 0.
std::size_t startOfLast(std::string_view data, int lines) {
  const int wanted = std::clamp(lines, 1, RemoteFollow::maxLines);
  if (data.empty()) return 0;
  std::size_t end = data.size();
  if (data.back() == '\n') --end;
  int seen = 0;
  // A break at offset 0 sets `end` to 0 and must stop the loop, as `end - 1` would wrap round and
  // search the whole text again.
  while (end > 0) {
    const std::size_t hit = data.rfind('\n', end - 1);
    if (hit == std::string_view::npos) break;
    if (++seen == wanted) return hit + 1;
    end = hit;
  }
  return 0;
}

Result project(std::string_view raw, std::string_view home, std::string_view id,
               std::string_view transcript, int lines) {
  const std::size_t last_break = raw.rfind('\n');
  const std::string_view complete =
      last_break == std::string_view::npos ? std::string_view() : raw.substr(0, last_break + 1);
  std::vector<Entry> entries;
  for (std::size_t at = 0; at < complete.size();) {
    const std::size_t end = complete.find('\n', at);
    entries.push_back({complete.substr(at, end - at), at});
    at = end + 1;
  }

  Result result;
  std::vector<std::string> appended;
  auto digest = [&](const Entry& e) {
    const TranscriptDigest::Counted c =
        TranscriptDigest::counted(RemoteFollow::elide(e.bytes, RemoteFollow::blobLimit), home);
    for (const std::string& line : c.lines) appended.push_back(line + "\n");
    result.digestLines += static_cast<std::int64_t>(c.lines.size());
    result.scrubbed += c.scrubbed;
  };

  std::optional<std::size_t> summary_at;
  std::optional<Json> summary;
  // Going backwards makes the latest summary win when a session was compacted more than once. The
  // marker may also stand in ordinary message text, hence the test of the member itself.
  for (std::size_t k = entries.size(); k-- > 0;) {
    std::optional<Json> e = parsed_with(entries[k], "isCompactSummary");
    if (e && ovix::json::is_true(*e, "isCompactSummary")) {
      summary_at = k;
      summary = std::move(e);
      break;
    }
  }

  Json header = {{"op", "following"},
                 {"view", std::string(schema)},
                 {"id", std::string(id)},
                 {"transcript", std::string(transcript)}};
  if (!summary_at) {
    const std::size_t start = startOfLast(complete, lines);
    for (const Entry& e : entries) {
      if (e.offset >= start) digest(e);
    }
    result.summary = "none";
  } else {
    const std::size_t s = *summary_at;
    std::set<std::string> preserved;
    for (std::size_t k = s; k-- > 0;) {
      const std::optional<Json> b = parsed_with(entries[k], "compact_boundary");
      if (!b) continue;
      const std::string* type = ovix::json::text_field(*b, "type");
      const std::string* subtype = ovix::json::text_field(*b, "subtype");
      if (type == nullptr || *type != "system" || subtype == nullptr || *subtype != "compact_boundary") {
        continue;
      }
      if (const std::string* stamp = ovix::json::text_field(*b, "timestamp")) header["compacted_at"] = *stamp;
      const Json* meta = ovix::json::object_field(*b, "compactMetadata");
      const Json* kept = meta != nullptr ? ovix::json::object_field(*meta, "preservedMessages") : nullptr;
      const Json* uuids = kept != nullptr ? ovix::json::array_field(*kept, "allUuids") : nullptr;
      // One id that is not text voids the whole list, and no message from before the summary is
      // then digested.
      if (uuids != nullptr && std::all_of(uuids->begin(), uuids->end(),
                                          [](const Json& u) { return u.is_string(); })) {
        for (const Json& u : *uuids) preserved.insert(u.get<std::string>());
      }
      break;
    }

    const Json* message = ovix::json::object_field(*summary, "message");
    const std::string* text = message != nullptr ? ovix::json::text_field(*message, "content") : nullptr;
    const std::vector<Section> found = sections(text != nullptr ? std::string_view(*text) : "");
    std::vector<Json> frames;
    Json omitted = Json::array();
    bool projected = false;
    for (const Section& section : found) {
      Out out = project(section, home);
      if (out.frame) {
        if (const Json* n = ovix::json::field(*out.frame, "scrubbed")) result.scrubbed += n->get<std::int64_t>();
        if (out.frame->contains("text")) projected = true;
        frames.push_back(std::move(*out.frame));
      } else {
        omitted.push_back(std::move(out.title));
        result.scrubbed += out.scrubbed;
      }
    }
    // Needs a frame with "text", which also means `found` has a first element to take the form
    // from. Otherwise the gathered frames are dropped and the header lists no omitted titles.
    if (projected) {
      header["summary_format"] = std::string(formName(found.front().form));
      header["omitted"] = std::move(omitted);
      for (const Json& f : frames) appended.push_back(json(f));
    }
    if (!preserved.empty()) {
      // Kept messages come out in transcript order, not in the order of the id list. Stopping
      // before the summary keeps this loop apart from the one below, so no entry is digested
      // twice.
      for (std::size_t k = 0; k < s; ++k) {
        const std::optional<Json> e = parsed_with(entries[k], "uuid");
        const std::string* uuid = e ? ovix::json::text_field(*e, "uuid") : nullptr;
        if (uuid != nullptr && preserved.contains(*uuid)) digest(entries[k]);
      }
    }
    for (std::size_t k = s + 1; k < entries.size(); ++k) digest(entries[k]);
    result.summary = projected ? "projected" : "unstructured";
  }
  header["summary"] = result.summary;

  // For "a\nbc" this is 2: the unfinished "bc" is left to whoever continues from the cursor.
  result.next = complete.size();
  result.frames.reserve(appended.size() + 2);
  result.frames.push_back(json(header));
  for (std::string& f : appended) result.frames.push_back(std::move(f));
  result.frames.push_back(json({{"op", "cursor"}, {"at", result.next}}));
  return result;
}

}  // namespace mox::TranscriptOrient
