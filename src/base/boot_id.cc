/*
 * Turns the btime line of /proc/stat into an identity text and reads the time back out of such a
 * text. A failed read or parse travels on as an empty identity, which boot_time_of turns into no
 * time at all. So this_boot_time can chain the two without a check between them.
 */
#include "base/boot_id.h"

#include <charconv>

#include "base/files.h"
#include "base/numbers.h"

namespace ovix {

std::string boot_id_from_proc_stat(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.substr(0, 6) != "btime ") continue;
    std::string_view digits = line.substr(6);
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\r')) digits.remove_suffix(1);
    unsigned long long secs = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), secs);
    // The first btime line decides: "btime 12x" gives "" at once, and no later line is tried.
    if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return "";
    return "boottime:" + std::to_string(secs) + ".000000";
  }
  return "";
}

std::string boot_id() {
  // Read without iostreams: they would bring the stream and locale machinery into every program
  // that links this, the holder included, for one small file.
  const std::optional<std::string> text = files::read_all("/proc/stat");
  return text ? boot_id_from_proc_stat(*text) : "";
}

std::optional<double> boot_time_of(std::string_view boot_id) {
  // For "boottime:12.000000::" the end falls on the last 0 and the colon before it is at 8, so
  // "12.000000" is parsed.
  const std::size_t end = boot_id.find_last_not_of(':');
  if (end == std::string_view::npos) return std::nullopt;
  const std::size_t colon = boot_id.rfind(':', end);
  const std::size_t start = colon == std::string_view::npos ? 0 : colon + 1;
  return text::parse_double(boot_id.substr(start, end + 1 - start));
}

std::optional<double> this_boot_time() { return boot_time_of(boot_id()); }

}  // namespace ovix
