/*
 * Turns raw numbers into short labels and joins account and item names into dashboard links. The
 * fractional labels go through format_fixed, which keeps rounding and the decimal mark the same in
 * all of them, while count also drops ".0" through scaled. dashURL first builds the whole address
 * as text, then gives a link only if both the character check and URL::parse accept it. No state
 * is kept between calls.
 */
#include "core/vendors/cloudflare_texts.h"

#include <cmath>

#include "base/numbers.h"
#include "base/saturating.h"

namespace mox::Cloudflare {

namespace {

using ovix::text::format_fixed;

// "%.1f" of x with every ".0" taken out, then the suffix.
std::string scaled(double x, std::string_view suffix) {
  std::string text = format_fixed(x, 1);
  for (std::size_t at = text.find(".0"); at != std::string::npos; at = text.find(".0", at)) {
    text.erase(at, 2);
  }
  text += suffix;
  return text;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether every character may stand in an address as it is: letters, digits, the unreserved
// and reserved marks outside the brackets of an IPv6 host, "%" only before two hex digits, and
// at most one "#".
bool address_characters(std::string_view text) {
  static constexpr std::string_view kMarks = "-._~!$&'()*+,;=:@/?#";
  bool fragment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // The length test comes first so that the two reads after it stay in range: in "a%4" the "%"
      // is at 1, and 1 + 2 >= 3 refuses the text.
      if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (c == '#') {
      if (fragment) return false;
      fragment = true;
      continue;
    }
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && kMarks.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::string count(std::int64_t n) {
  const double x = static_cast<double>(n);
  if (n >= 1'000'000'000) return scaled(x / 1e9, "B");
  if (n >= 1'000'000) return scaled(x / 1e6, "M");
  // Integer division cuts instead of rounding here, so 19,999 is "19K". One step lower 9,999 goes
  // through scaled, where 9.999 rounds to "10.0" and becomes "10K".
  if (n >= 10'000) return std::to_string(n / 1000) + "K";
  if (n >= 1'000) return scaled(x / 1e3, "K");
  return std::to_string(n);
}

std::string bytes(std::int64_t n) {
  if (n < 1000) return std::to_string(n) + " B";
  static constexpr std::string_view kUnits[] = {"KB", "MB", "GB", "TB"};
  double x = static_cast<double>(n) / 1000;
  std::size_t unit = 0;
  // The unit is settled before rounding, so 999,950 bytes stay at 999.95 KB and show as "1000 KB".
  // The bound on unit keeps the index inside kUnits, leaving larger sizes in TB.
  while (x >= 1000 && unit + 1 < std::size(kUnits)) {
    x /= 1000;
    ++unit;
  }
  return format_fixed(x, x < 100 ? 1 : 0) + " " + std::string(kUnits[unit]);
}

std::string ago(std::optional<double> instant, double now) {
  if (!instant) return "\u2014";
  const std::int64_t m = ovix::saturating_int(std::trunc((now - *instant) / 60));
  if (m < 1) return "NOW";
  if (m <= 59) return std::to_string(m) + "M";
  // 2879 minutes is one short of 48 hours and gives "47H"; 2880 gives "2D", so "1D" never appears.
  if (m <= 2879) return std::to_string(m / 60) + "H";
  return std::to_string(m / 1440) + "D";
}

std::string dollars(double amount) {
  for (int decimals = 2; decimals <= 4; ++decimals) {
    std::string text = format_fixed(amount, decimals);
    // Reading the text back shows whether rounding lost anything: two decimals of 0.015 miss it by
    // about 0.005, so the loop goes on to "0.015".
    const std::optional<double> back = ovix::text::parse_double(text);
    if (back && std::fabs(*back - amount) < 1e-9) return text;
  }
  return format_fixed(amount, 4);
}

std::optional<URL> dashURL(std::string_view account, const DashTarget& target,
                           const DashBases& bases) {
  std::string text = bases.dashboard;
  text += account;
  if (target.zone) {
    text += "/" + *target.zone;
  } else if (target.worker) {
    text += "/workers/services/view/" + *target.worker + "/production";
  } else if (target.pages) {
    text += "/pages/view/" + *target.pages;
  } else if (target.bucket) {
    text += "/r2/default/buckets/" + *target.bucket;
  } else if (target.database) {
    text += "/workers/d1/databases/" + *target.database;
  } else if (target.tunnels) {
    // Assigns instead of appending, because tunnels live under another base; the dashboard address
    // and account gathered so far are dropped.
    text = bases.tunnels;
    text += account;
    text += "/networks/tunnels";
  }
  if (!address_characters(text)) return std::nullopt;
  std::optional<URL> url = URL::parse(text);
  if (!url || !url->hasHost()) return std::nullopt;
  return url;
}

}  // namespace mox::Cloudflare
