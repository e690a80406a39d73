// Feeds arbitrary bytes to the gauges' readers of other programs' output: the three MCP list
// readers, the agy row reader, lsof field output, argument vectors, and version texts. Whatever
// they make must hold together: a version is never newer than itself and two versions are never
// each newer than the other; an agy row's name and command are never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/vendors/mcp_freshness.h"
#include "core/vendors/mcp_registry.h"
#include "core/vendors/version.h"
#include "fuzz_check.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = {"mcp", "serve"};
  (void)mox::McpRegistry::codex(bytes, "mox", "/bin/mox", args);
  (void)mox::McpRegistry::grok(bytes, "mox", "/bin/mox", args);
  (void)mox::McpRegistry::agy(bytes, "mox", "/bin/mox", args);
  if (auto row = mox::McpRegistry::parseAgyRow(bytes)) {
    check(!row->first.empty() && !row->second.empty());
  }
  (void)mox::McpFreshness::parseLsof(bytes);

  // The bytes split at NUL as an argument vector, and at the first "|" as two versions.
  std::vector<std::string> argv;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || bytes[i] == '\0') {
      argv.emplace_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  (void)mox::McpFreshness::launch(argv);
  (void)mox::McpFreshness::isTarnelWrapper(argv);

  const std::size_t bar = bytes.find('|');
  const std::string_view a = bytes.substr(0, bar);
  const std::string_view b = bar == std::string_view::npos ? std::string_view() : bytes.substr(bar + 1);
  check(!mox::SemVer::newer(a, a));
  check(!(mox::SemVer::newer(a, b) && mox::SemVer::newer(b, a)));
  return 0;
}
