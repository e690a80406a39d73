// Feeds arbitrary bytes to every reader of the sign-in watch: the timestamp and key-chain
// readers, the auth-file and tool-output readers, and a provider read back from a snapshot.
// Whatever they make must hold together: a provider's level is one of the six, its snapshot
// writes as JSON that reads back to the same record, and no reader crashes or hangs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_fields.h"
#include "core/vendors/ai_logins.h"
#include "core/vendors/auth_watch.h"
#include "core/vendors/auth_watch_probe.h"
#include "fuzz_check.h"

namespace {

using mox::AuthWatch::Provider;

constexpr double kNow = 1741064767;

void check_provider(const Provider& p) {
  check(mox::AuthWatch::levelFromRaw(mox::AuthWatch::rawValue(p.level)) == p.level);
  if (p.unusedDays) check(!(*p.unusedDays < 0));
  const mox::AuthWatch::Snapshot s{"host", kNow, {p}};
  const std::string data = s.data();
  check(!data.empty());
  const auto doc = ovix::json::parse_object(data);
  check(doc && (*doc)["providers"].size() == 1);
  const auto back = Provider::fromJson((*doc)["providers"][0]);
  check(back.has_value() && back->level == p.level && back->signedIn == p.signedIn);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto t = mox::AILogins::date(input)) check(std::isfinite(*t));
  (void)mox::AILogins::keychainModified(input);
  (void)mox::AILogins::codexLastRefresh(input);
  (void)mox::AILogins::grokLogin(input);

  for (bool keychain : {false, true}) {
    if (auto p = mox::AuthWatch::claude(input, kNow, keychain)) check_provider(*p);
  }
  if (auto p = mox::AuthWatch::grok(input, kNow - 86400, kNow)) check_provider(*p);
  if (auto p = mox::AuthWatch::codex(input, kNow)) check_provider(*p);
  if (auto p = mox::AuthWatch::agyTokenFile(input, std::nullopt, kNow)) check_provider(*p);
  check_provider(mox::AuthWatch::agyLogs({{std::string(input), kNow}}, kNow));

  if (const auto doc = ovix::json::parse_object(input)) {
    if (const auto p = Provider::fromJson(*doc)) (void)p->json();
  }
  return 0;
}
