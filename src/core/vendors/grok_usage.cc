#include "core/vendors/grok_usage.h"

#include <algorithm>

#include "base/text/case_map.h"
#include "base/text/regex.h"
#include "core/outside_json.h"
#include "core/vendors/ai_logins.h"

namespace mox::VendorUsage {

namespace {

// The document's "config" object, under "body" when the document wraps it.
std::optional<outside::Json> root(std::string_view bytes) {
  std::optional<outside::Json> doc = outside::object(bytes);
  if (!doc) return std::nullopt;
  if (const outside::Json* body = outside::object_member(*doc, "body")) {
    outside::Json inner = *body;
    doc = std::move(inner);
  }
  const outside::Json* config = outside::object_member(*doc, "config");
  if (config == nullptr) return std::nullopt;
  return *config;
}

std::optional<double> date_member(const outside::Json& value, std::string_view key) {
  const std::string* text = outside::string(value, key);
  return text != nullptr ? AILogins::date(*text) : std::nullopt;
}

}  // namespace

std::optional<Grok> grok(std::string_view credits, const std::optional<std::string>& monthly) {
  const std::optional<outside::Json> r = root(credits);
  if (!r) return std::nullopt;
  const outside::Json* period = outside::object_member(*r, "currentPeriod");
  const std::string type =
      ovix::text::to_upper(period != nullptr ? outside::text(*period, "type").value_or("") : "");
  Meter credit;
  // "DAILY" holds no "DAY", yet a daily period is a day's window, not a month's.
  const bool daily = type.find("DAY") != std::string::npos || type.find("DAILY") != std::string::npos;
  credit.name = type.find("WEEK") != std::string::npos ? "WEEK" : daily ? "DAY" : "MONTH";
  credit.percent = num(outside::member(*r, "creditUsagePercent")).value_or(0);
  if (period != nullptr && outside::string(*period, "end") != nullptr) {
    credit.resetsAt = date_member(*period, "end");
  } else {
    credit.resetsAt = date_member(*r, "billingPeriodEnd");
  }
  credit.active = true;
  Grok reading;
  reading.meters.push_back(std::move(credit));

  if (monthly) {
    if (const std::optional<outside::Json> m = root(*monthly)) {
      const std::optional<double> limit = val(outside::member(*m, "monthlyLimit"));
      if (limit && *limit > 0) {
        const double used = val(outside::member(*m, "used")).value_or(0);
        reading.meters.push_back(Meter{"MONTH $", std::min(used / *limit * 100, 100.0),
                                       date_member(*m, "billingPeriodEnd"), false});
      }
    }
  }
  if (const outside::Json* products = outside::list_of_objects(*r, "productUsage")) {
    for (const outside::Json& p : *products) {
      const std::string* product = outside::string(p, "product");
      if (product == nullptr) continue;
      reading.products.push_back(GrokProduct{productName(*product), num(outside::member(p, "usagePercent")).value_or(0)});
    }
  }
  return reading;
}

std::string productName(std::string_view product) {
  static const ovix::text::Regex camel =
      ovix::text::Regex::fixed("([a-z])([A-Z])", ovix::text::Regex::kNone, ovix::text::kOutsideLimits);
  return ovix::text::to_upper(camel.replace_all(product, "$1 $2"));
}

std::optional<std::string> grokPlan(std::string_view settingsCache) {
  const std::optional<outside::Json> doc = outside::object(settingsCache);
  if (!doc) return std::nullopt;
  std::optional<outside::Json> payload;
  if (const std::string* text = outside::string(*doc, "payload")) {
    payload = outside::object(*text);
  } else if (const outside::Json* object = outside::object_member(*doc, "payload")) {
    payload = *object;
  }
  if (!payload) return std::nullopt;
  const outside::Json* settings = outside::object_member(*payload, "settings");
  if (settings == nullptr) return std::nullopt;
  const std::string* tier = outside::string(*settings, "subscription_tier_display");
  if (tier == nullptr) return std::nullopt;
  return ovix::text::to_upper(*tier);
}

std::optional<GrokKey> grokKey(std::string_view authJSON) {
  const std::optional<outside::Json> doc = outside::object(authJSON);
  if (!doc) return std::nullopt;
  for (const auto& [name, value] : doc->items()) {
    if (!value.is_object() || !outside::has_text(value, "key")) continue;
    return GrokKey{*outside::string(value, "key"), date_member(value, "expires_at")};
  }
  return std::nullopt;
}

}  // namespace mox::VendorUsage
