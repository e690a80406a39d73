/*
 * Turns the bridge's output into wizard rows: `status` parses bytes into a Status, and `rows`
 * combines that with two flags from the caller into titles, texts, states and actions. `rows`
 * works on its own copy of the steps, so its quiet-mode correction never reaches the caller's
 * Status. The constant tables are keyed by step id, and a step whose id they lack still gets a
 * row. `providerRows` takes a separate path, from a health value straight to rows without an
 * action.
 */
#include "core/comms/messages_setup.h"

#include <limits>

#include "base/json_fields.h"
#include "base/text/case_map.h"

namespace mox::MessagesSetup {
namespace {

using Json = nlohmann::json;

// Answers a pointer into the table, nullptr when the key is absent. The tables passed in are
// function-local statics, so the pointer stays valid after the call. std::less<> lets `find` take
// the string_view without building a string.
template <typename V>
const V* lookup(const std::map<std::string, V, std::less<>>& table, std::string_view key) {
  auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

std::string titleOf(std::string_view id) {
  const std::string* title = lookup(titles(), id);
  return title ? *title : ovix::text::to_upper(id);
}

}  // namespace

std::string_view rawValue(StepState s) {
  switch (s) {
    case StepState::done:
      return "done";
    case StepState::todo:
      return "todo";
    case StepState::blocked:
      break;
  }
  return "blocked";
}

// Compares through `rawValue` so both directions share one spelling. A new state must join this
// list too, or its word is not read back.
std::optional<StepState> stepState(std::string_view raw) {
  for (StepState s : {StepState::done, StepState::todo, StepState::blocked}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

bool Status::quiet() const { return mode && *mode == "quiet"; }

// An empty step list passes the loop, so state "ok" with mode "quiet" is then enough.
bool Status::ready() const {
  if (state != "ok" || !quiet()) return false;
  for (const Step& s : steps) {
    if (!s.ok) return false;
  }
  return true;
}

std::optional<Step> Status::due() const {
  for (const Step& s : steps) {
    if (!s.ok) return s;
  }
  return std::nullopt;
}

const std::map<std::string, std::string, std::less<>>& titles() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"install", "INSTALL THE MESSAGES SERVICE"},
      {"cookies", "GOOGLE SIGN-IN"},
      {"pairing", "PAIR YOUR PHONE"},
      {"bridge", "START THE BRIDGE"},
  };
  return table;
}

const std::map<std::string, std::string, std::less<>>& blurbs() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"install",
       "A separate, open-source (AGPL-3.0) service that lets Mox read and send your Google "
       "Messages texts. It talks to Google's web client unofficially, so Google can change or "
       "block it."},
      {"cookies",
       "SIGN IN opens Chrome in the bridge's own profile, \"Mox Messages\". Sign in to your "
       "Google account there, close that window, then RUN. Never browse in that profile: the "
       "bridge owns its sign-in, and sharing it with Chrome gets it signed out. macOS may ask "
       "once about \"Chrome Safe Storage\"; Always Allow ends it."},
      {"pairing",
       "Your phone shows three shapes; tap the one Mox shows here. You have about 30 seconds."},
      {"bridge",
       "Runs the bridge in quiet mode, so your phone and watch keep buzzing for new texts."},
  };
  return table;
}

const std::map<std::string, std::vector<std::string>, std::less<>>& verbs() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
      {"cookies", {"cookies", "--profile", std::string(chromeProfile)}},
      {"pairing", {"pair", "--json"}},
      {"bridge", {"install"}},
  };
  return table;
}

std::optional<Status> status(std::string_view bytes) {
  const std::optional<Json> doc = ovix::json::parse_object(bytes);
  if (!doc) return std::nullopt;
  const Json* v = ovix::json::field(*doc, "v");
  const std::optional<double> version = v ? ovix::json::number(*v) : std::nullopt;
  const std::optional<std::string> state = ovix::json::text(*doc, "state");
  const Json* steps = ovix::json::array_field(*doc, "steps");
  // An absent or non-numeric "v" leaves `version` empty, and an empty optional differs from 1.0,
  // so the same test rejects it. One element that is not an object rejects the whole document,
  // while an object without a text "id" or boolean "ok" is only skipped below.
  if (version != 1.0 || !state || !steps || !ovix::json::is_list_of_objects(*steps)) {
    return std::nullopt;
  }
  Status out;
  out.state = *state;
  for (const Json& element : *steps) {
    std::optional<std::string> id = ovix::json::text(element, "id");
    std::optional<bool> ok = ovix::json::boolean(element, "ok");
    if (!id || !ok) continue;
    out.steps.push_back(
        {*id, *ok, ovix::json::text(element, "detail"), ovix::json::text(element, "fix")});
  }
  if (const Json* driver = ovix::json::object_field(*doc, "driver")) {
    out.mode = ovix::json::text(*driver, "mode");
  }
  out.provider = ovix::json::text(*doc, "provider");
  return out;
}

std::optional<PairEvent> pairEvent(std::string_view bytes) {
  const std::optional<Json> doc = ovix::json::parse_object(bytes);
  if (!doc) return std::nullopt;
  // A line with both keys counts as a shape, because "shape" is tested first.
  if (std::optional<std::string> shape = ovix::json::text(*doc, "shape")) {
    const std::int64_t seconds = ovix::json::integral_field(*doc, "expires_in").value_or(30);
    return PairEvent::makeShape(std::move(*shape), seconds);
  }
  if (std::optional<bool> paired = ovix::json::boolean(*doc, "paired")) {
    return PairEvent::makeDone(*paired, ovix::json::text(*doc, "detail"));
  }
  return std::nullopt;
}

std::optional<std::pair<bool, std::optional<std::string>>> stepOK(std::string_view bytes) {
  const std::optional<Json> doc = ovix::json::parse_object(bytes);
  if (!doc) return std::nullopt;
  const std::optional<bool> ok = ovix::json::boolean(*doc, "ok");
  if (!ok) return std::nullopt;
  return std::pair{*ok, ovix::json::text(*doc, "detail")};
}

std::vector<Row> rows(bool installed, const std::optional<Status>& status, bool profileReady) {
  std::vector<Row> out;
  // The blurb is dereferenced unchecked, so "install" must stay a key of `blurbs`.
  out.push_back({"install", titleOf("install"), installed ? StepState::done : StepState::todo,
                 *lookup(blurbs(), "install"), std::nullopt,
                 installed ? Row::Action::none() : Row::Action::install()});

  std::vector<Step> steps;
  if (!status) {
    for (const char* id : {"cookies", "pairing", "bridge"}) steps.push_back({id, false, {}, {}});
  } else {
    steps = status->steps;
    // An absent mode counts as not quiet too. The bridge step is turned undone before `due` is
    // sought, so it can become the step to do; its fix is kept, and the new detail appears in the
    // "Now: " line.
    if (!status->quiet()) {
      for (Step& s : steps) {
        if (s.id != "bridge") continue;
        if (s.ok) s = {"bridge", false, "running WITHOUT quiet mode", s.fix};
        break;
      }
    }
  }

  // Points into the local `steps`, which must not grow or be reassigned from here on.
  const Step* due = nullptr;
  for (const Step& s : steps) {
    if (!s.ok) {
      due = &s;
      break;
    }
  }

  for (const Step& s : steps) {
    Row row;
    row.id = s.id;
    row.title = titleOf(s.id);
    if (!installed) {
      row.state = StepState::blocked;
    } else if (s.ok) {
      row.state = StepState::done;
    } else {
      row.state = due && s.id == due->id ? StepState::todo : StepState::blocked;
    }
    std::vector<std::string> lines;
    if (const std::string* blurb = lookup(blurbs(), s.id)) lines.push_back(*blurb);
    if (row.state != StepState::done && s.detail) lines.push_back("Now: " + *s.detail);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) row.detail += '\n';
      row.detail += lines[i];
    }
    if (!s.ok) row.fix = s.fix;
    // The cookies step takes two actions in turn: `signIn` until the caller says the profile is
    // ready, then `run`.
    if (installed && row.state == StepState::todo && lookup(verbs(), s.id)) {
      row.action = s.id == "cookies" && !profileReady ? Row::Action::signIn()
                                                      : Row::Action::run(s.id);
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<Row> providerRows(const MessagesProvider::Health& health) {
  std::vector<MessagesProvider::Health::Source> sources = health.sources;
  // Health without sources is shown as one unnamed source with the overall verdict, and the empty
  // id selects the general id and title. A source "sms" gives id "provider.sms" and title "SMS".
  if (sources.empty()) sources.push_back({"", health.healthy, health.reason});
  std::vector<Row> out;
  for (const MessagesProvider::Health::Source& source : sources) {
    Row row;
    row.id = source.id.empty() ? "provider" : "provider." + source.id;
    row.title = source.id.empty() ? "MESSAGES PROVIDER" : ovix::text::to_upper(source.id);
    if (source.healthy) {
      row.state = StepState::done;
      row.detail = "Answering through the provider in mox.toml ([messages] provider).";
    } else {
      row.state = StepState::todo;
      row.detail = "Not answering: " + source.reason.value_or("no reason given") +
                   ". The provider in mox.toml owns the fix.";
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace mox::MessagesSetup
