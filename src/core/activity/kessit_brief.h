// The coverage and test tool's brief of a project, as the front ends show it: the tool's
// diagnosis, its baseline, the working set of files with their coverage, slow commands and
// warnings. The caller obtains the bytes (the tool's output or a file); nothing here runs the tool.
//
// The document, of which only these keys are read (every other key is the tool's own):
//   {"brief": {"project": "web",
//              "diagnosis": {"code": "...", "detail": "..."},
//              "baseline": {"sessions": 4},
//              "working_set": [{"path": "src/a.ts", "coverage_pct": 81.5}],
//              "working_set_total": 12, "traps_total": 2,
//              "slow_commands": [{"command": "...", "median_duration_ms": 900, "occurrences": 3}],
//              "caveats": [{"severity": "warning", "code": "...", "detail": "..."}]}}
// An integer is a JSON number with a whole value (a whole number beyond the 64-bit range is
// held to its end); 2.5 is no integer and counts as missing. A list is an array all of whose
// elements are objects; an array holding anything else counts as missing as a whole. JSON
// booleans are no numbers. Missing and unreadable values take their defaults.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

struct KessitBrief {
  struct File {
    std::string path;       // "path", required
    double coverage = 0;    // "coverage_pct"
    bool operator==(const File&) const = default;
  };
  struct Slow {
    std::string command;           // "command", required
    std::int64_t medianMs = 0;     // "median_duration_ms"
    std::int64_t occurrences = 0;  // "occurrences"
    bool operator==(const Slow&) const = default;
  };
  struct Caveat {
    std::string code;    // "code", required
    std::string detail;  // "detail"
    bool operator==(const Caveat&) const = default;
  };

  std::string project;                    // "project", required (may be empty)
  std::string diagnosis = "\u2014";       // "code" of "diagnosis"
  std::string diagnosisDetail;            // "detail" of "diagnosis"
  std::int64_t sessions = 0;              // "sessions" of "baseline"
  std::vector<File> workingSet;           // "working_set"; entries without a text path skipped
  std::int64_t workingSetTotal = 0;       // "working_set_total", as given
  std::int64_t trapsTotal = 0;            // "traps_total"
  std::vector<Slow> slow;                 // "slow_commands"; entries without a text command skipped
  std::vector<Caveat> warnings;           // "caveats" of "severity" exactly "warning" with a text code

  bool operator==(const KessitBrief&) const = default;

  // The brief in `bytes`; nothing when they are not JSON, the top level is no object or an empty
  // one, "brief" is no object, or its "project" is no text.
  static std::optional<KessitBrief> parse(std::string_view bytes);
};

}  // namespace mox
