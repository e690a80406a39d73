// The claude agent tool's plan, from the rate-limit tier of the account in its own JSON
// configuration, as a short label such as "MAX 20X", "PRO" or "TEAM". Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mox::VendorUsage {

// "oauthAccount"."userRateLimitTier", else "oauthAccount"."organizationRateLimitTier": the first
// that is a text with a label. Nothing for unreadable bytes or no such tier.
std::optional<std::string> claudePlan(std::string_view claudeJSON);

// The plan word (max, pro, team or enterprise) at the end of the lower-cased tier, with an
// optional "_<digits>x" after it, upper-cased with a space for the underscore:
// "default_claude_max_20x" gives "MAX 20X", "claude_pro" gives "PRO". Nothing without one.
std::optional<std::string> tierLabel(std::string_view tier);

}  // namespace mox::VendorUsage
