// Lines that other programs print and files the user writes, read by the terminal pane's chips
// and the project tree: git's porcelain status, the login shell's answer, ignore files and the
// outside terminal's sidebar. Whatever they hold, each reader answers without a crash, and what
// it answers keeps its promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "core/desk/window_search.h"
#include "core/project/git_status.h"
#include "core/project/ignore_rules.h"
#include "core/project/user_path.h"
#include "fuzz_check.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto status = mox::GitStatus::parse(text)) {
    check(ovix::utf8::is_valid(status->chip()));
    check(status->changed >= 0);
  }

  if (const auto path = mox::UserPath::parse(text)) {
    check(!path->empty());
    check(text.find(*path) != std::string_view::npos);
    const std::string merged = mox::UserPath::merged(*path, std::string(text));
    check(merged.find("::") == std::string::npos);
  }

  const mox::IgnoreRules rules =
      mox::IgnoreRules::fromLines(mox::IgnoreRules::linesOf(text));
  for (const auto& p : rules.patterns) check(!p.glob.empty());
  rules.ignored("src/a/b.txt", false);
  rules.ignored("node_modules", true);

  if (const auto w = mox::CmuxSidebar::parse(text)) check(!w->name.empty() && w->index > 0);
  return 0;
}
