#include "base/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace ovix::text {

std::optional<std::int64_t> parse_int(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read the magnitude as unsigned so that the lowest value, whose magnitude is one above the
  // highest, still reads.
  std::uint64_t magnitude = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_double(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // strtod skips leading white space and stops at a NUL; neither is a number here.
  const char first = text[0];
  const bool starts_number = first == '+' || first == '-' || first == '.' ||
                             (first >= '0' && first <= '9') || (first >= 'a' && first <= 'z') ||
                             (first >= 'A' && first <= 'Z');
  if (!starts_number) return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) return std::nullopt;
  const std::string copy(text);  // strtod needs a terminated text
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, c_locale);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::string format_fixed(double value, int decimals) {
  decimals = std::max(decimals, 0);
  // The largest double has 309 digits before the point; a sign and the point add two.
  std::string out(312 + static_cast<std::size_t>(decimals), '\0');
  const auto [end, err] = std::to_chars(out.data(), out.data() + out.size(), value,
                                        std::chars_format::fixed, decimals);
  if (err != std::errc()) return {};
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

}  // namespace ovix::text
