// Reading the answers of Cloudflare's REST API (version 4) into the dashboard's records
// (cloudflare.h). The caller fetches each list itself, with the API token it reads from the key
// chain, and hands the answer body over as bytes; no reader here ever sees the token.
//
// Every answer is wrapped in one envelope:
//   {"success": true|false, "result": <any>, "errors": [{"code": 9109, "message": "..."}]}
// A reader unwraps it, builds one record per usable row in the answer's order, and sorts them as
// each reader says. Rows that lack a required key, or hold it with the wrong JSON type, are left
// out without a word; optional keys that are missing or mistyped take their defaults. A failed
// call gives an empty list and a short error text, never an exception:
//   the body is not a JSON object                        "not JSON"
//   "success" is not true and "errors" has a first object  its "code", a space, its "message"
//   "success" is not true otherwise                       "refused"
//
// Sorting is stable (equal rows keep the answer's order); texts compare by Unicode scalar values
// after canonical composition, so upper-case ASCII letters come before lower-case ones.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/vendors/cloudflare.h"

namespace mox::Cloudflare {

// The API's base address; every resource path is appended to it.
inline constexpr std::string_view api = "https://api.cloudflare.com/client/v4";
// The service name of the key-chain item that holds the user's API token.
inline constexpr std::string_view keychainService = "CLOUDFLARE_API_TOKEN";

struct Envelope {
  std::optional<nlohmann::json> result;  // absent on an error or when "result" is missing
  std::optional<std::string> error;
};

// The envelope of any REST answer. With "success" true, "errors" is not looked at.
// The error text of a refusal is the first error's "code" and "message", each written out as
// its text (a number as its digits, a text as itself, nothing for a missing key or another
// type), joined by one space and trimmed of spaces and tabs (not line ends) at both ends; an
// error object with neither gives an empty (but present) error.
Envelope envelope(std::string_view bytes);

// The records of one answer, or an empty list and the error; never both.
template <typename T>
struct Listing {
  std::vector<T> items;
  std::optional<std::string> error;
  bool operator==(const Listing&) const = default;
};

// The accounts the token reaches, in the answer's order. "id" required; "name" defaults to it.
Listing<Account> accounts(std::string_view bytes);
// Zones by name. "id" and "name" required; "status" ("?"), "plan"."name" (an em dash),
// "paused" (a JSON boolean; false).
Listing<Zone> zones(std::string_view bytes);
// Workers scripts, most recently modified first, those without a readable "modified_on" last.
// "id" required (it is the script's name).
Listing<Worker> workers(std::string_view bytes);
// Pages projects, most recently deployed first, those without a date last. "name" required;
// "domains" (a list of texts, custom domains put before those ending in ".pages.dev"), and the
// "latest_deployment"."latest_stage" object's "status", "ended_on" and "started_on" (the end
// time, else the start time, is `deployed`).
Listing<Pages> pages(std::string_view bytes);
// R2 buckets in the answer's order; the result is an object whose "buckets" list holds them.
// "name" required; "creation_date".
Listing<Bucket> buckets(std::string_view bytes);
// D1 databases, largest first. "uuid" and "name" required; "file_size", "num_tables" (whole
// numbers; 0).
Listing<Database> databases(std::string_view bytes);
// KV namespaces in the answer's order. "id" and "title" required.
Listing<Namespace> namespaces(std::string_view bytes);
// Tunnels by name. "id" and "name" required; "status" ("?"), "connections" (a list; its length).
Listing<Tunnel> tunnels(std::string_view bytes);
// Subscriptions in the answer's order; the result must be a list of objects. "rate_plan"."id"
// required; "rate_plan"."public_name" (the id), "rate_plan"."scope", "zone"."name", "price" (any
// JSON number), "frequency".
Listing<Subscription> subscriptions(std::string_view bytes);

// A date-time of the API: every full stop followed by digits (a fraction of a second) is
// removed, then the rest must be an internet date-time with seconds and a zone ("Z" or an
// offset such as "+02:00"). A bare day, a time without a zone or anything else is nothing.
std::optional<double> date(std::optional<std::string_view> text);

}  // namespace mox::Cloudflare
