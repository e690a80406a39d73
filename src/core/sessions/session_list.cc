/*
 * Turns raw session states into the words and tones a list shows, and builds the list's machine
 * sections. An Entry runs its state through pill once, at construction, and keeps only the
 * resulting word and tone, so a search in sections matches the displayed word and not the raw
 * state. Sorting and filtering work on copies, leaving the caller's machines as they were. Text is
 * case-mapped before it is compared, and the helpers that compare it expect that to have been done
 * already.
 */
#include "core/sessions/session_list.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/json_fields.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/fold_search.h"
#include "base/text/graphemes.h"
#include "base/text/normalize.h"

namespace mox::SessionList {
namespace {

using ovix::text::Trim;

struct PillRow {
  std::string_view state;
  std::string_view word;
  Tone tone;
};

// The state column is in upper case because pill upper-cases its input before the lookup. The
// empty row makes a blank state read as IDLE.
constexpr std::array<PillRow, 12> kPills = {{
    {"WORKING", "WORKING", Tone::working},
    {"BUSY", "WORKING", Tone::working},
    {"WAITING", "BLOCKED", Tone::blocked},
    {"BLOCKED", "BLOCKED", Tone::blocked},
    {"SHELL", "BG TASK", Tone::working},
    {"EXITED", "EXITED", Tone::gone},
    {"ENDED", "EXITED", Tone::gone},
    {"GONE", "EXITED", Tone::gone},
    {"DEAD", "EXITED", Tone::gone},
    {"", "IDLE", Tone::idle},
    {"IDLE", "IDLE", Tone::idle},
    {"UNDECLARED", "IDLE", Tone::idle},
}};

// Matched as a prefix after the table finds nothing, so "bg task 2" keeps its own text as "BG TASK
// 2" but gets the working tone.
constexpr std::string_view kBackgroundTask = "BG TASK";

// Whether `text` begins with the characters of `prefix`: the bytes match and a character ends
// where the prefix does ("BG TASK" followed by a combining accent ends in another letter).
bool starts_with_characters(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix) && ovix::text::is_grapheme_boundary(text, prefix.size());
}

// Whether the lower-cased `field` contains `query` (already lower-cased), character by
// character and canonically equivalent texts counting as equal.
bool contains(std::string_view field, std::string_view query) {
  return ovix::text::contains_folded(ovix::text::to_lower(field), query, ovix::text::FoldOptions{});
}

// Empty pieces are dropped, so "a--b" split at '-' gives "a" and "b", and an empty text gives
// nothing. The pieces are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Name decides first, then project, then key. A full tie returns false both ways, as the sort's
// strict ordering requires.
bool before(const Entry& a, const Entry& b) {
  for (const auto& [x, y] : {std::pair{&a.name, &b.name}, std::pair{&a.project, &b.project},
                             std::pair{&a.key, &b.key}}) {
    const int order = ovix::text::compare_canonical(*x, *y);
    if (order != 0) return order < 0;
  }
  return false;
}

}  // namespace

Pill pill(std::string_view state) {
  std::string upper = ovix::text::to_upper(ovix::text::trim(state, Trim::white_space));
  // The table's words are compared as texts, so a canonically equivalent spelling (a Kelvin
  // sign for "K") names the same state.
  const std::string composed = ovix::text::nfc(upper);
  for (const PillRow& row : kPills) {
    if (composed == row.state) return {std::string(row.word), row.tone};
  }
  const Tone tone =
      starts_with_characters(composed, kBackgroundTask) ? Tone::working : Tone::idle;
  // An unlisted state is shown as its own trimmed, upper-cased text: " paused" becomes "PAUSED"
  // with the idle tone. The composed form serves only for matching.
  return {std::move(upper), tone};
}

Entry::Entry(std::string key_, std::string name_, std::string kind_, std::string project_,
             std::string_view state, bool linked_)
    : key(std::move(key_)),
      name(std::move(name_)),
      kind(std::move(kind_)),
      project(std::move(project_)),
      linked(linked_) {
  Pill made = pill(state);
  word = std::move(made.word);
  tone = made.tone;
}

std::string Entry::subtitle() const {
  if (project.empty()) return kind;
  return kind + " \u00B7 " + project;
}

// A present claude value decides alone, even when empty, and the holder is not consulted.
// Otherwise agent_state is preferred to state, with "idle" when neither gives a text.
std::string remoteState(const nlohmann::json& holder, const std::optional<std::string>& claude) {
  if (claude) {
    if (*claude == "busy") return "working";
    if (claude->empty()) return "idle";
    return *claude;
  }
  const std::string* said = ovix::json::text_field(holder, "agent_state");
  if (said == nullptr) said = ovix::json::text_field(holder, "state");
  std::string state = said == nullptr ? std::string("idle") : ovix::text::to_lower(*said);
  // Waiting stands only when the holder gives a lane other than "raw"; in any other case the
  // session reads as idle.
  if (state == "waiting") {
    const std::string* lane = ovix::json::text_field(holder, "lane");
    if (lane == nullptr || *lane == "raw") return "idle";
  }
  return state;
}

// Only "shell", in any letter case, is changed; pill would show it as BG TASK. Other states come
// back with their case untouched.
std::string remoteListWord(std::string_view state) {
  if (ovix::text::nfc(ovix::text::to_lower(state)) == "shell") return "idle";
  return std::string(state);
}

std::string machineLabel(std::string_view host) {
  // The pieces below are views into this string, so it has to stay alive until joined is built.
  const std::string lower = ovix::text::to_lower(host);
  const std::vector<std::string_view> dotted = split(lower, '.');
  const std::string_view first = dotted.empty() ? std::string_view(lower) : dotted.front();
  std::vector<std::string_view> pieces = split(first, '-');
  // Drops a leading piece that ends in "s", as a possessive would: "ops-mini-2.local" becomes
  // "MINI 2". The size test keeps a name of one piece, such as "atlas", from becoming empty.
  if (pieces.size() > 1 && ovix::text::has_graphemes(pieces.front(), 3) &&
      ovix::text::grapheme_suffix(pieces.front(), 1) == "s") {
    pieces.erase(pieces.begin());
  }
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += pieces[i];
  }
  return ovix::text::to_upper(joined);
}

std::string remoteKey(std::string_view host, std::string_view id) {
  std::string key = "remote:";
  key += host;
  key += ':';
  key += id;
  return key;
}

std::vector<Machine> sections(const std::vector<Machine>& machines, std::string_view find) {
  const std::string query = ovix::text::to_lower(ovix::text::trim(find, Trim::white_space));
  std::vector<Machine> shown;
  for (const Machine& machine : machines) {
    Machine section{machine.id, machine.label, machine.status, machine.entries};
    // Sorting before filtering is enough, since erase_if keeps the order of the entries that
    // remain.
    std::stable_sort(section.entries.begin(), section.entries.end(), before);
    // A blank search keeps machines without entries; a real one drops them, even when the label
    // matches.
    if (query.empty()) {
      shown.push_back(std::move(section));
      continue;
    }
    // A label match shows all the machine's entries, whether or not they match themselves.
    if (contains(machine.label, query)) {
      if (!section.entries.empty()) shown.push_back(std::move(section));
      continue;
    }
    std::erase_if(section.entries, [&](const Entry& e) {
      return !(contains(e.name, query) || contains(e.project, query) || contains(e.kind, query) ||
               contains(e.word, query));
    });
    if (!section.entries.empty()) shown.push_back(std::move(section));
  }
  return shown;
}

// Counts the entries it is handed: the matches when given the result of sections, the full number
// when given its input.
std::size_t total(const std::vector<Machine>& machines) {
  std::size_t sum = 0;
  for (const Machine& machine : machines) sum += machine.entries.size();
  return sum;
}

}  // namespace mox::SessionList
