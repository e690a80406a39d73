/*
 * Reads what the agy tool prints and how it exits. The outcome of a call is settled in a fixed
 * order: a parsed answer with its meters first, then sign-in words, then signs of a lost
 * connection, and last a short error text. Each usable quota bucket becomes one meter that shows
 * the share used, not the share left. Beside these readers stand the search for the program and
 * the making of the shim scripts, the only part here that writes files.
 */
#include "core/vendors/agy_usage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "base/files.h"
#include "base/json_fields.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/text/internet_time.h"
#include "base/utf8.h"
#include "base/whole_file.h"

namespace mox::VendorUsage {

std::optional<std::string> agyPath(std::string_view home,
                                   const std::function<bool(const std::string&)>& exists) {
  for (std::string path : {std::string(home) + "/.local/bin/agy", std::string("/opt/homebrew/bin/agy"),
                           std::string("/usr/local/bin/agy")}) {
    if (exists(path)) return path;
  }
  return std::nullopt;
}

namespace {

// The first member of `a` and `b` that reads as a number.
std::optional<double> either_number(const nlohmann::json& value, std::string_view a,
                                    std::string_view b) {
  if (const std::optional<double> n = num(ovix::json::field(value, a))) return n;
  return num(ovix::json::field(value, b));
}

// The snake_case member wins whenever it is text; if that text is no date, the other spelling is
// not tried. Times at or before the epoch count as no reset time.
std::optional<double> reset_time(const nlohmann::json& bucket) {
  const std::string* text = ovix::json::text_field(bucket, "reset_time");
  if (text == nullptr) text = ovix::json::text_field(bucket, "resetTime");
  if (text == nullptr) return std::nullopt;
  std::optional<double> t = ovix::text::parse_internet_time(*text, ovix::text::Fraction::required);
  if (!t) t = ovix::text::parse_internet_time(*text, ovix::text::Fraction::none);
  if (t && *t > 0) return t;
  return std::nullopt;
}

// Two windows get fixed names; another is shown in upper case, so "daily" gives "DAILY", and a
// missing or empty one gives "LIMIT".
std::string window_name(const nlohmann::json& bucket) {
  const std::string window = ovix::json::text(bucket, "window").value_or("");
  const std::string lower = ovix::text::to_lower(window);
  if (lower == "5h") return "5H";
  if (lower == "weekly") return "WEEK";
  if (window.empty()) return "LIMIT";
  return ovix::text::to_upper(window);
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::optional<std::vector<Meter>> agy(std::string_view usage) {
  const std::optional<nlohmann::json> doc = ovix::json::parse_object(usage);
  if (!doc) return std::nullopt;
  const nlohmann::json* command = ovix::json::object_field(*doc, "command");
  const nlohmann::json* data = command != nullptr ? ovix::json::object_field(*command, "data") : nullptr;
  const nlohmann::json* groups = data != nullptr ? ovix::json::list_of_objects(*data, "groups") : nullptr;
  if (groups == nullptr) return std::nullopt;
  std::vector<Meter> meters;
  for (const nlohmann::json& group : *groups) {
    const std::string name = ovix::json::text(group, "name").value_or("");
    const bool gemini = ovix::text::to_lower(name).find("gemini") != std::string::npos;
    std::string label = ovix::text::to_upper(name);
    // Seven is the length of the tail with its leading space: "Other Models" becomes "OTHER",
    // while a group named just "Models" stays "MODELS".
    if (ends_with(label, " MODELS")) label.resize(label.size() - 7);
    const nlohmann::json* buckets = ovix::json::list_of_objects(group, "buckets");
    if (buckets == nullptr) continue;
    for (const nlohmann::json& bucket : *buckets) {
      if (ovix::json::boolean(bucket, "disabled") == true) continue;
      const std::optional<double> fraction =
          either_number(bucket, "remaining_fraction", "remainingFraction");
      const std::optional<double> amount = either_number(bucket, "remaining_amount", "remainingAmount");
      const std::optional<double> resets = reset_time(bucket);
      double percent = 0;
      // An amount of exactly 0 outranks the fraction and means fully used. Any other amount is
      // ignored and the fraction decides.
      if (amount && std::isfinite(*amount) && *amount == 0) {
        percent = 100;
      } else if (fraction && std::isfinite(*fraction)) {
        // Turns the part left into the part used, held to 0..100 and rounded to one decimal:
        // 0.6789 left gives 32.11, then 32.1; 1.2 left gives -20, then 0.
        const double p = (1 - *fraction) * 100;
        percent = p < 0 ? 0 : std::round(std::min(p, 100.0) * 10) / 10;
        // Outside the gemini groups an unused bucket is left out. The test follows the rounding,
        // so 0.9996 left, or 0.04 percent used, is left out as well.
        if (percent <= 0 && !gemini) continue;
      } else if (resets) {
        // With neither a zero amount nor a usable fraction, a reset time alone is taken as a
        // used-up limit; a bucket without even that gives no meter.
        percent = 100;
      } else {
        continue;
      }
      std::string meter_name = window_name(bucket);
      // Gemini groups and groups without a name show just the window; others read like "WEEK ·
      // OTHER".
      if (!gemini && !label.empty()) meter_name += " \u00B7 " + label;
      meters.push_back(Meter{std::move(meter_name), percent, resets, false});
    }
  }
  return meters;
}

namespace {

// Matched as plain substrings of lower-cased output, so entries must be lower case. The space
// before each number keeps "1401" from matching.
constexpr std::string_view kSignInWords[] = {
    "authentication required", "unauthenticated", "unauthorized", "not logged in",
    "sign in", "login", " 401", " 403"};
constexpr std::string_view kConnectionWords[] = {
    "timeout", "timed out", "connection", "dial", "lookup", "dns", "network", "unreachable", "eof"};

template <std::size_t N>
bool holds_any(const std::string& text, const std::string_view (&words)[N]) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string::npos) return true;
  }
  return false;
}

bool is_newline(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// The first line of `text` that is not blank, trimmed and cut to 120 characters.
std::optional<std::string> first_line(const std::string& text) {
  std::size_t start = 0;
  std::size_t pos = 0;
  while (start <= text.size()) {
    char32_t c = 0;
    std::size_t len = 0;
    bool at_end = pos >= text.size();
    // At least one byte is taken, because a length of 0 would keep `pos` in place forever.
    if (!at_end) len = std::max<std::size_t>(1, ovix::utf8::sequence_at(text, pos, &c));
    if (at_end || is_newline(c)) {
      const std::string_view piece = ovix::text::trim(
          std::string_view(text).substr(start, pos - start), ovix::text::Trim::white_space_and_line_ends);
      if (!piece.empty()) return std::string(ovix::text::grapheme_prefix(piece, 120));
      if (at_end) break;
      start = pos + len;
    }
    pos += len;
  }
  return std::nullopt;
}

}  // namespace

AgyAsk agyClassify(int32_t code, std::string_view stdoutBytes, std::string_view stderrBytes) {
  const std::string out = ovix::utf8::lossy(stdoutBytes);
  const std::string err = ovix::utf8::lossy(stderrBytes);
  // The break between the streams keeps a phrase from matching across the end of one and the start
  // of the other.
  const std::string match = ovix::text::to_lower(out + "\n" + err);
  if (code == 0) {
    if (const std::optional<nlohmann::json> doc = ovix::json::parse_object(stdoutBytes)) {
      const nlohmann::json* status = ovix::json::field(*doc, "status");
      // An answer without a "status" is accepted; one with any status but "SUCCESS" falls through
      // to the word tests despite the exit code 0.
      if (status == nullptr || (status->is_string() && status->get_ref<const std::string&>() == "SUCCESS")) {
        if (std::optional<std::vector<Meter>> meters = agy(stdoutBytes)) {
          return AgyAsk::okWith(std::move(*meters));
        }
      }
    }
  }
  if (holds_any(match, kSignInWords)) return AgyAsk::authProblem();
  if (code == 15 && stdoutBytes.empty()) return AgyAsk::transportProblem();
  if (holds_any(match, kConnectionWords)) return AgyAsk::transportProblem();
  if (std::optional<std::string> line = first_line(err)) return AgyAsk::errorWith(std::move(*line));
  return AgyAsk::errorWith("exit " + std::to_string(code));
}

std::optional<std::string> agyBrowserGuard(const std::string& dir) {
  if (!ovix::files::make_dirs(dir, 0777).ok()) return std::nullopt;
  for (const char* name : {"open", "xdg-open"}) {
    const std::string path = dir + "/" + name;
    if (ovix::files::read_all(path) == agyGuardScript) {
      if (::access(path.c_str(), X_OK) != 0 && ::chmod(path.c_str(), 0755) != 0) return std::nullopt;
      continue;
    }
    // Executable from the moment it stands there: the mode is set before the rename.
    if (!ovix::files::write_whole(path, agyGuardScript, {.mode = 0755})) return std::nullopt;
  }
  return dir;
}

}  // namespace mox::VendorUsage
