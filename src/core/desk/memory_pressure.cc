/*
 * Turns one Reading into the texts and numbers a memory gauge displays, and page counts into the
 * parts of a memory chart. The chain starts at word(), which ranks pressure level and live
 * swapping into one of four words; tightness(), thrashing(), verdict() and graphFill() branch on
 * that word, so a new word has to be considered in each of them. barWord() looks at the level
 * alone and can therefore differ from word(). buckets() and slices() form a separate path that
 * takes no Reading.
 */
#include "core/desk/memory_pressure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/numbers.h"

namespace mox::MemoryPressure {
namespace {

constexpr double kGiB = 1'073'741'824;
constexpr double kMiB = 1'048'576;
constexpr const char* kDot = " \u00b7 ";

using ovix::text::format_fixed;

// Halves away from zero; written as a double with no decimals so that a rate out of the integer
// range cannot make a conversion undefined, and "+ 0.0" so a small negative rate never prints
// as "-0".
std::string whole(double value) { return format_fixed(std::round(value) + 0.0, 0); }

std::string size(double bytes) {
  if (bytes >= kGiB) return format_fixed(bytes / kGiB, 1) + " GB";
  return format_fixed(std::max(bytes, 0.0) / kMiB, 0) + " MB";
}

double nonNegative(double value) { return std::isnan(value) || value < 0 ? 0 : value; }

}  // namespace

bool Reading::liveSwap() const {
  return ratesReady && (swapInPerSec >= liveSwapPages || swapOutPerSec >= liveSwapPages);
}

std::string word(const Reading& reading) {
  if (reading.pressure > 3) return "CRIT";
  // Tested between the two level checks, so 5 pages in per second at normal pressure reads SWAP,
  // yet a critical level still wins.
  if (reading.liveSwap()) return "SWAP";
  if (reading.pressure > 1) return "WARN";
  return "OK";
}

std::string barWord(int pressure) {
  if (pressure >= 4) return "CRIT";
  if (pressure < 2) return "OK";
  return "WARN";
}

bool thrashing(const Reading& reading) {
  const std::string w = word(reading);
  return w == "CRIT" || w == "SWAP";
}

double tightness(const Reading& reading) {
  const std::string w = word(reading);
  if (w == "CRIT") return 1.0;
  if (w == "SWAP") return 0.82;
  if (w == "WARN") return 0.55;
  return 0.12;
}

int pressurePercent(const Reading& reading) {
  // The subtraction runs in 64 bits, so an extreme available percent cannot overflow; 130 gives
  // -30 and then 0.
  const std::int64_t p = 100 - static_cast<std::int64_t>(reading.availablePercent);
  return static_cast<int>(std::clamp<std::int64_t>(p, 0, 100));
}

std::string barLabel(const Reading& reading) {
  return "MEM " + std::to_string(pressurePercent(reading)) + "%";
}

double graphFill(const Reading& reading) {
  const double fill = pressurePercent(reading) / 100.0;
  if (word(reading) == "OK") return fill;
  // With 90 percent available and live swap at normal pressure, fill is 0.10 and the result 0.82;
  // at WARN with 30 percent available, 0.70 already exceeds 0.55 and stays.
  return std::max(fill, tightness(reading));
}

std::string verdict(const Reading& reading) {
  const std::string w = word(reading);
  const bool live = reading.liveSwap();
  if (w == "CRIT") return live ? "THRASHING \u00b7 CRITICAL" : "CRITICAL PRESSURE";
  if (w == "SWAP") return "THRASHING \u00b7 SWAP I/O";
  if (w == "WARN") return "MEMORY PRESSURE";
  return "PAGES ARE STILL";
}

std::string swapLine(const Reading& reading) {
  const bool leftover = reading.swapUsed > leftoverSwapBytes;
  if (reading.liveSwap()) {
    return "SWAP " + size(reading.swapUsed) + kDot + whole(reading.swapInPerSec) + " IN " +
           whole(reading.swapOutPerSec) + " OUT P/S";
  }
  if (reading.ratesReady) {
    return leftover ? "SWAP " + size(reading.swapUsed) + " LEFTOVER" : "SWAP NONE";
  }
  return leftover ? "SWAP " + size(reading.swapUsed) : "SWAP \u2014";
}

std::string unpackLine(const Reading& reading) {
  if (!reading.ratesReady) return "UNPACK \u2014";
  return "UNPACK " + whole(reading.decompressPerSec) + " P/S";
}

std::string memSize(double bytes) {
  if (bytes >= kGiB) return format_fixed(bytes / kGiB, 0) + " GB";
  return format_fixed(std::max(bytes, 0.0) / kMiB, 0) + " MB";
}

std::string headline(double used, double total, const Reading& reading) {
  return memSize(used) + " OF " + memSize(total) + kDot + "PRESSURE " +
         std::to_string(pressurePercent(reading)) + "%";
}

Buckets buckets(double free, double wired, double compressor, double external, double internal,
                double purgeable) {
  internal = nonNegative(internal);
  // Capping at internal keeps app from going negative, and what leaves app enters cached: internal
  // 10, purgeable 3 and external 4 give app 7 and cached 7.
  const double purgeableInApps = std::min(nonNegative(purgeable), internal);
  Buckets out;
  out.app = internal - purgeableInApps;
  out.wired = nonNegative(wired);
  out.compressed = nonNegative(compressor);
  out.cached = nonNegative(external) + purgeableInApps;
  out.free = nonNegative(free);
  return out;
}

std::vector<Slice> slices(double app, double wired, double compressed, double cached, double free,
                          double total) {
  if (!(total > 0) || !std::isfinite(total)) return {};
  double parts[5] = {nonNegative(app), nonNegative(wired), nonNegative(compressed),
                     nonNegative(cached), nonNegative(free)};
  double sum = 0;
  for (double p : parts) sum += p;
  if (total > sum) {
    parts[4] += total - sum;
  } else if (total < sum) {
    // sum stays fixed during the loop, so one factor applies to the five parts: parts adding up to
    // 20 in a total of 16 are multiplied by 0.8.
    for (double& p : parts) p *= total / sum;
  }
  static const char* const keys[5] = {"app", "wired", "compressed", "cached", "free"};
  std::vector<Slice> out;
  double taken = 0;
  for (int i = 0; i < 4; ++i) {
    const double fraction = parts[i] / total;
    taken += fraction;
    out.push_back({keys[i], parts[i], fraction});
  }
  // The last fraction is the remainder rather than parts[4] / total, so rounding in the first four
  // does not upset the sum of 1; the max catches a taken slightly above 1.
  out.push_back({keys[4], parts[4], std::max(0.0, 1.0 - taken)});
  return out;
}

}  // namespace mox::MemoryPressure
