/*
 * Serves a fix query from both sides. fixIDs builds the ids to ask about from the watch and
 * posture documents, with scope forming the id of a finding. The bytes of an answer go to
 * fixReport, which reads the items through Resolved::read and Fix::read, and verdict then reduces
 * them to one word and a basis. No state is kept between calls.
 */
#include "core/advisories/vesk_fix.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/advisories/vesk_typed.h"

namespace mox::Vesk {

std::string_view rawText(HowKind kind) {
  switch (kind) {
    case HowKind::command: return "command";
    case HowKind::settings: return "settings";
    case HowKind::judgment: return "judgment";
  }
  return "judgment";
}

std::optional<HowKind> howKind(std::string_view text) {
  // The texts come from rawText, so both directions agree; a new enumerator must join this list
  // too, or its own text would read as unknown.
  for (HowKind k : {HowKind::command, HowKind::settings, HowKind::judgment}) {
    if (rawText(k) == text) return k;
  }
  return std::nullopt;
}

HowKind Fix::howKind() const {
  if (!kind) return HowKind::judgment;
  // The qualification is needed: inside the member, plain howKind would find the member itself,
  // which takes no argument.
  return Vesk::howKind(*kind).value_or(HowKind::judgment);
}

std::optional<Fix> Fix::read(const Json& v) {
  using namespace typed;
  Fix f;
  if (!v.is_object() || !text(v, "kind", f.kind) || !text(v, "command", f.command) ||
      !text(v, "needs", f.needs) || !boolean(v, "reversible", f.reversible) ||
      !text(v, "undo", f.undo) || !text(v, "after", f.after)) {
    return std::nullopt;
  }
  return f;
}

std::optional<Resolved> Resolved::read(const Json& v) {
  using namespace typed;
  Resolved r;
  // Only id must be there. An item with nothing else still reads, and its absent verify later
  // makes the verdict not determined.
  if (!v.is_object() || !required_text(v, "id", r.id) || !text(v, "state", r.state) ||
      !record(v, "fix", r.fix, Fix::read) || !text(v, "check", r.check) ||
      !text(v, "no_fix_because", r.no_fix_because) ||
      !record(v, "declined", r.declined, Declined::read) || !text(v, "verify", r.verify) ||
      !text(v, "verify_basis", r.verify_basis)) {
    return std::nullopt;
  }
  return r;
}

std::optional<FixReport> fixReport(std::string_view data) {
  const std::optional<Json> doc = typed::document(data);
  if (!doc) return std::nullopt;
  FixReport report;
  if (!typed::required_text(*doc, "schema", report.schema) ||
      !typed::required_list(*doc, "resolved", report.resolved, Resolved::read) ||
      report.schema != fixSchema) {
    return std::nullopt;
  }
  return report;
}

std::optional<std::string> scope(const Finding& finding) {
  std::vector<std::string_view> parts;
  const std::string_view key = finding.key;
  std::size_t from = 0;
  // Only the first three parts are ever used.
  while (from <= key.size() && parts.size() < 3) {
    // Past the last dot, find gives npos, which min turns into the key's length. Without that, dot
    // + 1 would wrap to 0 and the scan would start over. Empty parts are skipped:
    // "watch..advisory.pip.9" yields watch, advisory and pip, so a finding named abc gets
    // "pip:abc".
    const std::size_t dot = std::min(key.find('.', from), key.size());
    if (dot > from) parts.push_back(key.substr(from, dot - from));
    from = dot + 1;
  }
  if (parts.size() < 3 || parts[0] != "watch" || parts[1] != "advisory") return std::nullopt;
  return std::string(parts[2]) + ":" + finding.name;
}

std::vector<std::string> fixIDs(const std::optional<Watch>& watch,
                                const std::optional<PostureLine>& posture) {
  std::vector<std::string> ids;
  // The set only detects repeats; ids keeps the order of first sight.
  std::set<std::string, std::less<>> seen;
  auto add = [&](const std::string& id) {
    if (seen.insert(id).second) ids.push_back(id);
  };
  if (watch) {
    for (const Finding& f : watch->findings) {
      if (!f.measured()) continue;
      if (std::optional<std::string> s = scope(f)) add(*s);
    }
  }
  if (posture) {
    for (const PostureCheck& c : posture->checks) {
      if (c.status != "findings" || !c.recommendations) continue;
      for (const Recommendation& r : *c.recommendations) add(r.id);
    }
  }
  return ids;
}

std::string_view rawText(Verdict::Word word) {
  switch (word) {
    case Verdict::Word::closed: return "CLOSED";
    case Verdict::Word::stillOpen: return "STILL OPEN";
    case Verdict::Word::notDetermined: return "NOT DETERMINED";
    case Verdict::Word::checking: return "RE-CHECKING\u2026";
  }
  return "NOT DETERMINED";
}

std::optional<Verdict::Word> verdictWord(std::string_view text) {
  using W = Verdict::Word;
  for (W w : {W::closed, W::stillOpen, W::notDetermined, W::checking}) {
    if (rawText(w) == text) return w;
  }
  return std::nullopt;
}

Verdict verdict(const std::optional<FixReport>& report) {
  using W = Verdict::Word;
  // An empty list must stop here: both searches below would find nothing in it and the word would
  // fall through to closed.
  if (!report || report->resolved.empty()) {
    return {W::notDetermined, "vesk resolved nothing for this id"};
  }
  auto own = [](const Resolved& r) {
    if (r.verify == "closed") return W::closed;
    if (r.verify == "still_open") return W::stillOpen;
    return W::notDetermined;
  };
  auto any = [&](W w) {
    return std::any_of(report->resolved.begin(), report->resolved.end(),
                       [&](const Resolved& r) { return own(r) == w; });
  };
  // The least certain item decides. Items closed, still_open and one without verify give
  // notDetermined; without that last one the word is stillOpen.
  const W word = any(W::notDetermined) ? W::notDetermined
                 : any(W::stillOpen)   ? W::stillOpen
                                       : W::closed;
  std::vector<std::string_view> bases;
  std::set<std::string_view> seen;
  for (const Resolved& r : report->resolved) {
    // An item with another word does not explain this one, so its basis is left out. Three
    // deciding items with bases a, b and a give "a; b".
    if (own(r) != word || !r.verify_basis) continue;
    if (seen.insert(*r.verify_basis).second) bases.push_back(*r.verify_basis);
  }
  Verdict out{word, std::nullopt};
  if (!bases.empty()) {
    std::string joined;
    for (std::string_view b : bases) {
      if (!joined.empty()) joined += "; ";
      joined += b;
    }
    out.basis = std::move(joined);
  }
  return out;
}

std::optional<std::string> declineUntil(std::optional<std::int64_t> days, std::int64_t from,
                                        const ovix::text::TimeZone& zone) {
  if (!days) return std::nullopt;
  const std::optional<ovix::text::CivilTime> day =
      ovix::text::add_days(static_cast<double>(from), *days, zone);
  if (!day) return std::nullopt;
  // Three ints of at most 11 characters, two hyphens and the closing zero make 36, so nothing is
  // cut off. Month 3 and day 7 are padded to 03-07.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", day->year, day->month, day->day);
  return std::string(buf);
}

}  // namespace mox::Vesk
