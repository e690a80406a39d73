/*
 * Reads an agent session's record leniently and derives from it a project label, a transcript path
 * and distinct labels for agents listed together. The path functions work on text alone and never
 * touch the disk. The label of a folder rests on lastComponent, and numbered expects such labels
 * as its project texts and only makes them distinct.
 */
#include "core/transcript/agent_record.h"

#include <algorithm>
#include <set>

#include "base/json_fields.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "core/transcript/context_gauge.h"

namespace mox {

std::optional<AgentRecord> AgentRecord::fromJson(const nlohmann::json& object) {
  const std::string* session = ovix::json::text_field(object, "sessionId");
  const std::optional<std::int64_t> pid_value = ovix::json::integral_field(object, "pid");
  // These two are the only required fields; everything after this line has a default and can't
  // make the read fail.
  if (!pid_value || session == nullptr) return std::nullopt;
  AgentRecord r;
  r.pid = *pid_value;
  r.sessionId = *session;
  r.cwd = ovix::json::text_or(object, "cwd", "");
  r.status = ovix::json::text_or(object, "status", "unknown");
  r.name = ovix::json::text_or(object, "name", "");
  if (const nlohmann::json* started = ovix::json::field(object, "startedAt")) {
    // Milliseconds become seconds, fraction kept: 1500 gives 1.5. Without a number the start stays
    // unset, which numbered sorts last.
    if (auto ms = ovix::json::number(*started)) r.startedAt = *ms / 1000.0;
  }
  r.kind = ovix::json::text_or(object, "kind", "");
  r.waitingFor = ovix::json::text(object, "waitingFor");
  r.entrypoint = ovix::json::text_or(object, "entrypoint", "");
  r.version = ovix::json::text(object, "version");
  return r;
}

std::string_view AgentRecord::lastComponent(std::string_view path) {
  if (path.empty()) return path;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The loop above leaves one character of "///", and without this line the cut after the slash
  // would return "" for it. In contrast "/a/b/" is first shortened to "/a/b" and gives "b".
  if (path == "/") return path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Example: "/src/app.qiv-12-fix" has the component "app.qiv-12-fix", so the label starts as "APP ·
// INTENT " and takes 1 and 2, then stops at "-".
std::string AgentRecord::projectName(std::string_view cwd) {
  const std::string_view component = lastComponent(cwd);
  const std::size_t marker = component.find(".qiv-");
  if (marker == std::string_view::npos) return ovix::text::to_upper(component);
  std::string label = ovix::text::to_upper(component.substr(0, marker));
  label += " \u00B7 INTENT ";
  // The run of number characters right after ".qiv-", character by character.
  for (std::string_view c : ovix::text::graphemes(component.substr(marker + 5))) {
    // The first scalar decides for the whole cluster, so a digit keeps any combining marks
    // attached to it.
    char32_t first;
    ovix::text::scalar_at(c, 0, first);
    if (!ovix::text::is_numeric(first)) break;
    label += c;
  }
  return label;
}

// Since "/" and "." are neither letters nor digits, an id such as "../x" fails, and transcriptPath
// can use a passing id as a single file name.
bool AgentRecord::isSafeSessionId(std::string_view sessionId) {
  if (sessionId.empty()) return false;
  bool safe = true;
  ovix::text::for_each_scalar(sessionId, [&](char32_t c, std::size_t, std::size_t) {
    if (!(c == '-' || ovix::text::is_letter(c) || ovix::text::is_decimal_digit(c))) safe = false;
  });
  return safe;
}

std::optional<std::string> AgentRecord::transcriptPath(std::string_view home, std::string_view cwd,
                                                       std::string_view sessionId) {
  // Checked before anything is joined, because the id goes into the path unchanged, while the
  // folder goes through projectSlug first.
  if (!isSafeSessionId(sessionId)) return std::nullopt;
  std::string path(home);
  path += "/.claude/projects/";
  path += ContextGauge::projectSlug(cwd);
  path += "/";
  path += sessionId;
  path += ".jsonl";
  return path;
}

std::map<std::int64_t, std::string> AgentRecord::numbered(
    const std::vector<Agent>& agents, const std::map<std::int64_t, std::string>& fixed) {
  // Holds fixed labels of listed agents only, so the label of an agent that has gone is free for a
  // new one.
  std::map<std::int64_t, std::string> kept;
  for (const Agent& a : agents) {
    if (auto it = fixed.find(a.key); it != fixed.end()) kept[a.key] = it->second;
  }
  // Covers all projects together, so a label made in one group can't repeat one from another.
  std::set<std::string> used;
  for (const auto& [key, label] : kept) used.insert(label);

  std::map<std::string, std::vector<const Agent*>> groups;
  for (const Agent& a : agents) {
    if (!kept.contains(a.key)) groups[a.project].push_back(&a);
  }
  for (auto& [project, group] : groups) {
    // Ties on the start fall to the key, so the numbering does not depend on the order of the
    // input list.
    std::sort(group.begin(), group.end(), [](const Agent* x, const Agent* y) {
      if (x->started.has_value() != y->started.has_value()) return x->started.has_value();
      if (x->started && *x->started != *y->started) return *x->started < *y->started;
      return x->key < y->key;
    });
    for (const Agent* a : group) {
      if (kept.contains(a->key)) continue;  // the same key listed twice
      std::string candidate = project;
      // If agent 7 keeps "APP", new agents 3 and 9 of the same project, started in that order, get
      // "APP·2" and "APP·3".
      for (int n = 2; used.contains(candidate); ++n) candidate = project + "\u00B7" + std::to_string(n);
      used.insert(candidate);
      kept[a->key] = std::move(candidate);
    }
  }
  return kept;
}

}  // namespace mox
