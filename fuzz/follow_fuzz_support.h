// What the follow-side fuzz targets share: secret fixtures to plant in fuzzed text (one of each
// form the redaction knows, assembled so that no token stands in the source), and the checks
// that a written line is a JSON object and that no planted secret survives in its texts.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_strict.h"
#include "base/utf8.h"
#include "fuzz_check.h"

namespace follow_fuzz {

using ::check;

inline std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

inline const std::vector<std::string>& secrets() {
  static const std::vector<std::string> all = {
      "AKIA" + repeat("Q7", 8),
      "ghp_" + repeat("aB3", 8),
      "glpat-" + repeat("a-_1", 5),
      "xoxb-" + repeat("12-ab", 2),
      "sk_live_" + repeat("Ab1", 6),
      "-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA",
      "AIza" + repeat("Sy-_0", 7),
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0",
      "postgres://admin:hunter2@",
      "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
      "\"secret_access_key\": \"" + repeat("abcd/+=_", 4) + "\"",
      "password=" + repeat("Zq9", 8),
      "api_key: " + repeat("deadbeef", 5),
      "sk-ant-" + repeat("api03_", 4),
      "sk-or-" + repeat("v1-abc", 4),
      "xai-" + repeat("Q1w2E3r4", 5),
  };
  return all;
}

// The fuzzed bytes as a text a JSON string can hold.
inline std::string text_of(std::string_view bytes) { return ovix::utf8::lossy(bytes); }

// Parses a written line, which must be one JSON object.
inline nlohmann::json object_line(std::string_view line) {
  auto parsed = ovix::json::parse_strict(line);
  check(parsed.has_value() && parsed->is_object());
  return *parsed;
}

// No string in the value contains `secret`.
inline void check_absent(const nlohmann::json& value, const std::string& secret) {
  if (value.is_string()) {
    check(value.get_ref<const std::string&>().find(secret) == std::string::npos);
  } else if (value.is_structured()) {
    for (const auto& item : value) check_absent(item, secret);
  }
}

}  // namespace follow_fuzz
