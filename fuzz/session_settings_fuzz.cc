// Arbitrary settings texts and terminal probes: putting the agent's model and effort settings
// back never crashes and never hands back a text that is not JSON (but for the text that needs
// no change); a probe that is not JSON gives no runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_strict.h"
#include "core/screen/ghost_prompt.h"
#include "core/screen/session_settings.h"
#include "fuzz_check.h"

namespace {

bool isJson(std::string_view t) { return ovix::json::parse_last_wins(t).has_value(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line, when there is one, is the model line taken earlier.
  const std::size_t nl = input.find('\n');
  const std::string_view first = nl == std::string_view::npos ? input : input.substr(0, nl);
  const std::string_view rest = nl == std::string_view::npos ? "" : input.substr(nl + 1);
  using namespace mox::SessionControls;

  if (const auto line = modelLine(input)) check(input.find(*line) != std::string_view::npos);
  for (const auto& previous : {std::optional<std::string>(), std::optional<std::string>(first)}) {
    if (const auto restored = restoreModel(rest, previous)) {
      check(isJson(*restored) || (!previous && *restored == rest && !modelLine(rest)));
    }
  }
  if (const auto before = restoreEffort(first, rest)) check(*before == first);
  withoutEffort(ovix::json::parse_last_wins(input).value_or(nlohmann::json()));

  const auto runs = mox::GhostPrompt::runs(input);
  if (!isJson(input)) check(runs.empty());
  if (const auto s = mox::GhostPrompt::suggestion(runs)) check(!s->empty());
  return 0;
}
