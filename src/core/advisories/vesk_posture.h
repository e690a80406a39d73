// Posture runs of the advisory tool: a list of named checks of this machine, each with a status
// word and what the tool recommends. A run arrives either as a "vesk.posture/1" report or as a
// line of the posture history (one run per line, newest last); both are read tolerantly: a check
// or recommendation that lacks what it needs is dropped, a field of the wrong JSON type is left
// absent, and only the outer shape can make the whole result absent. The strict typed reading
// of vesk_typed.h exists too (`read`), for callers that hold a run as typed JSON.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/advisories/vesk_documents.h"

namespace mox::Vesk {

struct Recommendation {
  std::string id;
  std::optional<std::string> finding;
  std::optional<std::string> action;
  std::optional<std::string> check;
  std::optional<std::string> confidence;
  std::optional<std::string> risk;
  std::optional<std::string> undo;
  std::optional<bool> reversible;
  std::optional<Declined> declined;

  static std::optional<Recommendation> read(const Json& value);
  bool operator==(const Recommendation&) const = default;
};

struct PostureCheck {
  std::string check;   // the check's name
  std::string status;  // "findings" when there is something to act on; "ok"; others
  std::optional<std::vector<std::string>> ids;
  std::optional<std::map<std::string, std::string>> facts;
  std::optional<std::string> reason;
  std::optional<std::vector<Recommendation>> recommendations;

  static std::optional<PostureCheck> read(const Json& value);
  bool operator==(const PostureCheck&) const = default;
};

struct PostureLine {
  std::optional<std::int64_t> taken_at;
  std::vector<PostureCheck> checks;

  static std::optional<PostureLine> read(const Json& value);
  bool operator==(const PostureLine&) const = default;
};

inline constexpr std::string_view postureSchema = "vesk.posture/1";

// A report: absent unless the bytes are one JSON object whose `schema` is exactly
// "vesk.posture/1" and whose `checks` is an array of objects.
std::optional<PostureLine> postureReport(std::string_view data);

// The newest usable line of a history text: visited from the last line back, the first that is
// a JSON object with `checks` an array of objects. Blank lines and lines that do not parse are
// passed over; a history line needs no schema.
std::optional<PostureLine> postureLine(std::string_view text);

// The history line only when its `taken_at` is strictly newer than the report's (absent counts
// as 0); otherwise the report; whichever is present when one is absent.
std::optional<PostureLine> newerPosture(const std::optional<PostureLine>& report,
                                        const std::optional<PostureLine>& history);

}  // namespace mox::Vesk
