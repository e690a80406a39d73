/*
 * Turns the account's rate-limit tier in a JSON configuration into a short plan label. claudePlan
 * chooses the field and tierLabel does the matching, and either gives nothing when its input does
 * not fit.
 */
#include "core/vendors/claude_plan.h"

#include "base/json_fields.h"
#include "base/text/case_map.h"
#include "base/text/regex.h"

namespace mox::VendorUsage {

std::optional<std::string> tierLabel(std::string_view tier) {
  // Compiled once, on the first call. The pattern is tied to the end only, so any prefix is
  // accepted but "max_20x_beta" has no label.
  static const ovix::text::Regex plan = ovix::text::Regex::fixed(
      R"((max|pro|team|enterprise)(_(\d+)x)?$)", ovix::text::Regex::kNone,
      ovix::text::kOutsideLimits);
  // Must outlive word and count, which are views into it.
  const std::string lower = ovix::text::to_lower(tier);
  const std::optional<ovix::text::RegexMatch> m = plan.first(lower);
  if (!m) return std::nullopt;
  const std::string_view word = m->group(lower, 1);
  const std::string_view count = m->group(lower, 2);  // "_<digits>x" or empty
  std::string label = ovix::text::to_upper(word);
  if (count.size() > 1) label += " " + ovix::text::to_upper(count.substr(1));
  return label;
}

std::optional<std::string> claudePlan(std::string_view claudeJSON) {
  const std::optional<nlohmann::json> doc = ovix::json::parse_object(claudeJSON);
  if (!doc) return std::nullopt;
  const nlohmann::json* account = ovix::json::object_field(*doc, "oauthAccount");
  if (account == nullptr) return std::nullopt;
  for (const char* key : {"userRateLimitTier", "organizationRateLimitTier"}) {
    const std::string* tier = ovix::json::text_field(*account, key);
    if (tier == nullptr) continue;
    // A user tier without a label does not end the search; the organization's tier is tried next.
    if (std::optional<std::string> label = tierLabel(*tier)) return label;
  }
  return std::nullopt;
}

}  // namespace mox::VendorUsage
