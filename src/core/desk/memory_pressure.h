// The memory gauge's words, lines and bar values, from one sample of the machine's memory state
// that the caller takes (pressure level, available percent, swap use and paging rates, page
// counts). Nothing here samples the system or keeps state; on a platform without a pressure
// level the caller has no reading to pass, and the gauge shows nothing.
//
// Pure; any thread.
#pragma once

#include <string>
#include <vector>

namespace mox::MemoryPressure {

// Swap-in or swap-out rate, in pages per second, from which swapping counts as live.
inline constexpr double liveSwapPages = 4;
// Swap use above which the swap line reports swap that is still occupied.
inline constexpr double leftoverSwapBytes = 16'777'216;

struct Reading {
  int pressure = 1;  // the system's level: 1 normal, 2 warning, 4 critical
  int availablePercent = 100;
  double swapUsed = 0;  // bytes
  double swapInPerSec = 0;  // pages per second
  double swapOutPerSec = 0;
  double decompressPerSec = 0;
  bool ratesReady = false;  // while false the three rates are not looked at

  // Rates measured and swap-in or swap-out at least `liveSwapPages`.
  bool liveSwap() const;
  bool operator==(const Reading&) const = default;
};

// Physical memory split into what applications hold, the kernel's wired memory, the compressor,
// file cache (purgeable memory included) and free memory, in bytes.
struct Buckets {
  double app = 0;
  double wired = 0;
  double compressed = 0;
  double cached = 0;
  double free = 0;

  double used() const { return app + wired + compressed; }
  bool operator==(const Buckets&) const = default;
};

struct Slice {
  std::string key;  // "app", "wired", "compressed", "cached" or "free"
  double bytes = 0;
  double fraction = 0;  // share of the total, 0 to 1
  bool operator==(const Slice&) const = default;
};

// "CRIT" (pressure above 3), else "SWAP" (live swap), else "WARN" (pressure above 1), else "OK".
std::string word(const Reading& reading);
// The level alone: 4 or more "CRIT", below 2 "OK", otherwise "WARN".
std::string barWord(int pressure);
// The word is "CRIT" or "SWAP".
bool thrashing(const Reading& reading);
// By word: CRIT 1.0, SWAP 0.82, WARN 0.55, OK 0.12.
double tightness(const Reading& reading);
// 100 minus the available percent, clamped to 0..100.
int pressurePercent(const Reading& reading);
// "MEM 37%".
std::string barLabel(const Reading& reading);
// The pressure percent as 0..1; when the word is not "OK", at least the tightness, so live swap
// never shows as an almost empty gauge.
double graphFill(const Reading& reading);
// "THRASHING · CRITICAL", "CRITICAL PRESSURE", "THRASHING · SWAP I/O", "MEMORY PRESSURE" or
// "PAGES ARE STILL".
std::string verdict(const Reading& reading);
// "SWAP 2.1 GB · 12 IN 3 OUT P/S" while swapping; otherwise the swap still held ("SWAP 2.1 GB
// LEFTOVER" with measured rates, "SWAP 2.1 GB" without) or "SWAP NONE" / "SWAP —".
std::string swapLine(const Reading& reading);
// "UNPACK 12 P/S", or "UNPACK —" before the rates are measured.
std::string unpackLine(const Reading& reading);
// Whole GiB ("64 GB") from 1 GiB on, else whole MiB ("512 MB", negatives as 0).
std::string memSize(double bytes);
// "24 GB OF 64 GB · PRESSURE 37%".
std::string headline(double used, double total, const Reading& reading);

// The split from the system's page counts in bytes; negative or non-number inputs count as 0,
// and purgeable memory (at most the internal memory) counts as cache, not as application memory.
Buckets buckets(double free, double wired, double compressor, double external, double internal,
                double purgeable);
// Five slices in the order app, wired, compressed, cached, free whose fractions sum to 1: a total
// above the parts' sum adds the rest to free, one below it scales every part down. Nothing for a
// total that is not a finite number above 0.
std::vector<Slice> slices(double app, double wired, double compressed, double cached, double free,
                          double total);

}  // namespace mox::MemoryPressure
