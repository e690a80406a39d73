// Fitting a title into a width: first by shrinking the font in steps down to a floor, then by
// cutting the text and ending it with an ellipsis (U+2026). Measuring text is the caller's: a
// function that gives the width of a text drawn at a font size, called only during the call.
// Pure apart from the calls to `measure`; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mox::TitleFit {

struct Result {
  std::string text;  // the text to draw
  double size = 0;   // the font size to draw it at

  // The text ends in the ellipsis.
  bool elided() const;

  bool operator==(const Result&) const = default;
};

using Measure = std::function<double(std::string_view text, double size)>;

// Empty text at `maxSize` for an empty title or a width that is not positive. Otherwise the
// size falls by `step` from `maxSize` while the title is too wide and the next size is not
// below `floor` (within 0.0001); a step that is not a positive number, or too small to lower
// the size at all, leaves the size where it is. If the title then fits it is drawn whole;
// otherwise its longest prefix (in characters) that fits with the ellipsis is drawn, trailing
// blanks before the ellipsis removed, or nothing when not even one character fits.
Result fit(std::string_view title, double width, double maxSize, double floor, double step,
           const Measure& measure);

}  // namespace mox::TitleFit
