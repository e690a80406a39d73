/*
 * Shrinks first and cuts second: fit settles on a font size, then at that size tries ever shorter
 * prefixes with an ellipsis.
 */
#include "core/desk/title_fit.h"

#include <cmath>
#include <vector>

#include "base/text/graphemes.h"

namespace mox::TitleFit {

namespace {
constexpr std::string_view kEllipsis = "\u2026";
}  // namespace

bool Result::elided() const { return std::string_view(text).ends_with(kEllipsis); }

Result fit(std::string_view title, double width, double maxSize, double floor, double step,
           const Measure& measure) {
  // Written as a negation so that a NaN width is refused too.
  if (title.empty() || !(width > 0)) return Result{"", maxSize};
  double size = maxSize;
  if (step > 0 && std::isfinite(step)) {
    // Each pass must lower the size: at a size so large that the step no longer changes it the
    // loop would never end.
    while (size - step >= floor - 0.0001 && size - step < size && measure(title, size) > width) {
      size = size - step;
    }
  }
  if (measure(title, size) <= width) return Result{std::string(title), size};

  const std::vector<std::size_t> bounds = ovix::text::grapheme_boundaries(title);
  // Cutting at grapheme boundaries keeps each visible character whole, and ending at 1 keeps the
  // unsigned k from wrapping.
  for (std::size_t k = bounds.size() - 1; k >= 1; --k) {
    const std::string_view head = title.substr(0, bounds[k]);
    std::string candidate(head);
    candidate += kEllipsis;
    if (!(measure(candidate, size) <= width)) continue;
    const std::size_t keep = head.find_last_not_of(' ');
    // A prefix of blanks alone gives no text rather than a lone ellipsis.
    if (keep == std::string_view::npos) return Result{"", size};
    return Result{std::string(head.substr(0, keep + 1)) + std::string(kEllipsis), size};
  }
  return Result{"", size};
}

}  // namespace mox::TitleFit
