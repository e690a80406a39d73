// The advisory board: package advisories of the watch document, configuration checks of the
// posture run and what the fix command said about each of them become rows with the steps that
// would close them, sorted into five groups (to do, waiting, declined, checks that passed,
// checks that could not be determined), with two summary lines about the advisory list.
//
// Advisory rows group the measured findings by name, state and whether they are declined; each
// group is one row with one package step. A posture check gives no row ("ok"), one row or two
// (a "DECLINED" row for its declined recommendations and a "FINDINGS" row for the open ones),
// or a "RESTART" / "NOT DETERMINED" row. The to-do group puts measured rows first and, among
// them, rows with a command to run before rows with a setting to change.
//
// Pure; any thread. The fixed tables are built once, on first use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/advisories/vesk_documents.h"
#include "core/advisories/vesk_fix.h"
#include "core/advisories/vesk_posture.h"

namespace mox::Vesk {

// One thing that can be done about a row.
struct Step {
  std::string id;                    // the package's fix id, or the recommendation's id
  std::optional<std::string> title;  // the finding a posture step addresses
  std::optional<std::string> why;
  std::optional<std::string> how;    // the command to run or the setting to change
  HowKind kind = HowKind::judgment;
  std::optional<std::string> check;
  std::optional<std::string> undo;
  std::vector<std::string> cves;     // package steps: "<cve>[ · <summary>]" per finding
  std::optional<std::string> needs;  // "sudo" is recognised
  std::optional<std::string> after;
  std::optional<Declined> declined;

  // The object with every field's name as key: `id`, `kind` (its raw text) and `cves` always,
  // the others only when present.
  Json json() const;
  bool operator==(const Step&) const = default;
};

// One line of the board.
struct Row {
  std::string state;  // "TO DO", "WAITING", "UNKNOWN", "DECLINED", "FINDINGS", "RESTART", ...
  std::optional<std::string> severity;  // advisory rows: the worst, upper-cased
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> basis;
  std::optional<std::string> check;
  bool measured = false;
  bool isNew = false;
  std::optional<std::string> id;
  std::vector<Step> steps;
  std::optional<std::string> note;

  // `state`, "|", `title`.
  std::string key() const;
  bool operator==(const Row&) const = default;
};

struct Board {
  std::vector<Row> toDo;
  std::vector<Row> waiting;
  std::vector<Row> declined;
  std::vector<std::string> ok;  // names of the checks that passed
  std::vector<Row> notDetermined;
  bool operator==(const Board&) const = default;
};

struct PostureRows {
  std::vector<Row> rows;
  std::vector<std::string> ok;
  bool operator==(const PostureRows&) const = default;
};

using TextTable = std::map<std::string, std::string, std::less<>>;
using RankTable = std::map<std::string, int, std::less<>>;

// "action" → "TO DO", "waiting_on_package" → "WAITING", "unknown" → "UNKNOWN".
const TextTable& stateWord();
// "high" 0, "moderate" 1, "unknown" 2; any other text ranks 3.
const RankTable& sevRank();
// The tool's state bases in words.
const TextTable& basisWords();

Board board(const std::optional<Watch>& watch, const std::optional<PostureLine>& posture,
            const Fixes& fixes);

// The rows of the watch's findings, as measuredRows makes them.
std::vector<Row> advisoryRows(const Watch& watch, const Fixes& fixes);

// The rows of the measured findings among `findings`, one per (name, state, declined) group,
// sorted by state, then worst severity, then first appearance.
std::vector<Row> measuredRows(const std::vector<Finding>& findings, const Fixes& fixes);

// The one step of an advisory row made of `group` (not empty; the first finding leads) in
// the tool's state `state`.
Step packageStep(const std::vector<Finding>& group, std::string_view state, const Fixes& fixes);

PostureRows postureRows(const PostureLine& posture, const Fixes& fixes);

// What the steps involve, e.g. "2 commands · 1 setting · needs sudo"; nothing when none has a
// `how` and none needs sudo.
std::optional<std::string> howHint(const std::vector<Step>& steps);

// "<t> surfaced · <m> measured · <t-m> inferred[ · <n> cleared][ · PARTIAL: <n> deferred to the
// next refresh]".
std::string advisoryHeader(const Watch& watch);

// A summary of the inferred findings by severity, reason and name; nothing when there are none.
std::optional<std::string> inferredLine(const Watch& watch);

}  // namespace mox::Vesk
