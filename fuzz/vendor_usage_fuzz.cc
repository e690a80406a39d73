// Feeds arbitrary bytes to every pure reader of the vendor usage code: the codex reply, the grok
// documents, settings cache and auth file, the agy answer and call outcome, the claude tier, and
// Retry-After values. Whatever they make must hold together: at most one codex meter is active
// and only one above 0 %, agy percentages lie in 0..100, an error outcome always has a message
// of at most 120 characters, and no reader crashes or hangs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text/graphemes.h"
#include "core/vendors/agy_usage.h"
#include "core/vendors/claude_plan.h"
#include "core/vendors/codex_usage.h"
#include "core/vendors/grok_usage.h"
#include "core/vendors/vendor_usage.h"
#include "fuzz_check.h"

namespace {

constexpr double kNow = 1741064767;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  namespace V = mox::VendorUsage;

  if (const auto c = V::codex(bytes)) {
    int active = 0;
    for (const auto& m : c->meters) {
      active += m.active;
      if (m.active) check(m.percent > 0);
      check(!m.name.empty());
    }
    check(active <= 1);
    check(c->freeResets >= 0);
    if (c->plan) check(!c->plan->empty());
  }
  if (const auto g = V::grok(bytes, std::string(bytes))) {
    check(!g->meters.empty() && g->meters[0].active);
    if (g->meters.size() == 2) check(!(g->meters[1].percent > 100));
  }
  V::grokPlan(bytes);
  V::grokKey(bytes);
  V::claudePlan(bytes);
  V::tierLabel(bytes);
  V::productName(bytes);
  V::retryAfter(std::string(bytes), kNow);
  if (const auto meters = V::agy(bytes)) {
    for (const auto& m : *meters) check(m.percent >= 0 && m.percent <= 100 && !m.name.empty());
  }
  const int32_t code = size > 0 ? static_cast<int8_t>(data[0]) : 0;
  const auto ask = V::agyClassify(code, bytes.substr(0, size / 2), bytes.substr(size / 2));
  if (ask.kind == V::AgyAsk::Kind::error) {
    check(!ask.message.empty() && ovix::text::grapheme_count(ask.message) <= 120);
  }
  return 0;
}
