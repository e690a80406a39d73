// The top bar's fit. The bar shows, left to right, the focused app's title, the layout
// indicator and a row of readouts (gauges, weather, clock, ...), each named by its widget key
// as in `widgets.off` of mox.toml. On a narrow bar readouts are dropped in a fixed order until
// the title has its minimum width; `plan` makes that choice and gives the title's width.
// Drawing is the front end's. Widths are points. Pure; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace mox::BarFit {

// Readout keys in the order they are dropped; keys not listed (the date) are never dropped.
inline constexpr std::array<std::string_view, 9> dropOrder{
    "ssd", "wf", "mem", "cpu", "weather", "temp", "time", "ai", "vesk"};
inline constexpr double appMax = 360;  // widest app title
inline constexpr double appMin = 120;  // narrowest; readouts are dropped to reach it
inline constexpr double gap = 14;      // after each readout, and once before the readouts
inline constexpr double appGap = 12;   // after the app title

struct Readout {
  std::string key;
  double width = 0;
};

struct Plan {
  std::vector<std::string> keep;  // the readouts to show, in their given order
  double appWidth = appMin;       // 120...360

  bool operator==(const Plan&) const = default;
};

// `start` and `end` bound the bar's usable span, `layout` is the indicator's width and
// `readouts` the candidates in display order. The title's room is the span less every readout
// and its gap, the title's gap, the indicator and the gap before the readouts. While it is
// below appMin the next key of dropOrder loses all its readouts. When dropping every droppable
// readout is not enough the title still gets appMin and the bar overflows.
Plan plan(double start, double end, double layout, const std::vector<Readout>& readouts);

}  // namespace mox::BarFit
