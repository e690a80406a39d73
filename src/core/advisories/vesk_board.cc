/*
 * Builds the rows of a board from advisory findings, posture checks and the fixes looked up for
 * them. measuredRows groups findings and makes one row with one step per group; postureRows makes
 * rows from checks, with one step per recommendation. board then sorts these rows into its lists
 * by their state text, so the state words written by the row builders and those compared in board
 * must stay the same. Findings that are not measured get no row and appear only in the totals of
 * advisoryHeader and inferredLine.
 */
#include "core/advisories/vesk_board.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/text/case_map.h"

namespace mox::Vesk {
namespace {

constexpr std::string_view kDot = " \u00B7 ";

// A text the table lacks ranks 3. That is behind every entry of sevRank, whose last is 2, and
// level with DECLINED in advisoryStateOrder.
int rank_in(const RankTable& table, std::string_view text) {
  const auto it = table.find(text);
  return it == table.end() ? 3 : it->second;
}

const RankTable& advisoryStateOrder() {
  static const RankTable table{{"TO DO", 0}, {"WAITING", 1}, {"UNKNOWN", 2}, {"DECLINED", 3}};
  return table;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string replace_underscores(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// The fixes reported under `id`; empty for an id never asked about.
const std::vector<Resolved>& fixes_under(const Fixes& fixes, const std::optional<std::string>& id) {
  static const std::vector<Resolved> none;
  if (!id) return none;
  const auto it = fixes.find(*id);
  return it == fixes.end() ? none : it->second;
}

// With name "foo", installed 1.2 and brew_stable 1.3, the state "action" gives "foo 1.2 → 1.3" and
// "waiting_on_package" gives "foo 1.2 (brew has 1.3)". The arrow is left out when both versions
// are equal, but kept when no installed version is known.
std::string advisory_title(const Finding& f, std::string_view state) {
  std::string title = f.name;
  if (f.installed) title += " " + *f.installed;
  if (state == "action" && f.brew_stable && (!f.installed || *f.installed != *f.brew_stable)) {
    title += " \u2192 " + *f.brew_stable;
  } else if (state == "waiting_on_package" && f.brew_stable) {
    title += " (brew has " + *f.brew_stable + ")";
  }
  return title;
}

// The group must not be empty. measuredRows puts together findings with the same name, state and
// declined status, so the first one can speak for the title, state and summary, while severity,
// CVEs and newness are drawn from the whole group.
Row advisory_row(const std::vector<Finding>& group, const Fixes& fixes) {
  const Finding& f1 = group.front();
  const std::string s = f1.state.value_or("unknown");
  Row row;
  const Finding* worst = nullptr;
  for (const Finding& f : group) {
    if (!f.severity) continue;
    // The strict comparison keeps the earliest finding among equals. Findings without a severity
    // are skipped, so even "unknown" wins over none.
    if (worst == nullptr || rank_in(sevRank(), *f.severity) < rank_in(sevRank(), *worst->severity)) {
      worst = &f;
    }
  }
  if (worst != nullptr) row.severity = ovix::text::to_upper(*worst->severity);
  row.title = advisory_title(f1, s);
  std::vector<std::string> cves;
  cves.reserve(group.size());
  for (const Finding& f : group) cves.push_back(f.cve);
  const std::string cve_list = join(cves, ", ");
  // A declined row shows the words of the decision as its detail, so the CVE list moves to the
  // basis, where an open row explains its state.
  if (!f1.declined) {
    const auto word = stateWord().find(s);
    // A state without a word of its own is shown in upper case: "held" becomes "HELD", which board
    // files under waiting.
    row.state = word == stateWord().end() ? ovix::text::to_upper(s) : word->second;
    row.detail = f1.summary ? cve_list + std::string(kDot) + *f1.summary : cve_list;
    if (f1.state_basis) {
      if (const auto b = basisWords().find(*f1.state_basis); b != basisWords().end()) {
        row.basis = b->second;
      }
    }
  } else {
    row.state = "DECLINED";
    row.detail = f1.declined->words();
    row.basis = cve_list;
  }
  row.check = f1.check;
  row.measured = true;
  row.isNew = std::any_of(group.begin(), group.end(),
                          [](const Finding& f) { return f.new_ == true; });
  row.id = scope(f1);
  // The step gets the raw state, not row.state, because packageStep compares it with words such as
  // "action".
  row.steps.push_back(packageStep(group, s, fixes));
  return row;
}

// The posture step of one recommendation.
Step posture_step(const Recommendation& r, const Fixes& fixes) {
  // Points into `fixes` at the first entry that carries a fix; entries that only explain why there
  // is none are passed over.
  const std::optional<Fix>* fix = nullptr;
  for (const Resolved& item : fixes_under(fixes, r.id)) {
    if (item.fix) {
      fix = &item.fix;
      break;
    }
  }
  Step step;
  step.id = r.id;
  step.title = r.finding;
  step.why = r.risk;
  // Without a command from a fix, the recommendation's own action is shown. When there is no fix
  // at all, the kind is judgment, so howHint counts that action as "your call" and not as a
  // command.
  step.how = fix != nullptr && (*fix)->command ? (*fix)->command : r.action;
  step.kind = fix != nullptr ? (*fix)->howKind() : HowKind::judgment;
  step.check = r.check;
  if (fix != nullptr && (*fix)->undo) {
    step.undo = (*fix)->undo;
  } else if (r.reversible != false) {
    // The recommendation's undo is used only when the fix brings none, and an explicit reversible
    // = false holds it back.
    step.undo = r.undo;
  }
  if (fix != nullptr) {
    step.needs = (*fix)->needs;
    step.after = (*fix)->after;
  }
  step.declined = r.declined;
  return step;
}

// The last non-empty part between "." characters; the id itself when it has none.
std::string short_id(const std::string& id) {
  // Works backwards and skips empty parts. For "a.b." the first round finds nothing after the last
  // dot and moves `end` to 3; the second takes the text from 2 to 3, "b".
  std::size_t end = id.size();
  while (end > 0) {
    const std::size_t dot = id.rfind('.', end - 1);
    const std::size_t from = dot == std::string::npos ? 0 : dot + 1;
    if (end > from) return id.substr(from, end - from);
    if (dot == std::string::npos) break;
    end = dot;
  }
  return id;
}

// A single id is shown in full. Five ids ending in a to e give "5 findings: a, b, c, d…", the
// number still counting those not shown.
std::string ids_text(const std::vector<std::string>& ids) {
  if (ids.size() == 1) return ids.front();
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < ids.size() && i < 4; ++i) shown.push_back(short_id(ids[i]));
  std::string text = std::to_string(ids.size()) + " findings: " + join(shown, ", ");
  if (ids.size() > 4) text += "\u2026";
  return text;
}

std::optional<std::string> fact(const PostureCheck& c, std::string_view name) {
  if (!c.facts) return std::nullopt;
  const auto it = c.facts->find(std::string(name));
  return it == c.facts->end() ? std::nullopt : std::optional<std::string>(it->second);
}

// `open` holds the recommendations that were not declined. The check's own ids are used only when
// it has no recommendations, because with some present they could also name declined ones.
Row findings_row(const PostureCheck& c, const std::vector<const Recommendation*>& open,
                 bool has_recommendations, const Fixes& fixes) {
  Row row;
  std::vector<std::string> ids;
  if (has_recommendations) {
    for (const Recommendation* r : open) ids.push_back(r->id);
  } else if (c.ids) {
    ids = *c.ids;
  }
  if (open.size() == 1 && open.front()->finding) {
    row.detail = open.front()->finding;
  } else {
    row.detail = ids_text(ids);
  }
  for (const Recommendation* r : open) row.steps.push_back(posture_step(*r, fixes));
  // The steps must be in place before this, since howHint summarises them. Coverage steps in when
  // they give no hint.
  row.basis = howHint(row.steps);
  if (!row.basis) row.basis = fact(c, "coverage");
  // The row takes over a check only when the open recommendations that have one agree on it; two
  // different checks leave it unset. The views point into the recommendations, which outlive the
  // set.
  std::set<std::string_view> checks;
  for (const Recommendation* r : open) {
    if (r->check) checks.insert(*r->check);
  }
  if (checks.size() == 1) row.check = std::string(*checks.begin());
  // With no open recommendation any_of would give false, so that case is set to measured
  // explicitly.
  row.measured = open.empty() || std::any_of(open.begin(), open.end(), [](const Recommendation* r) {
                   return r->confidence == "measured";
                 });
  row.id = open.size() == 1 ? open.front()->id : c.check;
  if (!open.empty()) row.note = fact(c, "coverage");
  row.state = "FINDINGS";
  row.title = c.check;
  return row;
}

// Each recommendation passed in must hold a decision, as `declined` is dereferenced without a
// check; the split in postureRows ensures it. One recommendation lends the row its own words,
// finding and id, several only a count and the check's name.
Row declined_row(const PostureCheck& c, const std::vector<const Recommendation*>& declined,
                 const Fixes& fixes) {
  Row row;
  row.state = "DECLINED";
  row.title = c.check;
  if (declined.size() == 1) {
    row.detail = declined.front()->declined->words();
    row.basis = declined.front()->finding;
    row.id = declined.front()->id;
  } else {
    row.detail = std::to_string(declined.size()) + " declined";
    row.id = c.check;
  }
  row.measured = std::any_of(declined.begin(), declined.end(), [](const Recommendation* r) {
    return r->confidence == "measured";
  });
  for (const Recommendation* r : declined) row.steps.push_back(posture_step(*r, fixes));
  return row;
}

// 0 for a measured row, 3 for another; plus 0 when a step with a `how` is a command, else 1
// when one is a setting, else 2.
int to_do_rank(const Row& row) {
  auto has = [&](HowKind kind) {
    return std::any_of(row.steps.begin(), row.steps.end(),
                       [&](const Step& s) { return s.how && s.kind == kind; });
  };
  // The base of 3 keeps every measured row ahead of every unmeasured one: a measured row ranks 2
  // at worst, an unmeasured one with a command 3.
  const int base = row.measured ? 0 : 3;
  if (has(HowKind::command)) return base;
  if (has(HowKind::settings)) return base + 1;
  return base + 2;
}

// Values with their counts, highest count first, then by value.
std::vector<std::pair<std::string, std::int64_t>> by_count(
    const std::map<std::string, std::int64_t>& counts) {
  std::vector<std::pair<std::string, std::int64_t>> out(counts.begin(), counts.end());
  // The map hands the values over in ascending order and the stable sort keeps that among ties: a
  // 2, b 2, c 5 becomes c, a, b.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace

// An absent optional leaves its key out and writes no null; id, kind and cves are always present.
Json Step::json() const {
  Json out = Json::object();
  out["id"] = id;
  if (title) out["title"] = *title;
  if (why) out["why"] = *why;
  if (how) out["how"] = *how;
  out["kind"] = std::string(rawText(kind));
  if (check) out["check"] = *check;
  if (undo) out["undo"] = *undo;
  out["cves"] = cves;
  if (needs) out["needs"] = *needs;
  if (after) out["after"] = *after;
  if (declined) out["declined"] = declined->json();
  return out;
}

std::string Row::key() const { return state + "|" + title; }

const TextTable& stateWord() {
  static const TextTable table{
      {"action", "TO DO"}, {"waiting_on_package", "WAITING"}, {"unknown", "UNKNOWN"}};
  return table;
}

const RankTable& sevRank() {
  static const RankTable table{{"high", 0}, {"moderate", 1}, {"unknown", 2}};
  return table;
}

const TextTable& basisWords() {
  static const TextTable table{{"upgrade_offered", "an upgrade is offered"},
                               {"no_upgrade", "no upgrade offered yet"},
                               {"version_order", "a fixed version is out"}};
  return table;
}

// Fixes are looked up by the scope of the first finding, then narrowed to entries whose id is a
// key in this group, so results for other findings under the same scope are not shown here. An
// empty group gives a default step.
Step packageStep(const std::vector<Finding>& group, std::string_view state, const Fixes& fixes) {
  Step step;
  if (group.empty()) return step;
  const Finding& f1 = group.front();
  const std::optional<std::string> id = scope(f1);
  std::set<std::string_view> keys;
  for (const Finding& f : group) keys.insert(f.key);
  std::vector<const Resolved*> entries;
  for (const Resolved& item : fixes_under(fixes, id)) {
    if (keys.contains(item.id)) entries.push_back(&item);
  }
  const Fix* fix = nullptr;
  const std::string* no_fix_because = nullptr;
  for (const Resolved* e : entries) {
    // The first fix and the first reason are picked separately and may come from different
    // entries.
    if (fix == nullptr && e->fix) fix = &*e->fix;
    if (no_fix_because == nullptr && e->no_fix_because) no_fix_because = &*e->no_fix_because;
  }
  // An action step with a fix has no `why`; the command speaks for itself. In the other states the
  // reported reason is preferred to the stock sentence.
  if (state == "action") {
    if (fix == nullptr) step.why = "vesk gave no fix for this.";
  } else if (state == "waiting_on_package") {
    step.why = no_fix_because != nullptr
                   ? *no_fix_because
                   : "Nothing to run yet: no newer build is offered. This clears once one ships.";
  } else {
    step.why = no_fix_because != nullptr ? *no_fix_because
                                         : "vesk has no fix information for this yet.";
  }
  step.id = id.value_or(f1.key);
  // Without a fix the step is a judgment and has no `how`, so howHint does not count it and
  // to_do_rank puts its row in the last place of its half.
  step.kind = fix != nullptr ? fix->howKind() : HowKind::judgment;
  step.check = f1.check;
  if (fix != nullptr) {
    step.how = fix->command;
    step.undo = fix->undo;
    step.needs = fix->needs;
    step.after = fix->after;
  }
  step.cves.reserve(group.size());
  for (const Finding& f : group) {
    step.cves.push_back(f.summary ? f.cve + std::string(kDot) + *f.summary : f.cve);
  }
  step.declined = f1.declined;
  return step;
}

std::vector<Row> measuredRows(const std::vector<Finding>& findings, const Fixes& fixes) {
  std::vector<std::vector<Finding>> groups;
  // Maps a group key to a position in `groups`. Positions stay valid when the vector grows, where
  // pointers to its elements would not, and groups keep the order in which they first appear.
  std::unordered_map<std::string, std::size_t> index;
  for (const Finding& f : findings) {
    if (!f.measured()) continue;
    std::string group_key = f.name + "|" + f.state.value_or("unknown");
    // Declined findings get a group of their own: "foo|action" and "foo|action|declined" become
    // two rows, so a decision on one CVE does not hide another that is still open.
    if (f.declined) group_key += "|declined";
    const auto [it, fresh] = index.try_emplace(std::move(group_key), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(f);
  }
  // Each row with its sort key (state order, severity rank); rows are made in group order, so
  // a stable sort keeps that order among equals.
  struct Ranked {
    int state;
    int severity;
    Row row;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(groups.size());
  for (const auto& group : groups) {
    Row row = advisory_row(group, fixes);
    const int state = rank_in(advisoryStateOrder(), row.state);
    // advisory_row stored the severity in upper case while sevRank has lower-case keys, hence the
    // conversion back. A row without one ranks 3.
    const int severity = row.severity ? rank_in(sevRank(), ovix::text::to_lower(*row.severity)) : 3;
    ranked.push_back({state, severity, std::move(row)});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    // State outweighs severity: a moderate TO DO row (0, 1) comes before a high WAITING row (1,
    // 0).
    return std::pair(a.state, a.severity) < std::pair(b.state, b.severity);
  });
  std::vector<Row> rows;
  rows.reserve(ranked.size());
  for (Ranked& r : ranked) rows.push_back(std::move(r.row));
  return rows;
}

std::vector<Row> advisoryRows(const Watch& watch, const Fixes& fixes) {
  return measuredRows(watch.findings, fixes);
}

PostureRows postureRows(const PostureLine& posture, const Fixes& fixes) {
  PostureRows out;
  for (const PostureCheck& c : posture.checks) {
    if (c.status == "ok") {
      out.ok.push_back(c.check);
      continue;
    }
    if (c.status == "findings") {
      std::vector<const Recommendation*> open;
      std::vector<const Recommendation*> declined;
      // An absent list and an empty one count alike: both lead to a findings row built from the
      // check's ids.
      const bool has_recommendations = c.recommendations && !c.recommendations->empty();
      if (c.recommendations) {
        for (const Recommendation& r : *c.recommendations) {
          (r.declined ? declined : open).push_back(&r);
        }
      }
      // One check can give two rows. Of three recommendations with one declined, that one makes a
      // DECLINED row and the other two become the steps of a FINDINGS row.
      if (!declined.empty()) out.rows.push_back(declined_row(c, declined, fixes));
      // When everything was declined, the DECLINED row already says it all and no open row
      // follows.
      if (has_recommendations && open.empty()) continue;
      out.rows.push_back(findings_row(c, open, has_recommendations, fixes));
      continue;
    }
    Row row;
    // This one reason has a known remedy, so it gets a row of its own instead of NOT DETERMINED;
    // board still lists both under notDetermined.
    if (c.check == "node" && c.reason.value_or("").find("no longer on disk") != std::string::npos) {
      row.state = "RESTART";
      row.title = "node";
      row.detail = "Processes still run the old node. Restart them to pick up the new one.";
      row.measured = true;
    } else {
      row.state = "NOT DETERMINED";
      row.title = c.check;
      row.detail = c.reason ? c.reason : fact(c, "reason");
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Two commands and one setting, one of them needing sudo, give "2 commands · 1 setting · needs
// sudo". A step without a `how` is not counted by kind, yet its need for sudo still shows.
std::optional<std::string> howHint(const std::vector<Step>& steps) {
  if (steps.empty()) return std::nullopt;
  std::int64_t commands = 0;
  std::int64_t settings = 0;
  std::int64_t judgment = 0;
  bool sudo = false;
  for (const Step& s : steps) {
    if (s.how) {
      switch (s.kind) {
        case HowKind::command: ++commands; break;
        case HowKind::settings: ++settings; break;
        case HowKind::judgment: ++judgment; break;
      }
    }
    sudo = sudo || s.needs == "sudo";
  }
  std::vector<std::string> parts;
  if (commands == 1) parts.push_back("1 command");
  if (commands > 1) parts.push_back(std::to_string(commands) + " commands");
  if (settings == 1) parts.push_back("1 setting");
  if (settings > 1) parts.push_back(std::to_string(settings) + " settings");
  if (judgment > 0) parts.push_back(std::to_string(judgment) + " your call");
  if (sudo) parts.push_back("needs sudo");
  if (parts.empty()) return std::nullopt;
  return join(parts, kDot);
}

Board board(const std::optional<Watch>& watch, const std::optional<PostureLine>& posture,
            const Fixes& fixes) {
  Board out;
  const std::vector<Row> advisory = watch ? measuredRows(watch->findings, fixes)
                                          : std::vector<Row>{};
  PostureRows checks = posture ? postureRows(*posture, fixes) : PostureRows{};
  for (const Row& r : checks.rows) {
    if (r.state == "FINDINGS") out.toDo.push_back(r);
  }
  for (const Row& r : advisory) {
    if (r.state == "TO DO") out.toDo.push_back(r);
  }
  std::stable_sort(out.toDo.begin(), out.toDo.end(),
                   [](const Row& a, const Row& b) { return to_do_rank(a) < to_do_rank(b); });
  for (const Row& r : advisory) {
    // Takes every advisory state that is neither open nor declined, so UNKNOWN rows land here
    // beside WAITING ones.
    if (r.state != "TO DO" && r.state != "DECLINED") out.waiting.push_back(r);
  }
  for (const Row& r : checks.rows) {
    if (r.state == "DECLINED") out.declined.push_back(r);
  }
  for (const Row& r : advisory) {
    if (r.state == "DECLINED") out.declined.push_back(r);
  }
  out.ok = std::move(checks.ok);
  // The rows are moved out here, so this has to remain the last pass over checks.rows; the earlier
  // loops copy.
  for (Row& r : checks.rows) {
    if (r.state != "FINDINGS" && r.state != "DECLINED") out.notDetermined.push_back(std::move(r));
  }
  return out;
}

std::string advisoryHeader(const Watch& watch) {
  const auto total = static_cast<std::int64_t>(watch.findings.size());
  const auto measured = static_cast<std::int64_t>(std::count_if(
      watch.findings.begin(), watch.findings.end(), [](const Finding& f) { return f.measured(); }));
  std::vector<std::string> parts{std::to_string(total) + " surfaced",
                                 std::to_string(measured) + " measured",
                                 std::to_string(total - measured) + " inferred"};
  // Missing counts and a missing name both read as 0, which leaves the part out of the header.
  auto count = [&](std::string_view name) -> std::int64_t {
    if (!watch.counts) return 0;
    const auto it = watch.counts->find(std::string(name));
    return it == watch.counts->end() ? 0 : it->second;
  };
  if (const std::int64_t cleared = count("cleared"); cleared > 0) {
    parts.push_back(std::to_string(cleared) + " cleared");
  }
  // Deferred findings are mentioned only for a partial result, even if the count is there for
  // another status.
  if (const std::int64_t deferred = count("deferred"); watch.status == "partial" && deferred > 0) {
    parts.push_back("PARTIAL: " + std::to_string(deferred) + " deferred to the next refresh");
  }
  return join(parts, kDot);
}

std::optional<std::string> inferredLine(const Watch& watch) {
  std::int64_t inferred = 0;
  std::int64_t high = 0;
  std::int64_t moderate = 0;
  std::int64_t unscored = 0;
  std::map<std::string, std::int64_t> reasons;
  std::map<std::string, std::int64_t> names;
  for (const Finding& f : watch.findings) {
    if (f.measured()) continue;
    ++inferred;
    // A finding without a severity counts as "unknown" and so as unscored. A value other than the
    // three tested adds to the total alone.
    const std::string_view severity = f.severity ? std::string_view(*f.severity) : "unknown";
    if (severity == "high") ++high;
    if (severity == "moderate") ++moderate;
    if (severity == "unknown") ++unscored;
    if (f.inferred_because) ++reasons[*f.inferred_because];
    ++names[f.name];
  }
  if (inferred == 0) return std::nullopt;
  std::vector<std::string> parts{std::to_string(inferred) + " inferred"};
  if (high > 0) parts.push_back(std::to_string(high) + " high");
  if (moderate > 0) parts.push_back(std::to_string(moderate) + " moderate");
  if (unscored > 0) parts.push_back(std::to_string(unscored) + " unscored");
  for (const auto& [reason, n] : by_count(reasons)) {
    parts.push_back(replace_underscores(reason) + " " + std::to_string(n));
  }
  std::vector<std::string> top;
  // Names the three packages with the most inferred findings, as in "foo 4, bar 2". At least one
  // name exists, since a count of zero has already returned.
  for (const auto& [name, n] : by_count(names)) {
    if (top.size() == 3) break;
    top.push_back(name + " " + std::to_string(n));
  }
  parts.push_back(join(top, ", "));
  return join(parts, kDot);
}

}  // namespace mox::Vesk
