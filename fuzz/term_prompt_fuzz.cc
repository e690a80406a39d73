// Arbitrary screens read as an agent's terminal pane: the prompt record in both states, and the
// other screen readers. No screen crashes a reader; every record can be written as JSON, has
// one of its three kinds, and its keys are hexadecimal; a picker's keys stay within a screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_writer.h"
#include "core/screen/screen_picker.h"
#include "core/screen/session_controls.h"
#include "core/screen/term_prompt.h"
#include "fuzz_check.h"

namespace {

void checkRecord(const nlohmann::json& r) {
  check(ovix::json::write(r, ovix::json::kLibrary).has_value());
  const std::string& kind = r["kind"].get_ref<const std::string&>();
  check(kind == "none" || kind == "picker" || kind == "permission");
  check(r["tail"].size() <= 10);
  if (kind == "none") return;
  check(r["options"].size() >= 2);
  for (const nlohmann::json& o : r["options"]) {
    if (o["keys"].is_null()) continue;
    const std::string& keys = o["keys"].get_ref<const std::string&>();
    check(!keys.empty() && keys.size() % 2 == 0);
    check(keys.find_first_not_of("0123456789abcdef") == std::string::npos);
    check(keys.ends_with("0d") || kind == "permission");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view screen(reinterpret_cast<const char*>(data), size);
  checkRecord(mox::TermPrompt::read(screen, "waiting"));
  checkRecord(mox::TermPrompt::read(screen, "working"));
  if (const auto p = mox::ScreenPicker::parse(screen)) {
    check(p->options.size() >= 2 && p->options.size() == p->lines.size());
    for (const auto& o : p->options) check(!o.label.empty());
  }
  if (const auto keys = mox::ScreenPicker::previewAskKeys(screen, size % 7)) {
    check(keys->size() <= static_cast<std::size_t>(mox::ScreenPicker::kMaxPresses) * 3 + 1);
  }
  mox::ScreenPicker::stopTasksKeys(screen);
  mox::ScreenPicker::askPickerStillUp(screen);
  if (const auto word = mox::SessionControls::spinner(screen)) check(word->ends_with("\u2026"));
  return 0;
}
