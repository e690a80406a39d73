/*
 * Turns grok's billing and settings JSON into plain values. Both billing documents pass through
 * root(), which strips the optional wrapper. The credit document decides whether there is a
 * reading at all, while the monthly one can only add a second meter. The field helpers hand out
 * pointers into the parsed tree, so each function keeps its document in a local for as long as it
 * reads from it.
 */
#include "core/vendors/grok_usage.h"

#include <algorithm>

#include "base/json_fields.h"
#include "base/text/case_map.h"
#include "base/text/regex.h"
#include "core/vendors/ai_logins.h"

namespace mox::VendorUsage {

namespace {

// The document's "config" object, under "body" when the document wraps it.
std::optional<nlohmann::json> root(std::string_view bytes) {
  std::optional<nlohmann::json> doc = ovix::json::parse_object(bytes);
  if (!doc) return std::nullopt;
  if (const nlohmann::json* body = ovix::json::object_field(*doc, "body")) {
    // The body is copied out before the assignment because `body` points into `doc`, and replacing
    // `doc` destroys the tree it points into.
    nlohmann::json inner = *body;
    doc = std::move(inner);
  }
  const nlohmann::json* config = ovix::json::object_field(*doc, "config");
  if (config == nullptr) return std::nullopt;
  // Returned as a copy, since `config` points into a local document that ends with this call.
  return *config;
}

std::optional<double> date_member(const nlohmann::json& value, std::string_view key) {
  const std::string* text = ovix::json::text_field(value, key);
  return text != nullptr ? AILogins::date(*text) : std::nullopt;
}

}  // namespace

std::optional<Grok> grok(std::string_view credits, const std::optional<std::string>& monthly) {
  const std::optional<nlohmann::json> r = root(credits);
  if (!r) return std::nullopt;
  const nlohmann::json* period = ovix::json::object_field(*r, "currentPeriod");
  const std::string type =
      ovix::text::to_upper(period != nullptr ? ovix::json::text(*period, "type").value_or("") : "");
  Meter credit;
  // "DAILY" holds no "DAY", yet a daily period is a day's window, not a month's.
  const bool daily = type.find("DAY") != std::string::npos || type.find("DAILY") != std::string::npos;
  // WEEK is tested first, and a missing or unknown type falls through to MONTH. For example
  // "weekly" is upper-cased to "WEEKLY" and gives "WEEK".
  credit.name = type.find("WEEK") != std::string::npos ? "WEEK" : daily ? "DAY" : "MONTH";
  // A credit document without a usable percentage still yields its meter, at 0.
  credit.percent = num(ovix::json::field(*r, "creditUsagePercent")).value_or(0);
  // A text "end" settles the choice even when it does not parse as a date: the reset time then
  // stays empty and "billingPeriodEnd" is not consulted.
  if (period != nullptr && ovix::json::text_field(*period, "end") != nullptr) {
    credit.resetsAt = date_member(*period, "end");
  } else {
    credit.resetsAt = date_member(*r, "billingPeriodEnd");
  }
  credit.active = true;
  Grok reading;
  reading.meters.push_back(std::move(credit));

  if (monthly) {
    if (const std::optional<nlohmann::json> m = root(*monthly)) {
      const std::optional<double> limit = val(ovix::json::field(*m, "monthlyLimit"));
      // The test also keeps the division below away from a zero limit.
      if (limit && *limit > 0) {
        const double used = val(ovix::json::field(*m, "used")).value_or(0);
        // Spending over the limit is capped: 30 of 120 gives 25, and 150 of 120 would be 125 but
        // gives 100.
        reading.meters.push_back(Meter{"MONTH $", std::min(used / *limit * 100, 100.0),
                                       date_member(*m, "billingPeriodEnd"), false});
      }
    }
  }
  if (const nlohmann::json* products = ovix::json::list_of_objects(*r, "productUsage")) {
    for (const nlohmann::json& p : *products) {
      const std::string* product = ovix::json::text_field(p, "product");
      if (product == nullptr) continue;
      reading.products.push_back(GrokProduct{productName(*product), num(ovix::json::field(p, "usagePercent")).value_or(0)});
    }
  }
  return reading;
}

std::string productName(std::string_view product) {
  // Compiled once, on the first call. The split has to come before the upper-casing, which erases
  // the lower-to-upper boundary it looks for. Runs of capitals stay together: "grokAPIKey" gives
  // "GROK APIKEY".
  static const ovix::text::Regex camel =
      ovix::text::Regex::fixed("([a-z])([A-Z])", ovix::text::Regex::kNone, ovix::text::kOutsideLimits);
  return ovix::text::to_upper(camel.replace_all(product, "$1 $2"));
}

std::optional<std::string> grokPlan(std::string_view settingsCache) {
  const std::optional<nlohmann::json> doc = ovix::json::parse_object(settingsCache);
  if (!doc) return std::nullopt;
  std::optional<nlohmann::json> payload;
  // A text payload that does not parse leaves `payload` empty and so ends in nothing; the object
  // form is tried only when there is no text.
  if (const std::string* text = ovix::json::text_field(*doc, "payload")) {
    payload = ovix::json::parse_object(*text);
  } else if (const nlohmann::json* object = ovix::json::object_field(*doc, "payload")) {
    payload = *object;
  }
  if (!payload) return std::nullopt;
  const nlohmann::json* settings = ovix::json::object_field(*payload, "settings");
  if (settings == nullptr) return std::nullopt;
  const std::string* tier = ovix::json::text_field(*settings, "subscription_tier_display");
  if (tier == nullptr) return std::nullopt;
  return ovix::text::to_upper(*tier);
}

std::optional<GrokKey> grokKey(std::string_view authJSON) {
  const std::optional<nlohmann::json> doc = ovix::json::parse_object(authJSON);
  if (!doc) return std::nullopt;
  // nlohmann::json keeps object members sorted by name, so among several qualifying members the
  // one whose name sorts first wins, wherever it stands in the file.
  for (const auto& [name, value] : doc->items()) {
    if (!value.is_object() || !ovix::json::has_text(value, "key")) continue;
    // A missing or unparsable expiry leaves `expires` empty and does not disqualify the key.
    return GrokKey{*ovix::json::text_field(value, "key"), date_member(value, "expires_at")};
  }
  return std::nullopt;
}

}  // namespace mox::VendorUsage
