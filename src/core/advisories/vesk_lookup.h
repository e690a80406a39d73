// Lookups of one advisory id: whether a typed text is an id worth asking the advisory tool
// about (a CVE, GHSA or OSV id), and the tool's answer to its lookup command, the "vesk.lookup/1"
// document with its exit status, turned into an upper-case head, a tone, board rows, notes and
// the command that asks again. Exit statuses: 64 the id was refused, 0 the advisory applies or
// may apply, 2 it does not, 3 not known yet; any other is not determined.
//
// The document is read strictly (the rules of vesk_typed.h). Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/advisories/vesk_board.h"
#include "core/advisories/vesk_documents.h"

namespace mox::Vesk {

inline constexpr std::string_view lookupSchema = "vesk.lookup/1";

struct Lookup {
  struct Kernel {
    std::optional<bool> applies;
    std::optional<bool> critical;
    static std::optional<Kernel> read(const Json& value);
    bool operator==(const Kernel&) const = default;
  };

  std::string schema;
  std::optional<std::string> id;
  std::optional<bool> known;
  std::optional<std::vector<Finding>> findings;
  std::optional<Kernel> kernel;
  std::optional<std::vector<std::string>> not_read;

  static std::optional<Lookup> read(const Json& value);
  bool operator==(const Lookup&) const = default;
};

struct LookupAnswer {
  // affects: "AFFECTS THIS MAC"; inferred: "MAY AFFECT THIS MAC"; clear: "DOES NOT AFFECT THIS
  // MAC"; unknown: every other head.
  enum class Tone { affects, inferred, clear, unknown };

  std::string head;
  Tone tone = Tone::unknown;
  std::vector<Row> rows;
  std::vector<std::string> notes;
  std::optional<std::string> check;  // "<binary> lookup <id> --json"

  bool operator==(const LookupAnswer&) const = default;
};

// The trimmed text when it is an ASCII letter or digit followed by any ASCII letters, digits,
// ".", "_", ":" and "-"; nothing otherwise.
std::optional<std::string> lookupQuery(std::string_view text);

// The answer for the id `query`, from the tool's exit status, its printed bytes and the
// executable the caller ran (a path or a name).
LookupAnswer lookupAnswer(std::string_view query, std::int32_t exit, std::string_view data,
                          std::string_view binary);

}  // namespace mox::Vesk
