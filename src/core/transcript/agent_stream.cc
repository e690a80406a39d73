/*
 * Provides the small readers and text shapers for transcript rows: kind names, bounded message
 * text, values inside tags, images, result previews, chosen answers, session facts and model
 * labels. Most are independent of each other and return nothing when the input lacks the expected
 * shape. Session facts are the exception in needing order: meta folds rows one after another into
 * a single Meta, so later rows win.
 */
#include "core/transcript/agent_stream.h"

#include <array>
#include <utility>

#include "base/json_fields.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"

namespace mox::AgentStream {
namespace {

using Json = nlohmann::json;
using ovix::text::Trim;

constexpr std::size_t kPreviewLineChars = 200;

// One table serves both rawValue and kindFromRaw, so the two directions agree. A kind left out
// here gets an empty name and can't be read back.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kKinds = {{
    {Kind::sarn, "sarn"},
    {Kind::says, "says"},
    {Kind::tool, "tool"},
    {Kind::ask, "ask"},
    {Kind::fault, "fault"},
    {Kind::cmd, "cmd"},
}};

std::optional<std::string> nonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Whether every character of `piece` is a decimal digit and there are fewer than three.
bool shortNumber(std::string_view piece) {
  // Counts before looking at digits, which keeps long digit runs out of a model's version: "4" and
  // "10" pass, "12345678" does not.
  if (ovix::text::grapheme_count(piece) >= 3) return false;
  bool digits = true;
  ovix::text::for_each_scalar(piece, [&](char32_t c, std::size_t, std::size_t) {
    if (!ovix::text::is_decimal_digit(c)) digits = false;
  });
  return digits;
}

}  // namespace

std::string_view rawValue(Kind kind) {
  for (const auto& [k, raw] : kKinds) {
    if (k == kind) return raw;
  }
  return "";
}

std::optional<Kind> kindFromRaw(std::string_view raw) {
  for (const auto& [k, r] : kKinds) {
    if (r == raw) return k;
  }
  return std::nullopt;
}

// Keeps the start of a text and says how much was dropped: one that is 3 characters over the limit
// ends in "[+3 more characters ...". The notice comes on top of maxText, so a clipped result is
// longer than that limit.
std::string clip(std::string_view text) {
  const ovix::text::GraphemeCut cut = ovix::text::grapheme_cut(text, maxText);
  // Also guards the unsigned subtraction below, which would wrap for a shorter text.
  if (cut.count <= maxText) return std::string(text);
  std::string out(cut.head);
  out += "\u2026 [+";
  out += std::to_string(cut.count - maxText);
  out += " more characters \u2014 the full message is in the session transcript]";
  return out;
}

std::optional<std::string> sarn(std::string_view text) {
  const std::string_view trimmed = ovix::text::trim(text, Trim::white_space_and_line_ends);
  // Judged after trimming, so white space before a "<" does not let wrapped text through as a
  // prompt.
  if (trimmed.empty() || trimmed.front() == '<') return std::nullopt;
  return clip(trimmed);
}

// Finds the first exact "<tag>", so an opening with attributes doesn't match. With the tag "a",
// "<a> x </a>" gives "x", and "<a> </a>" gives nothing.
std::optional<std::string> tagged(std::string_view text, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  // Searching from behind the opening ignores a closing tag that stands before it.
  const std::size_t end = text.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  return nonEmpty(ovix::text::trim(text.substr(from, end - from), Trim::white_space_and_line_ends));
}

std::optional<std::string> image(const Json& block) {
  const std::string* type = ovix::json::text_field(block, "type");
  if (type == nullptr || *type != "image") return std::nullopt;
  const Json* source = ovix::json::object_field(block, "source");
  if (source == nullptr) return std::nullopt;
  const std::string* sourceType = ovix::json::text_field(*source, "type");
  if (sourceType == nullptr || *sourceType != "base64") return std::nullopt;
  const std::string* data = ovix::json::text_field(*source, "data");
  if (data == nullptr) return std::nullopt;
  // The base64 text is returned as written, neither decoded nor checked.
  return *data;
}

std::optional<std::string> firstLines(std::string_view text) {
  std::string out;
  std::size_t lines = 0;  // non-blank lines seen
  auto piece = [&](std::string_view line) {
    // Only the end is trimmed, so the indentation of a line survives in the preview.
    line = ovix::text::trim_end(line, Trim::white_space);
    if (line.empty()) return;
    // Counting goes on past the limit, since the closing "… n more" needs the number of non-blank
    // lines left out. With two beyond detailLines it reads "… 2 more".
    if (++lines > detailLines) return;
    if (lines > 1) out += '\n';
    out += ovix::text::grapheme_clip(line, kPreviewLineChars);
  };
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c;
    const std::size_t len = ovix::text::scalar_at(text, pos, c);
    if (ovix::text::is_line_end(c)) {
      piece(text.substr(start, pos - start));
      start = pos + len;
    }
    pos += len;
  }
  // The text after the last line break has no break to trigger it in the loop; without this call a
  // one-line text would give nothing.
  piece(text.substr(start));
  if (lines == 0) return std::nullopt;
  if (lines > detailLines) out += "\n\u2026 " + std::to_string(lines - detailLines) + " more";
  return out;
}

// Looks for the quote, equals sign, quote between a question and its answer: in "Color?"="Red" the
// text from there to the next quote is Red. It is returned only when it equals one of the options
// exactly, and only the first such pair is read.
std::optional<std::string> answer(std::string_view result, const std::vector<std::string>& options) {
  constexpr std::string_view kSign = "\"=\"";
  const std::size_t sign = result.find(kSign);
  if (sign == std::string_view::npos) return std::nullopt;
  const std::size_t from = sign + kSign.size();
  const std::size_t end = result.find('"', from);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view chosen = result.substr(from, end - from);
  for (const std::string& option : options) {
    if (option == chosen) return option;
  }
  return std::nullopt;
}

namespace {

// Overwrites just the fields this row carries, so each fact keeps its last usable value even when
// later rows omit it.
void metaRow(Meta& m, const Json& d) {
  const std::string* type = ovix::json::text_field(d, "type");
  if (type != nullptr && *type == "permission-mode") {
    if (const std::string* mode = ovix::json::text_field(d, "permissionMode")) m.permissionMode = *mode;
  }
  if (const Json* message = ovix::json::object_field(d, "message")) {
    const std::string* model = ovix::json::text_field(*message, "model");
    // A model name starting with "<" is ignored, leaving the one from an earlier row in place.
    if (model != nullptr && !model->starts_with("<")) m.model = *model;
  }
  // An empty branch, like an empty effort below, does not erase a known one; version and cwd take
  // any string, even an empty one.
  if (const std::string* branch = ovix::json::text_field(d, "gitBranch"); branch != nullptr && !branch->empty()) m.branch = *branch;
  if (const std::string* version = ovix::json::text_field(d, "version")) m.version = *version;
  if (const std::string* cwd = ovix::json::text_field(d, "cwd")) m.cwd = *cwd;
  if (const std::string* effort = ovix::json::text_field(d, "effort"); effort != nullptr && !effort->empty()) m.effort = *effort;
}

}  // namespace

Meta meta(const std::vector<Row>& rows) {
  Meta m;
  for (const Row& r : rows) metaRow(m, r.d);
  return m;
}

Meta meta(std::string_view jsonl) {
  Meta m;
  forEachRow(jsonl, [&](std::int64_t, const Json& d) { metaRow(m, d); });
  return m;
}

// For "claude-abc-4-1-12345678" the leading "claude" is skipped, "ABC" becomes the name, "4" and
// "1" join as "4.1", and the long number is dropped, giving "ABC 4.1".
std::string modelLabel(std::string_view id) {
  const std::string lower = ovix::text::to_lower(id);
  // The pieces are views into lower, which must stay unchanged while they are in use.
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < lower.size();) {
    std::size_t end = lower.find('-', at);
    if (end == std::string::npos) end = lower.size();
    if (end > at) pieces.push_back(std::string_view(lower).substr(at, end - at));
    at = end + 1;
  }
  std::size_t first = !pieces.empty() && pieces.front() == "claude" ? 1 : 0;
  // Nothing is left to name the model, as with "claude" alone or an empty id, so the whole id is
  // shown in upper case. The check also keeps pieces[first] in range.
  if (first == pieces.size()) return ovix::text::to_upper(id);
  std::string label = ovix::text::to_upper(pieces[first]);
  std::string version;
  for (std::size_t i = first + 1; i < pieces.size(); ++i) {
    if (!shortNumber(pieces[i])) continue;
    if (!version.empty()) version += '.';
    version += pieces[i];
  }
  if (!version.empty()) label += " " + version;
  return label;
}

}  // namespace mox::AgentStream
