// mox.toml is written by hand. Whatever it holds, reading it gives a complete record or one
// error: a syntax error names a line of the file, an error of a setting names no line and says
// which key; a record read keeps the reader's promises (rules have a bundle or a title, at most
// eight names in a ring slice, the column width at or above its floor, the volume in 0...100,
// a wallpaper cycle that a timer can use). Profiles are matched against two machines.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/desk/mox_config.h"
#include "fuzz_check.h"

namespace {

void checkResult(const mox::MoxConfig::Result& result, std::string_view text) {
  if (const auto* error = std::get_if<mox::ConfigError>(&result)) {
    std::int64_t lines = 1;
    for (const char c : text) lines += c == '\n';
    check(error->line >= 0 && error->line <= lines);
    check(!error->message.empty());
    return;
  }
  const auto& c = std::get<mox::MoxConfig>(result);
  for (const auto& rule : c.rules) check(rule.bundle || rule.title);
  for (const auto& [name, slices] : c.ringSlices) check(slices.size() <= mox::Ring::slots);
  check(c.minColumnWidth >= mox::MoxConfig::columnFloor && c.minColumnWidth <= 2000);
  check(c.tvVolume >= 0 && c.tvVolume <= 100);
  check(c.termFontSize >= 8 && c.termFontSize <= 32);
  if (c.wallpaperCycleSeconds) {
    check(std::isfinite(*c.wallpaperCycleSeconds) && *c.wallpaperCycleSeconds > 0);
  }
  if (c.maxCentreColumns) check(*c.maxCentreColumns >= 1 && *c.maxCentreColumns <= 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkResult(mox::MoxConfig::resolve(text, mox::ConfigEnv{}), text);
  checkResult(mox::MoxConfig::resolve(
                  text, mox::ConfigEnv{"Studio", "Mac14,7", 2, {"Built-in", "Studio Display"}}),
              text);
  return 0;
}
