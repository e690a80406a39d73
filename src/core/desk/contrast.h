// Luminance contrast as WCAG 2 defines it, and the choice of readable text and accent colours
// against a fill. Luminances are relative, 0 (black) to 1 (white). Pure; any thread.
#pragma once

#include <optional>
#include <vector>

namespace mox::Contrast {

// The AA minimum contrast ratio for normal text.
inline constexpr double aa = 4.5;

// The relative luminance of an sRGB colour with channels from 0 to 1.
double luminance(double r, double g, double b);

// (lighter + 0.05) / (darker + 0.05): 1 to 21, the arguments in either order.
double ratio(double a, double b);

// Dark text when it reaches `floor` against the fill, or when it contrasts at least as well as
// the light text.
bool prefersDark(double fill, double dark, double light, double floor);

// The index of the accent with the highest ratio against the fill among those reaching `floor`
// (the first on a tie), or nothing.
std::optional<std::size_t> pick(double fill, const std::vector<double>& accents, double floor);

}  // namespace mox::Contrast
