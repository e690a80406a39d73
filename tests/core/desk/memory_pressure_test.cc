/*
 * Pins down what a memory gauge shows for given readings: the short word, verdict and tightness,
 * the bar label and fill, the swap and unpack lines, and the split of memory into slices. The
 * gauge and line tests build a Reading through one helper, set the extra fields they need and
 * compare exact text or numbers. The split tests pass plain byte counts and need no Reading.
 */
#include "core/desk/memory_pressure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mox {
namespace {

namespace MP = MemoryPressure;

// With the defaults the rates count as not ready, so passing a pressure alone tests the level
// without any swap I/O.
MP::Reading reading(int pressure, bool ready = false, double in = 0, double out = 0) {
  MP::Reading r;
  r.pressure = pressure;
  r.ratesReady = ready;
  r.swapInPerSec = in;
  r.swapOutPerSec = out;
  return r;
}

TEST(MemoryPressureWord, WordsVerdictsAndTightness) {
  // Pressure 4 outranks swapping, which then changes only the verdict. Below that, either
  // direction must reach 4 by itself: 3.9 in plus 3.9 out stays OK. Rates of 500 count for nothing
  // while ratesReady is false.
  struct Case {
    MP::Reading r;
    const char* word;
    const char* verdict;
    double tightness;
  } cases[] = {
      {reading(4, true, 0, 9), "CRIT", "THRASHING \u00b7 CRITICAL", 1.0},
      {reading(4), "CRIT", "CRITICAL PRESSURE", 1.0},
      {reading(1, true, 0, 4), "SWAP", "THRASHING \u00b7 SWAP I/O", 0.82},
      {reading(1, true, 4, 0), "SWAP", "THRASHING \u00b7 SWAP I/O", 0.82},
      {reading(2, true, 5, 0), "SWAP", "THRASHING \u00b7 SWAP I/O", 0.82},
      {reading(1, true, 3.9, 3.9), "OK", "PAGES ARE STILL", 0.12},
      {reading(1, false, 500, 500), "OK", "PAGES ARE STILL", 0.12},
      {reading(2), "WARN", "MEMORY PRESSURE", 0.55},
      {reading(3), "WARN", "MEMORY PRESSURE", 0.55},
      {reading(0), "OK", "PAGES ARE STILL", 0.12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(MP::word(c.r), c.word);
    EXPECT_EQ(MP::verdict(c.r), c.verdict);
    EXPECT_EQ(MP::tightness(c.r), c.tightness);
    // Pressure 4 counts as thrashing even when no swap rate has been measured.
    EXPECT_EQ(MP::thrashing(c.r), std::string(c.word) == "CRIT" || std::string(c.word) == "SWAP");
  }
  EXPECT_EQ(MP::barWord(4), "CRIT");
  EXPECT_EQ(MP::barWord(7), "CRIT");
  EXPECT_EQ(MP::barWord(3), "WARN");
  EXPECT_EQ(MP::barWord(2), "WARN");
  EXPECT_EQ(MP::barWord(1), "OK");
  EXPECT_EQ(MP::barWord(-3), "OK");
}

TEST(MemoryPressureGauge, PercentLabelFillAndHeadline) {
  MP::Reading r = reading(1);
  r.availablePercent = 63;
  EXPECT_EQ(MP::pressurePercent(r), 37);
  EXPECT_EQ(MP::barLabel(r), "MEM 37%");
  EXPECT_DOUBLE_EQ(MP::graphFill(r), 0.37);
  // The first two arguments are used and total bytes; the percentage comes from the reading.
  EXPECT_EQ(MP::headline(24 * 1073741824.0, 64 * 1073741824.0, r),
            "24 GB OF 64 GB \u00b7 PRESSURE 37%");

  // Live swap lifts the gauge to its tightness even with plenty available.
  MP::Reading swapping = reading(1, true, 0, 12);
  swapping.availablePercent = 90;
  EXPECT_DOUBLE_EQ(MP::graphFill(swapping), 0.82);
  swapping.availablePercent = 5;
  // Tightness is only a lower bound: 5% available gives 0.95, which beats 0.82.
  EXPECT_DOUBLE_EQ(MP::graphFill(swapping), 0.95);

  r.availablePercent = 120;
  EXPECT_EQ(MP::pressurePercent(r), 0);
  r.availablePercent = -5;
  EXPECT_EQ(MP::pressurePercent(r), 100);
  // This is the smallest int, so a plain int subtraction from 100 would overflow.
  r.availablePercent = -2147483647 - 1;
  EXPECT_EQ(MP::barLabel(r), "MEM 100%");
}

TEST(MemoryPressureLines, SwapAndUnpack) {
  MP::Reading live = reading(1, true, 11.5, 3.4);
  live.swapUsed = 2.1 * 1073741824.0;
  // Rates are rounded to whole pages: 11.5 gives 12 and 3.4 gives 3.
  EXPECT_EQ(MP::swapLine(live), "SWAP 2.1 GB \u00b7 12 IN 3 OUT P/S");

  MP::Reading still = reading(1, true);
  // Exactly 16 MB still reads as none; one more byte makes it a leftover.
  still.swapUsed = 16777216;
  EXPECT_EQ(MP::swapLine(still), "SWAP NONE");
  still.swapUsed = 16777217;
  EXPECT_EQ(MP::swapLine(still), "SWAP 16 MB LEFTOVER");

  MP::Reading unmeasured = reading(1, false, 100, 100);
  EXPECT_EQ(MP::swapLine(unmeasured), "SWAP \u2014");
  unmeasured.swapUsed = 1073741823;
  // One byte short of a gigabyte stays in MB and rounds up to 1024.
  EXPECT_EQ(MP::swapLine(unmeasured), "SWAP 1024 MB");
  unmeasured.swapUsed = 1073741824;
  EXPECT_EQ(MP::swapLine(unmeasured), "SWAP 1.0 GB");

  EXPECT_EQ(MP::unpackLine(unmeasured), "UNPACK \u2014");
  MP::Reading unpack = reading(1, true);
  unpack.decompressPerSec = 2.5;
  EXPECT_EQ(MP::unpackLine(unpack), "UNPACK 3 P/S");
  // A small negative rate must print as 0, without a minus sign.
  unpack.decompressPerSec = -0.2;
  EXPECT_EQ(MP::unpackLine(unpack), "UNPACK 0 P/S");

  EXPECT_EQ(MP::memSize(1073741824), "1 GB");
  EXPECT_EQ(MP::memSize(1073741823), "1024 MB");
  EXPECT_EQ(MP::memSize(-5), "0 MB");
}

TEST(MemoryPressureSplit, BucketsMovePurgeableToCache) {
  // The purgeable 25 leaves the 100 and joins the 40, giving 75 and 65. The next row caps 500 at
  // the 100 there is.
  EXPECT_EQ(MP::buckets(10, 20, 30, 40, 100, 25), (MP::Buckets{75, 20, 30, 65, 10}));
  EXPECT_EQ(MP::buckets(10, 20, 30, 40, 100, 500), (MP::Buckets{0, 20, 30, 140, 10}));
  EXPECT_EQ(MP::buckets(-1, NAN, 30, -40, -100, 5), (MP::Buckets{0, 0, 30, 0, 0}));
  EXPECT_EQ((MP::Buckets{75, 20, 30, 65, 10}).used(), 125);
}

TEST(MemoryPressureSplit, SlicesSumToTheTotal) {
  EXPECT_TRUE(MP::slices(1, 2, 3, 4, 5, 0).empty());
  EXPECT_TRUE(MP::slices(1, 2, 3, 4, 5, -1).empty());
  EXPECT_TRUE(MP::slices(1, 2, 3, 4, 5, NAN).empty());

  // The parts add up to 200 against a total of 100, so each is halved.
  std::vector<MP::Slice> halved = MP::slices(20, 40, 60, 40, 40, 100);
  ASSERT_EQ(halved.size(), 5u);
  const double want[5] = {10, 20, 30, 20, 20};
  const char* keys[5] = {"app", "wired", "compressed", "cached", "free"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(halved[i].key, keys[i]);
    EXPECT_DOUBLE_EQ(halved[i].bytes, want[i]);
    EXPECT_DOUBLE_EQ(halved[i].fraction, want[i] / 100);
  }

  // The -5 counts as 0, and free takes what the other four leave: 100 - 30 = 70, not the 10 passed
  // in.
  std::vector<MP::Slice> padded = MP::slices(10, -5, 10, 10, 10, 100);
  ASSERT_EQ(padded.size(), 5u);
  EXPECT_EQ(padded[1].bytes, 0);
  EXPECT_EQ(padded[4].bytes, 70);
  double sum = 0;
  for (const MP::Slice& s : padded) sum += s.fraction;
  EXPECT_DOUBLE_EQ(sum, 1.0);

  // Fractions of the first four that round above 1 never leave free negative.
  std::vector<MP::Slice> tight = MP::slices(0.1, 0.2, 0.3, 0.4, 0, 1.0);
  EXPECT_GE(tight[4].fraction, 0.0);
}

}  // namespace
}  // namespace mox
