// The readings of SessionLedger (declared in session_ledger.h): transcripts and holder records.
//
// Transcripts run to hundreds of megabytes, and the rows these readings want are a handful of
// them, so a line is found from a plain search for its marker (memmem, the fastest scan the C
// library has) and only that line is parsed. The label needs the last title, and a prompt only
// when there is no title at all, so the prompts are searched only then: a transcript with a
// title costs one scan.
#include <cstring>

#include "base/json_fields.h"
#include "base/text/char_class.h"
#include "base/text/internet_time.h"
#include "core/sessions/session_ledger.h"

namespace mox {
namespace {

using ovix::text::Fraction;

// Calls fn(line) for each line of `text` (split at line feeds) that holds `marker`, in order,
// until fn returns false. A line is passed once however often it holds the marker.
template <typename Fn>
void each_line_holding(std::string_view text, std::string_view marker, Fn&& fn) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* from = begin;
  while (static_cast<std::size_t>(end - from) >= marker.size()) {
    const void* hit = ::memmem(from, static_cast<std::size_t>(end - from), marker.data(), marker.size());
    if (hit == nullptr) return;
    const char* at = static_cast<const char*>(hit);
    // `from` is always the start of a line, so the line's own start lies between it and the hit.
    const void* before = ::memrchr(from, '\n', static_cast<std::size_t>(at - from));
    const char* start = before == nullptr ? from : static_cast<const char*>(before) + 1;
    const void* after = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    const char* stop = after == nullptr ? end : static_cast<const char*>(after);
    if (!fn(std::string_view(start, static_cast<std::size_t>(stop - start)))) return;
    if (stop == end) return;
    from = stop + 1;
  }
}

// The last non-empty string `field` of the rows whose "type" is `type`.
std::optional<std::string> last_of_kind(std::string_view transcript, std::string_view type,
                                        const char* field) {
  const std::string marker = "\"" + std::string(type) + "\"";
  std::optional<std::string> found;
  each_line_holding(transcript, marker, [&](std::string_view line) {
    const std::optional<nlohmann::json> row = ovix::json::parse_object(line);
    if (!row) return true;
    const std::string* kind = ovix::json::text_field(*row, "type");
    const std::string* value = ovix::json::text_field(*row, field);
    if (kind != nullptr && *kind == type && value != nullptr && !value->empty()) found = *value;
    return true;
  });
  return found;
}

// The text on one line: pieces between line breaks, empty ones dropped, joined by one space,
// then trimmed of spaces and tabs.
std::string flatten(std::string_view text) {
  std::string out;
  std::size_t piece = 0;
  const auto take = [&](std::size_t stop) {
    if (stop > piece) {
      if (!out.empty()) out += ' ';
      out.append(text.substr(piece, stop - piece));
    }
  };
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t pos, std::size_t len) {
    if (!ovix::text::is_line_end(c)) return;
    take(pos);
    piece = pos + len;
  });
  take(text.size());
  return std::string(ovix::text::trim(out, ovix::text::Trim::white_space));
}

constexpr std::string_view kExitCommand = "<command-name>/exit</command-name>";
constexpr std::size_t kExitLines = 12;

}  // namespace

std::optional<std::string> SessionLedger::label(std::string_view transcript) {
  std::optional<std::string> chosen = last_of_kind(transcript, "ai-title", "aiTitle");
  if (!chosen) chosen = last_of_kind(transcript, "last-prompt", "lastPrompt");
  if (!chosen) return std::nullopt;
  return flatten(*chosen);
}

std::optional<bool> SessionLedger::startedHeadless(std::string_view transcriptHead) {
  std::optional<bool> headless;
  each_line_holding(transcriptHead, "\"entrypoint\"", [&](std::string_view line) {
    const std::optional<nlohmann::json> row = ovix::json::parse_object(line);
    const std::string* entry = row ? ovix::json::text_field(*row, "entrypoint") : nullptr;
    if (entry == nullptr) return true;
    headless = *entry == "sdk-cli";
    return false;
  });
  return headless;
}

bool SessionLedger::endedWithExit(std::string_view transcriptTail, std::optional<double> since) {
  // The last lines, newest first; which of them counts first does not change the answer.
  std::size_t seen = 0;
  std::size_t stop = transcriptTail.size();
  while (seen < kExitLines && stop > 0) {
    const std::size_t lf = transcriptTail.rfind('\n', stop - 1);
    const std::size_t start = lf == std::string_view::npos ? 0 : lf + 1;
    const std::string_view line = transcriptTail.substr(start, stop - start);
    stop = lf == std::string_view::npos ? 0 : lf;
    if (line.empty()) continue;
    ++seen;
    if (line.find(kExitCommand) == std::string_view::npos) continue;
    if (!since) return true;
    const std::optional<nlohmann::json> row = ovix::json::parse_object(line);
    const std::string* stamp = row ? ovix::json::text_field(*row, "timestamp") : nullptr;
    if (stamp == nullptr) return true;
    std::optional<double> at = ovix::text::parse_internet_time(*stamp, Fraction::required);
    if (!at) at = ovix::text::parse_internet_time(*stamp, Fraction::none);
    if (!at || *at >= *since) return true;
  }
  return false;
}

bool SessionLedger::holderEndedCleanly(const nlohmann::json& record) {
  const std::optional<std::string> state = ovix::json::text(record, "state");
  return state == "exited" && ovix::json::integral_field(record, "exit_code") == 0;
}

}  // namespace mox
