// Feeds arbitrary bytes, as a peer's answer over ssh and as a stored document, to the fleet
// readers of sign-ins and usage, the reminder and sign-in tab readers and the account readers.
// Whatever they make must hold together: every peer entry says whether it is ok, an ok entry
// carries a snapshot that reads again, and the merged rows, pills, meters and texts are made
// without a crash, whatever numbers or types the answer holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_fields.h"
#include "core/vendors/auth_fleet.h"
#include "core/vendors/auth_reminders.h"
#include "core/vendors/sign_in_session.h"
#include "core/vendors/usage_account.h"
#include "core/vendors/usage_fleet.h"
#include "fuzz_check.h"

namespace {

constexpr double kNow = 1741064767;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  using nlohmann::json;

  const json auth = mox::AuthWatch::peerEntry("peer", input, kNow);
  check(auth["ok"].is_boolean());
  if (auth["ok"] == true) check(auth["snapshot"].is_object());
  const mox::AuthWatch::Snapshot local{"local", kNow, {}};
  const auto rows = mox::AuthWatch::rows(local, {auth});
  for (std::size_t i = 1; i < rows.size(); ++i) {
    check(mox::AuthWatch::rank(rows[i - 1].provider.level) >=
          mox::AuthWatch::rank(rows[i].provider.level));
  }
  if (const auto pill = mox::AuthWatch::pill(rows)) check(mox::AuthWatch::alarming(pill->second));
  for (const auto& r : rows) {
    (void)mox::AuthWatch::pillText(r);
    mox::AuthWatch::Snapshot one{r.machine, kNow, {r.provider}};
    (void)mox::AuthWatch::dueNotes(one, {});
  }
  (void)mox::AuthWatch::humanFleet(mox::AuthWatch::fleet(local, {auth}, kNow));

  const json usage = mox::UsageWatch::peerEntry("peer", input, kNow);
  check(usage["ok"].is_boolean());
  if (usage["ok"] == true)
    check(mox::UsageWatch::Snapshot::fromJson(usage["snapshot"]).has_value());
  const json doc =
      mox::UsageWatch::fleet(mox::UsageWatch::Snapshot{"local", "os", kNow, {}}, {usage}, kNow);
  check(mox::UsageWatch::levelFromRaw(doc["level"].get<std::string>()).has_value());
  (void)mox::UsageWatch::humanFleet(doc);

  if (const auto stored = ovix::json::parse_object(input)) {
    (void)mox::AuthWatch::humanFleet(*stored);
    (void)mox::UsageWatch::humanFleet(*stored);
    (void)mox::UsageWatch::fleetLevel(*stored);
  }

  (void)mox::SignInSession::exit(input, "claude");
  if (const auto bytes = mox::SignInSession::pasteBytes(input))
    check(!bytes->empty() && bytes->size() <= 2048);
  (void)mox::UsageWatch::claudeAccountId(input);
  (void)mox::UsageWatch::codexAccountId(input);
  (void)mox::UsageWatch::grokAccountId(input);
  if (const auto id = mox::UsageWatch::agyAccountId(input))
    check(id->size() >= 5 && id->size() <= 63);
  if (const auto key = mox::UsageWatch::accountKey("codex", input)) check(key->size() == 17);
  return 0;
}
