// The roster is a file anyone at this Mac may edit by hand. Whatever it holds, reading it gives
// grants that keep the roster's rules (lower-cased logins listed once, people at most answerer,
// agents viewer and never "*"), never a crash; and writing the grants back and reading them again
// gives the same grants wherever their texts are plain ASCII.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "core/access/access.h"
#include "fuzz_check.h"

namespace {

bool ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool ascii(const mox::Access::Grant& g) {
  return ascii(g.login) && ascii(g.since) && ascii(g.until) &&
         std::all_of(g.projects.begin(), g.projects.end(), [](const std::string& p) { return ascii(p); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const double now = in.ConsumeFloatingPointInRange<double>(0, 4e9);
  const std::string text = in.ConsumeRemainingBytesAsString();
  const auto roster = mox::Access::parse(text, now);
  std::set<std::string> logins;
  for (const auto& g : roster.grants) {
    check(!g.login.empty());
    check(logins.insert(g.login).second);
    if (g.isAgent()) {
      check(g.role == mox::LobbyRole::viewer);
      check(!g.allProjects());
      check(mox::Access::tagKey(g.login) == g.login);
    } else {
      check(g.role <= mox::LobbyRole::answerer);
      check(g.until.empty());
    }
    for (const auto& p : g.projects) check(!p.empty());
  }
  if (!roster.grants.empty() && std::all_of(roster.grants.begin(), roster.grants.end(),
                                            [](const auto& g) { return ascii(g); })) {
    const auto back = mox::Access::parse(mox::Access::render(roster.grants), now);
    check(back.grants == roster.grants);
  }
  return 0;
}
