// The advisory tool's fix command, asked about one id at a time (a package advisory's fix id or
// a posture recommendation's id), answers with a "vesk.fix/1" report: for each item what can be
// run, why nothing can be run yet, or, on a verifying run, whether the item is now closed. This
// component reads the report strictly (the rules of vesk_typed.h), names the ids worth asking
// about, turns a verifying report into a verdict, and forms the end day of a decline.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/zoned_time.h"
#include "core/advisories/vesk_documents.h"
#include "core/advisories/vesk_posture.h"

namespace mox::Vesk {

// What sort of action a fix or a step is.
enum class HowKind { command, settings, judgment };

// "command", "settings" or "judgment".
std::string_view rawText(HowKind kind);
// The kind whose raw text is exactly `text` (case matters).
std::optional<HowKind> howKind(std::string_view text);

struct Fix {
  std::optional<std::string> kind;
  std::optional<std::string> command;
  std::optional<std::string> needs;  // "sudo" is recognised
  std::optional<bool> reversible;
  std::optional<std::string> undo;
  std::optional<std::string> after;

  // The kind named exactly by `kind`; judgment for an absent or unknown one.
  HowKind howKind() const;

  static std::optional<Fix> read(const Json& value);
  bool operator==(const Fix&) const = default;
};

struct Resolved {
  std::string id;  // for a package: the `key` of the advisory finding
  std::optional<std::string> state;
  std::optional<Fix> fix;
  std::optional<std::string> check;
  std::optional<std::string> no_fix_because;
  std::optional<Declined> declined;
  std::optional<std::string> verify;  // "closed" or "still_open" are recognised
  std::optional<std::string> verify_basis;

  static std::optional<Resolved> read(const Json& value);
  bool operator==(const Resolved&) const = default;
};

struct FixReport {
  std::string schema;
  std::vector<Resolved> resolved;
  bool operator==(const FixReport&) const = default;
};

inline constexpr std::string_view fixSchema = "vesk.fix/1";

// From fix id to the `resolved` items the fix command reported when asked about that id. An id
// never asked about is simply missing, which every reader takes as an empty list.
using Fixes = std::map<std::string, std::vector<Resolved>, std::less<>>;

// The report, or nothing for bytes that do not read whole or carry another schema.
std::optional<FixReport> fixReport(std::string_view data);

// The fix id of an advisory finding: the third non-empty part of its dotted `key`, ":" and its
// `name`, when the first two parts are "watch" and "advisory".
std::optional<std::string> scope(const Finding& finding);

// The ids to ask the fix command about: the fix ids of the measured findings, then the ids of
// the recommendations of the checks with status "findings", declined ones included; each id
// once, at its first place.
std::vector<std::string> fixIDs(const std::optional<Watch>& watch,
                                const std::optional<PostureLine>& posture);

struct Verdict {
  enum class Word { closed, stillOpen, notDetermined, checking };
  Word word = Word::notDetermined;
  std::optional<std::string> basis;
  bool operator==(const Verdict&) const = default;
};

// "CLOSED", "STILL OPEN", "NOT DETERMINED" or "RE-CHECKING…".
std::string_view rawText(Verdict::Word word);
// The word whose text is exactly `text`.
std::optional<Verdict::Word> verdictWord(std::string_view text);

// The verdict of a verifying report: not determined when any item's `verify` is missing or
// unknown, else still open when any item is still open, else closed; the basis joins the
// distinct `verify_basis` texts of the items that gave the verdict's word, with "; ".
Verdict verdict(const std::optional<FixReport>& report);

// The day `days` days after `from` (seconds since the epoch) in the Gregorian calendar of
// `zone`, written "yyyy-mm-dd"; nothing without `days` or when the calendar cannot form it.
std::optional<std::string> declineUntil(std::optional<std::int64_t> days, std::int64_t from,
                                        const ovix::text::TimeZone& zone);

}  // namespace mox::Vesk
