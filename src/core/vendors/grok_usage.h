// The grok agent tool's usage and plan: the vendor's billing documents (a credit reading and,
// optionally, a monthly spending reading) read into meters and per-product use, product labels,
// the plan name from the tool's settings cache, and the API key from the tool's auth file, which
// the caller needs to fetch the documents.
//
// Pure; any thread. The key is handed to the caller only: nothing here logs, stores or shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vendors/vendor_usage.h"

namespace mox::VendorUsage {

struct GrokProduct {
  std::string name;
  double percent = 0;
  bool operator==(const GrokProduct&) const = default;
};

struct Grok {
  // The credit window first (always there, active), then "MONTH $" when the monthly document
  // gave a positive limit.
  std::vector<Meter> meters;
  // Use per product, in the document's order.
  std::vector<GrokProduct> products;
  bool operator==(const Grok&) const = default;
};

// Both documents: a JSON object, its "body" object in its place when it has one, and of that the
// object "config". Nothing without a credit root; a monthly document that is absent, unreadable
// or without a positive "monthlyLimit" only leaves out the monthly meter.
std::optional<Grok> grok(std::string_view credits, const std::optional<std::string>& monthly);

// A camel-case product identifier as upper-case words: "grokCode" gives "GROK CODE".
std::string productName(std::string_view product);

// The settings cache's "payload" (a JSON text holding an object, or an object) and in it
// "settings"."subscription_tier_display", upper-cased; nothing when any of it is missing.
std::optional<std::string> grokPlan(std::string_view settingsCache);

struct GrokKey {
  std::string key;
  std::optional<double> expires;
  bool operator==(const GrokKey&) const = default;
};

// The first member of the auth file's object that is an object with a non-empty text "key",
// with its "expires_at" read as an internet date-time; nothing when none qualifies.
std::optional<GrokKey> grokKey(std::string_view authJSON);

}  // namespace mox::VendorUsage
