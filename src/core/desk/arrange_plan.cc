/*
 * Checks a JSON window plan and binds its selectors to windows. parse returns either a whole plan
 * or the first error it meets, never a half-filled plan. resolve goes through the selector lists
 * and then park, asking match for one window per selector; each window found joins the taken set,
 * so no id is handed out twice and the order of the lists decides who gets a contested window.
 * Selectors that find nothing are collected in unmatched and do not stop the rest. match keeps no
 * state, so its caller must pass the taken ids.
 */
#include "core/desk/arrange_plan.h"

#include <array>
#include <limits>

#include "base/json_fields.h"
#include "base/numbers.h"
#include "base/text/case_map.h"
#include "base/text/graphemes.h"
#include "base/text/normalize.h"
#include "base/text/regex.h"
#include "core/desk/desk_shape.h"

namespace mox {

namespace {

using Json = nlohmann::json;

// parse refuses a key missing here before it reads the value of any key, so a new key must be
// added here as well as read there.
constexpr std::array<std::string_view, 10> kPlanKeys{
    "workspace", "layout", "shape", "centre", "center",
    "left",      "right",  "float", "park",   "persist"};

PlanError error(std::string text) { return PlanError{std::move(text)}; }

// A workspace number: a whole number from 1 to 9 (3.0 counts; booleans and 3.5 do not).
std::optional<int> workspace_of(const Json& value) {
  const std::optional<int64_t> n = ovix::json::integral(value);
  if (!n || *n < 1 || *n > 9) return std::nullopt;
  return static_cast<int>(*n);
}

// Reads one selector list; nothing read when the key is absent.
std::optional<PlanError> read_selectors(const Json& plan, std::string_view key,
                                        std::vector<std::string>& into) {
  const Json* value = ovix::json::field(plan, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array()) return error(std::string(key) + " must be a list of selectors");
  std::vector<std::string> selectors;
  for (const Json& element : *value) {
    if (element.is_string()) {
      selectors.push_back(element.get<std::string>());
      continue;
    }
    // An id given as a number becomes text, so 42 and "42" end up as the same selector and match
    // handles only one form.
    const std::optional<int64_t> id = ovix::json::integral(element);
    if (!id) return error(std::string(key) + ": selectors are strings or window ids");
    selectors.push_back(std::to_string(*id));
  }
  // The target is written only once the whole list has passed. An empty list leaves it alone, so
  // an empty "center" does not wipe out what "centre" gave.
  if (!selectors.empty()) into = std::move(selectors);
  return std::nullopt;
}

// A selector that names a window by id: an optional "+", then digits, within 32 bits.
std::optional<uint32_t> window_id(std::string_view selector) {
  // A number outside 0 to 4294967295 is not an error: match goes on to treat the selector as an
  // app name.
  if (selector.starts_with('-')) return std::nullopt;
  const std::optional<int64_t> n = ovix::text::parse_int(selector);
  if (!n || *n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

// App names compare lower-cased and canonically composed, so a name typed with a decomposed
// accent still finds its app.
std::string name_key(std::string_view name) { return ovix::text::nfc(ovix::text::to_lower(name)); }

// The pattern of a "title:/<pattern>/" selector; nothing for any other selector, a prefix
// without its closing slash included.
std::optional<std::string_view> title_pattern(std::string_view selector) {
  constexpr std::string_view kPrefix = "title:/";
  if (!selector.starts_with(kPrefix) || !selector.ends_with('/') ||
      selector.size() < kPrefix.size() + 2) {
    return std::nullopt;
  }
  return selector.substr(kPrefix.size(), selector.size() - kPrefix.size() - 1);
}

}  // namespace

std::set<uint32_t> ArrangePlan::Resolved::named() const {
  std::set<uint32_t> out;
  for (const auto* list : {&centre, &left, &right, &float_}) out.insert(list->begin(), list->end());
  for (const auto& [id, workspace] : park) out.insert(id);
  return out;
}

PlanParse ArrangePlan::parse(std::string_view text) {
  const std::optional<Json> json = ovix::json::parse_object(text);
  if (!json) return error("plan must be a JSON object");

  for (const auto& [key, value] : json->items()) {
    bool known = false;
    for (std::string_view allowed : kPlanKeys) known = known || key == allowed;
    if (!known) return error("unknown plan key '" + key + "'");
  }

  ArrangePlan plan;
  if (const Json* v = ovix::json::field(*json, "workspace")) {
    plan.workspace = workspace_of(*v);
    if (!plan.workspace) return error("workspace must be 1\u20139");
  }
  if (const Json* v = ovix::json::field(*json, "layout")) {
    // A value that is not a string becomes "", which equals no layout name and so ends in the same
    // error. The accepted master spellings are all stored as "master-centre".
    const std::string name = v->is_string() ? ovix::text::to_lower(v->get<std::string>()) : "";
    if (name == "dwindle") {
      plan.layout = "dwindle";
    } else if (name == "master-centre" || name == "master-center" || name == "mastercenter") {
      plan.layout = "master-centre";
    } else {
      return error("layout must be \"master-centre\" or \"dwindle\"");
    }
  }
  if (const Json* v = ovix::json::field(*json, "shape")) {
    const std::optional<DeskShape> shape =
        v->is_string() ? DeskShape::fromSpec(v->get<std::string>()) : std::nullopt;
    if (!shape) return error("shape: expected e.g. \"2 | 1 1 | 2\"");
    plan.shape = shape->spec();
  }
  // "center" is read after "centre", so when both hold selectors the American spelling wins.
  const std::pair<std::string_view, std::vector<std::string>*> lists[] = {
      {"centre", &plan.centre}, {"center", &plan.centre}, {"left", &plan.left},
      {"right", &plan.right},   {"float", &plan.float_}};
  for (const auto& [key, into] : lists) {
    if (std::optional<PlanError> e = read_selectors(*json, key, *into)) return *e;
  }
  if (const Json* v = ovix::json::field(*json, "park")) {
    if (!v->is_object()) return error("park must map selector \u2192 workspace");
    for (const auto& [selector, workspace] : v->items()) {
      const std::optional<int> n = workspace_of(workspace);
      if (!n) return error("park." + selector + ": workspace must be 1\u20139");
      plan.park[selector] = *n;
    }
  }
  if (const Json* v = ovix::json::field(*json, "persist")) {
    if (!v->is_boolean()) return error("persist must be true/false");
    plan.persist = v->get<bool>();
  }
  return plan;
}

std::optional<ArrangeWindow> ArrangePlan::match(std::string_view selector,
                                                const std::vector<ArrangeWindow>& windows,
                                                const std::set<uint32_t>& taken,
                                                bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  std::vector<const ArrangeWindow*> free;
  for (const ArrangeWindow& w : windows) {
    if (!taken.contains(w.id)) free.push_back(&w);
  }
  auto first = [&free](auto&& pred) -> std::optional<ArrangeWindow> {
    for (const ArrangeWindow* w : free) {
      if (pred(*w)) return *w;
    }
    return std::nullopt;
  };

  // Each kind of selector returns from its own branch. A number is therefore looked up only as an
  // id, and a "bundle:" or title selector that finds nothing is not tried as an app name.
  if (const std::optional<uint32_t> id = window_id(selector)) {
    return first([&](const ArrangeWindow& w) { return w.id == *id; });
  }
  if (selector.starts_with("bundle:")) {
    const std::string_view bundle = selector.substr(7);
    return first([&](const ArrangeWindow& w) { return w.bundle && *w.bundle == bundle; });
  }
  if (const std::optional<std::string_view> pattern = title_pattern(selector)) {
    const std::optional<ovix::text::Regex> regex =
        ovix::text::Regex::outside(*pattern, ovix::text::Regex::kCaseInsensitive);
    if (!regex) return std::nullopt;
    for (const ArrangeWindow* w : free) {
      if (!w->title) continue;
      bool over_limit = false;
      if (regex->contains(*w->title, &over_limit)) return *w;
      // A pattern that ran out of time has shown it cannot be trusted to finish: the selector
      // stays unmatched rather than being run against every other title as well.
      if (over_limit) {
        if (timedOut != nullptr) *timedOut = true;
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::string name = name_key(selector);
  // Compared after name_key, so the typed name may have any case; only the full name is replaced,
  // not a prefix of it.
  if (name == "quesk\u00B7tv") name = "mox\u00B7tv";
  // A full match anywhere beats a prefix match earlier in the list: with "Notebook" before "Note",
  // "note" picks "Note", and "Notebook" only once "Note" is taken.
  if (const auto exact = first([&](const ArrangeWindow& w) { return name_key(w.app) == name; })) {
    return exact;
  }
  return first([&](const ArrangeWindow& w) {
    const std::string app = name_key(w.app);
    // The boundary test keeps a prefix from ending inside a character, as when the app's next
    // scalar is a combining mark that has no composed form with the letter before it.
    return app.starts_with(name) && ovix::text::is_grapheme_boundary(app, name.size());
  });
}

ArrangePlan::Resolved ArrangePlan::resolve(const std::vector<ArrangeWindow>& windows) const {
  Resolved out;
  std::set<uint32_t> taken;
  int timeouts = 0;
  auto pick = [&](const std::string& selector) -> std::optional<uint32_t> {
    // Once kPatternTimeouts patterns have run out of time, the remaining title selectors go
    // straight to unmatched, which limits the total wait; ids, bundles and names are still tried.
    if (timeouts >= kPatternTimeouts && title_pattern(selector)) {
      out.unmatched.push_back(selector);
      return std::nullopt;
    }
    bool timed_out = false;
    const std::optional<ArrangeWindow> w = match(selector, windows, taken, &timed_out);
    if (timed_out) ++timeouts;
    if (!w) {
      out.unmatched.push_back(selector);
      return std::nullopt;
    }
    taken.insert(w->id);
    return w->id;
  };

  // Windows are claimed in the order centre, right, left, float. If centre and left both hold
  // "notes" and two such windows are open, centre gets the first and left the second; with one
  // window, left's selector goes to unmatched.
  const std::pair<const std::vector<std::string>*, std::vector<uint32_t>*> lists[] = {
      {&centre, &out.centre}, {&right, &out.right}, {&left, &out.left}, {&float_, &out.float_}};
  for (const auto& [selectors, into] : lists) {
    for (const std::string& selector : *selectors) {
      if (const std::optional<uint32_t> id = pick(selector)) into->push_back(*id);
    }
  }
  for (const auto& [selector, workspace] : park) {
    // pick never returns an id already used, so a window placed by a list is not parked too and no
    // earlier park entry is overwritten.
    if (const std::optional<uint32_t> id = pick(selector)) out.park[*id] = workspace;
  }
  return out;
}

}  // namespace mox
