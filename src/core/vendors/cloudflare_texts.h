// The dashboard's short texts (counts, sizes, ages and dollar amounts in a few characters, also
// used by the meters of cloudflare_meters.h) and the links from an item to its page in the
// service's web dashboard.
//
// Fixed-point numbers are written as C's printf writes "%.Nf" (the double's exact value rounded
// to nearest, ties to even) and always with a full stop, whatever the locale. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/url.h"

namespace mox::Cloudflare {

// 999 -> "999", 1000 -> "1K", 1234 -> "1.2K", 12345 -> "12K", 1500000 -> "1.5M",
// 25000000000 -> "25B". From a billion, a million and 1000 up: one decimal with every ".0"
// removed and "B", "M" or "K"; from 10,000 up to a million the whole thousands and "K". The
// unit never steps up after rounding (999,999,999 is "1000M"). Below 1000 the plain number.
std::string count(std::int64_t n);

// Decimal units: "999 B", "1.5 KB", "150 KB", "1.0 MB", up to "TB" (larger sizes show more
// digits). One decimal below 100 of the unit, none from 100 on; negative sizes as "<n> B".
std::string bytes(std::int64_t n);

// The age of `instant` at `now` in whole minutes, truncated: "NOW" below one minute (the future
// included), "<m>M" up to 59, "<h>H" below 48 hours, else "<d>D"; an em dash for no instant.
std::string ago(std::optional<double> instant, double now);

// The amount with the fewest of 2, 3 or 4 decimals that reads back within 1e-9 of it, else 4:
// 5 -> "5.00", 0.015 -> "0.015", 0.00012 -> "0.0001". No currency sign.
std::string dollars(double amount);

// Where the web dashboards live; both end in "/". Settings of the deployment.
struct DashBases {
  std::string dashboard = "https://dash.cloudflare.com/";
  std::string tunnels = "https://one.dash.cloudflare.com/";
};

// What a link points at; the first one present in this order decides the page.
struct DashTarget {
  std::optional<std::string> zone = std::nullopt;
  std::optional<std::string> worker = std::nullopt;
  std::optional<std::string> pages = std::nullopt;
  std::optional<std::string> bucket = std::nullopt;
  std::optional<std::string> database = std::nullopt;
  bool tunnels = false;
};

// The dashboard page of the account, or of the target within it:
//   zone      <dashboard><account>/<zone>
//   worker    <dashboard><account>/workers/services/view/<worker>/production
//   pages     <dashboard><account>/pages/view/<pages>
//   bucket    <dashboard><account>/r2/default/buckets/<bucket>
//   database  <dashboard><account>/workers/d1/databases/<database>
//   tunnels   <tunnels><account>/networks/tunnels
//   nothing   <dashboard><account>
// The names are joined as they are, not percent-encoded; when that gives no valid address (a
// space, a quote, a non-ASCII letter or a stray "%" in a name) there is no link.
std::optional<URL> dashURL(std::string_view account, const DashTarget& target = {},
                           const DashBases& bases = {});

}  // namespace mox::Cloudflare
