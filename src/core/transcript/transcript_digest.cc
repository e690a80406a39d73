/*
 * Turns one transcript entry into zero or more compact JSON lines for a follower. counted() parses
 * and filters the entry, then passes its content, block by block, to a Digest that holds the
 * entry's time and collects the lines and the redaction count. Prose and tool summaries have the
 * home folder shortened and secrets redacted before they become lines; of a tool result only the
 * outcome and size go out. Nothing is kept between entries.
 */
#include "core/transcript/transcript_digest.h"

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "core/transcript/secret_scrub.h"

namespace mox::TranscriptDigest {
namespace {

using Json = nlohmann::json;
using ovix::text::Trim;

// Lives for one entry. `home` is a view of the caller's string, and `t` must be set before the
// first block, since each line copies it.
struct Digest {
  std::string_view home;
  std::string t;
  Counted out;

  void emit(const Json& object) {
    if (auto line = write(object)) out.lines.push_back(std::move(*line));
  }

  // The "<" test looks at the trimmed text, so wrapped output after leading blank lines is dropped
  // too; the empty test before it keeps front() valid.
  void prose(std::string_view who, std::string_view raw) {
    const std::string_view trimmed = ovix::text::trim(raw, Trim::white_space_and_line_ends);
    if (trimmed.empty() || trimmed.front() == '<') return;
    if (auto line = proseLine(t, who, trimmed, home, scanLimit)) {
      out.scrubbed += line->scrubbed;
      emit(line->object);
    }
  }

  // A block without a name shows as "?", and one without an input object as its name alone.
  void tool(const Json& block) {
    const std::string* name = ovix::json::text_field(block, "name");
    const Json* input = ovix::json::object_field(block, "input");
    const SecretScrub::Scrubbed s = SecretScrub::scrub(
        summary(name != nullptr ? std::string_view(*name) : std::string_view("?"),
                input != nullptr ? *input : Json::object(), home));
    out.scrubbed += s.count;
    Json line = {{"t", t}, {"tool", s.text}};
    if (s.count > 0) line["scrubbed"] = s.count;
    emit(line);
  }

  // The size is that of the JSON form, so the string abc counts 5 bytes with its quotes. Content
  // that cannot be written counts 0.
  void result(const Json& block) {
    const Json* content = ovix::json::field(block, "content");
    const auto written = ovix::json::write(content != nullptr ? *content : Json(""),
                                           ovix::json::kLibrary);
    emit({{"t", t},
          {"result", ovix::json::is_true(block, "is_error") ? "error" : "ok"},
          {"bytes", written ? written->size() : 0}});
  }
};

bool skipped(const Json& entry) {
  for (const char* flag : {"isMeta", "isSidechain", "isCompactSummary", "isVisibleInTranscriptOnly"}) {
    if (ovix::json::is_true(entry, flag)) return true;
  }
  return false;
}

}  // namespace

std::string shortenHome(std::string_view text, std::string_view home) {
  // An empty home would make the needle "/" and turn every slash into "~/".
  if (home.empty()) return std::string(text);
  // The trailing slash limits the match to a whole folder name: with home "/home/u", "/home/u2/a"
  // stays as it is.
  const std::string needle = std::string(home) + "/";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t hit = text.find(needle); hit != std::string_view::npos;
       hit = text.find(needle, at)) {
    out.append(text.substr(at, hit - at));
    out += "~/";
    at = hit + needle.size();
  }
  out.append(text.substr(at));
  return out;
}

// Works by position alone, with no check of the format: a stamp of 11 characters or fewer gives an
// empty string.
std::string timeOfDay(std::string_view stamp) {
  const std::string_view rest = stamp.substr(ovix::text::grapheme_prefix(stamp, 11).size());
  return std::string(ovix::text::grapheme_prefix(rest, 8));
}

std::optional<ProseLine> proseLine(std::string_view t, std::string_view who, std::string_view raw,
                                   std::string_view home, std::size_t scan) {
  const std::string_view trimmed = ovix::text::trim(raw, Trim::white_space_and_line_ends);
  if (trimmed.empty()) return std::nullopt;
  const std::string text = shortenHome(trimmed, home);
  // Each cut ends before a run that could be the start of a secret: cut off there, the run would
  // be too short to redact and would go out as the first characters of the secret.
  const ovix::text::GraphemeCut scanned = ovix::text::grapheme_cut(text, scan);
  std::string_view head = scanned.head;
  if (scanned.count > scan) head = head.substr(0, SecretScrub::safeCut(head));
  const SecretScrub::Scrubbed s = SecretScrub::scrub(head);
  const ovix::text::GraphemeCut shown = ovix::text::grapheme_cut(s.text, textLimit);
  std::string_view sent = shown.head;
  if (shown.count > textLimit) sent = sent.substr(0, SecretScrub::safeCut(sent));
  // For 5000 characters without secrets, `text` holds at most 4000 and cut is 5000. Above the scan
  // limit the length is that of the unredacted text, since its tail is not redacted.
  const std::size_t length = scanned.count > scan ? scanned.count : shown.count;
  ProseLine line{{{"t", std::string(t)}, {"who", std::string(who)}, {"text", std::string(sent)}},
                 s.count};
  if (length > textLimit) line.object["cut"] = length;
  if (s.count > 0) line.object["scrubbed"] = s.count;
  return line;
}

std::optional<std::string> write(const Json& object) {
  return ovix::json::write(object, ovix::json::kLibrary);
}

std::string summary(std::string_view name, const Json& input, std::string_view home) {
  static constexpr const char* kKeys[] = {"description", "file_path", "path",
                                          "pattern",     "url",       "subagent_type"};
  for (const char* key : kKeys) {
    const std::string* value = ovix::json::text_field(input, key);
    if (value == nullptr || value->empty()) continue;
    std::string v = *value;
    for (char& c : v) {
      if (c == '\n') c = ' ';
    }
    // For url alone, as "?" and "#" can be part of a file name or a pattern.
    if (std::string_view(key) == "url") v = v.substr(0, v.find_first_of("?#"));
    // Unlike shortenHome, this replaces only a leading home, and also the bare folder: "/home/u"
    // becomes "~".
    if (!home.empty() && (v == home || (v.starts_with(home) && v.size() > home.size() &&
                                        v[home.size()] == '/'))) {
      v = "~" + v.substr(home.size());
    }
    std::string out(name);
    out += ": ";
    out += ovix::text::grapheme_prefix(v, 120);
    return out;
  }
  return std::string(name);
}

// The checks run from the outside in, and a failed one gives an empty result rather than an error.
Counted counted(std::string_view line, std::string_view home) {
  const std::optional<Json> entry = ovix::json::parse_object(line);
  if (!entry) return {};
  const std::string* type = ovix::json::text_field(*entry, "type");
  if (type == nullptr || (*type != "user" && *type != "assistant")) return {};
  if (skipped(*entry)) return {};
  const Json* message = ovix::json::object_field(*entry, "message");
  if (message == nullptr) return {};

  Digest d{home, "", {}};
  if (const std::string* stamp = ovix::json::text_field(*entry, "timestamp")) d.t = timeOfDay(*stamp);
  const Json* content = ovix::json::field(*message, "content");
  if (content == nullptr) return {};
  if (content->is_string()) {
    d.prose(*type, content->get_ref<const std::string&>());
  } else if (ovix::json::is_list_of_objects(*content)) {
    for (const Json& block : *content) {
      const std::string* kind = ovix::json::text_field(block, "type");
      if (kind == nullptr) continue;
      if (*kind == "text") {
        const std::string* text = ovix::json::text_field(block, "text");
        d.prose(*type, text != nullptr ? std::string_view(*text) : std::string_view());
      } else if (*kind == "tool_use") {
        d.tool(block);
      } else if (*kind == "tool_result") {
        d.result(block);
      }
    }
  }
  // A member of a local is not moved implicitly, so without std::move the lines would be copied.
  return std::move(d.out);
}

std::vector<std::string> lines(std::string_view line, std::string_view home) {
  return counted(line, home).lines;
}

}  // namespace mox::TranscriptDigest
