/*
 * Builds a MoxConfig from TOML text. resolve() parses the text, lays each profile whose match
 * table fits the ConfigEnv over the root with merged(), and passes the outcome to map(), which
 * runs a fixed list of readers over it. A reader looks up its value, null when the key is absent,
 * and either writes the config or returns a message; absent keys thus keep the defaults of
 * MoxConfig. The first message stops the reading, and the caller receives a ConfigError in place
 * of the half-filled config.
 */
#include "core/desk/mox_config.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "base/numbers.h"
#include "base/saturating.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "core/desk/desk_shape.h"
#include "core/screen/screen_text.h"

namespace mox {

using ovix::text::Trim;

// ---------------------------------------------------------------------------------------------
// Rule actions

std::optional<MoxConfig::RuleAction> MoxConfig::RuleAction::parse(std::string_view text) {
  // word is a view into lowered, so lowered has to stay alive and unchanged for the rest of the
  // function.
  const std::string lowered = ovix::text::to_lower(text);
  const std::string_view word = ovix::text::trim(lowered, Trim::white_space);
  using K = Kind;
  // The map is built once, and its keys are views of string literals, which live as long as the
  // program. Several spellings lead to one kind, such as centre and center.
  static const std::map<std::string_view, K> words{
      {"exempt", K::exempt},       {"float", K::float_},        {"centre", K::centre},
      {"center", K::centre},       {"tall", K::tall},           {"first-master", K::firstMaster},
      {"first_master", K::firstMaster}, {"firstmaster", K::firstMaster},
      {"focus", K::focus},         {"ambient", K::ambient},
  };
  if (const auto it = words.find(word); it != words.end()) return of(it->second);

  // "workspace N": two pieces between runs of spaces.
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (pos < word.size()) {
    if (word[pos] == ' ') {
      ++pos;
      continue;
    }
    // find returns npos for the last piece, and min turns that into the end of the text. For
    // "workspace  3" the pieces are "workspace" and "3", whatever the number of spaces between
    // them; a tab is not a separator here and stays within its piece.
    const std::size_t end = std::min(word.find(' ', pos), word.size());
    pieces.push_back(word.substr(pos, end - pos));
    pos = end;
  }
  if (pieces.size() != 2 || pieces[0] != "workspace") return std::nullopt;
  const auto n = ovix::text::parse_int(pieces[1]);
  if (!n || *n < 1 || *n > 9) return std::nullopt;
  return onWorkspace(*n);
}

// ---------------------------------------------------------------------------------------------
// Profiles

bool MoxConfig::matches(const TOMLValue* match, const ConfigEnv& env) {
  // Conditions are joined by "and": the first that fails ends the check. A profile without a
  // match, with a match that is no table, or with an empty one is refused here, so it takes at
  // least one key to apply a profile.
  if (match == nullptr) return false;
  const TOMLTable* table = match->tbl();
  if (table == nullptr || table->empty()) return false;

  for (const auto& [key, value] : *table) {
    if (key == "local_host_name") {
      const auto name = value.str();
      // Folding both names makes the comparison independent of letter case, unlike the model and
      // display names below, which compare exactly.
      if (!name || ovix::text::fold_case(*name) != ovix::text::fold_case(env.localHostName)) {
        return false;
      }
    } else if (key == "model") {
      const auto pattern = value.str();
      if (!pattern) return false;
      // A star counts only at the end and makes the rest a prefix: "Book*" fits "Book14,2", and a
      // lone "*" fits any model. Elsewhere in the pattern it is an ordinary character.
      if (pattern->ends_with('*')) {
        if (!env.model.starts_with(pattern->substr(0, pattern->size() - 1))) return false;
      } else if (*pattern != env.model) {
        return false;
      }
    } else if (key == "display_count") {
      const auto count = value.integer();
      if (!count || *count != env.displayCount) return false;
    } else if (key == "displays") {
      const auto names = value.strArray();
      if (!names) return false;
      // The listed displays must be a subset of the attached ones; extra attached displays do not
      // matter, and an empty list passes. To fix the number as well, a profile adds display_count.
      const std::set<std::string> attached(env.displays.begin(), env.displays.end());
      for (const auto& name : *names) {
        if (!attached.contains(name)) return false;
      }
    }
  }
  return true;
}

// Tables merge key by key at each depth; anything else is replaced whole. A base gaps of {inner 8,
// outer 10} under an overlay {inner 4} becomes {inner 4, outer 10}, but an overlay's rule list
// takes the place of the base's list rather than adding to it.
TOMLTable MoxConfig::merged(const TOMLTable& base, const TOMLTable& overlay) {
  TOMLTable result = base;
  for (const auto& [key, value] : overlay) {
    const auto it = result.find(key);
    if (value.tbl() != nullptr && it != result.end() && it->second.tbl() != nullptr) {
      it->second = TOMLValue::table(merged(*it->second.tbl(), *value.tbl()));
    } else {
      result.insert_or_assign(key, value);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Mapping

namespace {

// The message of the first setting that failed; nothing while all is well.
using Failure = std::optional<std::string>;

// One known section of the root. A section whose value is not a table reads as empty.
class Section {
 public:
  // Keeps a pointer into root rather than a copy, so root has to outlive the Section and must not
  // change meanwhile.
  Section(const TOMLTable& root, std::string_view name) {
    if (const auto it = root.find(std::string(name)); it != root.end()) table_ = it->second.tbl();
  }
  const TOMLValue* get(std::string_view key) const {
    if (table_ == nullptr) return nullptr;
    const auto it = table_->find(std::string(key));
    return it == table_->end() ? nullptr : &it->second;
  }

 private:
  const TOMLTable* table_ = nullptr;
};

const TOMLValue* rootValue(const TOMLTable& root, std::string_view key) {
  const auto it = root.find(std::string(key));
  return it == root.end() ? nullptr : &it->second;
}

// The readers of the plain kinds: an absent key leaves `out` alone; a value of another kind is
// the failure `message`.
Failure number(const TOMLValue* v, double& out, std::string_view message) {
  // Null means the key is absent, which is no failure: out keeps its default. It is written only
  // once the value has proved good.
  if (v == nullptr) return std::nullopt;
  const auto n = v->number();
  if (!n) return std::string(message);
  out = *n;
  return std::nullopt;
}

// A number within [lo, hi]; a NaN is never within.
Failure numberIn(const TOMLValue* v, double lo, double hi, double& out, std::string_view message) {
  if (v == nullptr) return std::nullopt;
  const auto n = v->number();
  if (!n || !(*n >= lo && *n <= hi)) return std::string(message);
  out = *n;
  return std::nullopt;
}

Failure boolean(const TOMLValue* v, bool& out, std::string_view message) {
  if (v == nullptr) return std::nullopt;
  const auto b = v->boolean();
  if (!b) return std::string(message);
  out = *b;
  return std::nullopt;
}

Failure string(const TOMLValue* v, std::string& out, std::string_view message) {
  if (v == nullptr) return std::nullopt;
  const auto s = v->str();
  if (!s) return std::string(message);
  out = std::string(*s);
  return std::nullopt;
}

// A command line or a name: tested on its trimmed form, stored as written.
Failure filledString(const TOMLValue* v, std::optional<std::string>& out,
                     std::string_view message) {
  if (v == nullptr) return std::nullopt;
  const auto s = v->str();
  if (!s || ovix::text::trim(*s, Trim::white_space).empty()) return std::string(message);
  out = std::string(*s);
  return std::nullopt;
}

Failure strings(const TOMLValue* v, std::vector<std::string>& out, std::string_view message) {
  if (v == nullptr) return std::nullopt;
  auto list = v->strArray();
  if (!list) return std::string(message);
  out = std::move(*list);
  return std::nullopt;
}

using ScreenText::joined;

// Two forms are accepted: theme = "name", and a [theme] table with a name string. A table without
// such a name falls through to the same message as a value of a wrong kind.
Failure theme(const TOMLTable& root, MoxConfig& c) {
  const TOMLValue* v = rootValue(root, "theme");
  if (v == nullptr) return std::nullopt;
  if (const auto name = v->str()) {
    c.themeName = std::string(*name);
    return std::nullopt;
  }
  if (const TOMLTable* table = v->tbl()) {
    const auto it = table->find("name");
    if (it != table->end() && it->second.str()) {
      c.themeName = std::string(*it->second.str());
      return std::nullopt;
    }
  }
  return "theme: expected a name";
}

Failure motion(const Section& perf, MoxConfig& c) {
  const TOMLValue* v = perf.get("motion");
  if (v == nullptr) return std::nullopt;
  const auto word = v->str();
  const auto level = word ? parseMotionLevel(*word) : std::nullopt;
  if (!level) return "perf.motion: expected \"low\", \"medium\" or \"high\"";
  c.motion = *level;
  return std::nullopt;
}

Failure mailLanes(const Section& mail, MoxConfig& c) {
  const TOMLValue* v = mail.get("lanes");
  if (v == nullptr) return std::nullopt;
  const auto words = v->strArray();
  if (!words || words->empty()) {
    return "mail.lanes: a list of lanes, e.g. [\"people\", \"codes\", \"tracking\"]";
  }
  MailCards::LaneWords read = MailCards::lanes(*words);
  // Unknown words are checked before the lanes are stored, so one wrong word rejects the list. The
  // message takes its names from allLanes and follows that list when it changes.
  if (!read.unknown.empty()) {
    std::vector<std::string> known;
    for (const auto lane : MailCards::allLanes) known.emplace_back(MailCards::rawValue(lane));
    return "mail.lanes: unknown lane " + joined(read.unknown, ", ") + " (have " +
           joined(known, ", ") + ")";
  }
  c.mailLanes = std::move(read.lanes);
  return std::nullopt;
}

Failure tvVolume(const Section& tv, MoxConfig& c) {
  double volume = 0;
  const TOMLValue* v = tv.get("volume");
  if (auto f = numberIn(v, 0, 100, volume, "tv.volume: expected a number 0\u2013100")) return f;
  // numberIn reports success for an absent key too and leaves volume at 0, so without this test a
  // configuration that says nothing about volume would be set to 0 rather than keep its default.
  if (v != nullptr) c.tvVolume = ovix::saturating_int(volume, 0, 100);
  return std::nullopt;
}

// Seconds between wallpapers, or "manual". Only a finite time above zero can drive a timer, so
// a number that is not one (0, a negative, NaN, an infinity) is refused, in either form; a
// string that is no number at all means no cycling.
Failure wallpaperCycle(const Section& wallpaper, MoxConfig& c) {
  const TOMLValue* v = wallpaper.get("cycle");
  if (v == nullptr) return std::nullopt;
  constexpr std::string_view message = "wallpaper.cycle: \"manual\" or seconds";
  std::optional<double> seconds = v->number();
  if (!seconds) {
    const auto text = v->str();
    if (!text) return std::string(message);
    // Decimal only: strtod's hexadecimal form is no way to write seconds.
    const bool hex = text->find_first_of("xX") != std::string_view::npos;
    // "manual" and hexadecimal texts skip the parse and count as no number. So "300" goes on to
    // become 300 seconds, "abc" clears the setting, and "0" is parsed and then refused below.
    seconds = *text == "manual" || hex ? std::nullopt : ovix::text::parse_double(*text);
    if (!seconds) {
      c.wallpaperCycleSeconds.reset();
      return std::nullopt;
    }
  }
  if (!(std::isfinite(*seconds) && *seconds > 0)) return std::string(message);
  c.wallpaperCycleSeconds = *seconds;
  return std::nullopt;
}

Failure layoutShape(const Section& layout, MoxConfig& c) {
  const TOMLValue* v = layout.get("shape");
  if (v == nullptr) return std::nullopt;
  const auto text = v->str();
  const auto shape = text ? DeskShape::fromSpec(*text) : std::nullopt;
  if (!shape) return "layout.shape: expected e.g. \"2 | 1 1 | 2\" or \"1 | 4r | 1\"";
  c.layoutShape = shape->spec();
  return std::nullopt;
}

Failure minColumnWidth(const Section& layout, MoxConfig& c) {
  const TOMLValue* v = layout.get("min_column_width");
  double width = 0;
  if (auto f = numberIn(v, 200, 2000, width, "layout.min_column_width: expected 200\u20132000")) {
    return f;
  }
  if (v == nullptr) return std::nullopt;
  // A width of at least 200 but below columnFloor is no error: it is raised to the floor, and the
  // flag records that, so the raise can be told from a width that was asked for. The flag is
  // computed from the original width.
  c.minColumnWidth = std::max(width, MoxConfig::columnFloor);
  c.minColumnWidthClamped = width < MoxConfig::columnFloor;
  return std::nullopt;
}

Failure maxCentreColumns(const Section& layout, MoxConfig& c) {
  const TOMLValue* v = layout.get("max_centre_columns");
  if (v == nullptr) return std::nullopt;
  const auto n = v->integer();
  if (!n || *n < 1 || *n > 4) return "layout.max_centre_columns: expected 1-4";
  c.maxCentreColumns = *n;
  return std::nullopt;
}

Failure aiDisabled(const Section& ai, MoxConfig& c) {
  const TOMLValue* v = ai.get("disabled");
  if (v == nullptr) return std::nullopt;
  const TOMLValue::Array* elements = v->arr();
  if (elements == nullptr) return "ai.disabled: expected an array of provider names";
  // The message further down spells these names out by hand, so a provider added here has to be
  // added there too.
  static const std::set<std::string> known{"claude", "agy", "grok", "codex"};
  std::vector<std::string> names;
  for (const TOMLValue& e : *elements) {
    const auto name = e.str();
    if (!name) return "ai.disabled: expected strings";
    std::string lowered = ovix::text::to_lower(*name);
    if (!known.contains(lowered)) {
      return "ai.disabled: unknown provider \"" + std::string(*name) +
             "\" \u2014 claude, agy, grok, codex";
    }
    names.push_back(std::move(lowered));
  }
  // Assigned after the whole array has passed; names are stored in lower case, in the order given,
  // with repeats kept.
  c.aiDisabled = std::move(names);
  return std::nullopt;
}

Failure nonNegative(const TOMLValue* v, double& out, std::string_view message) {
  return numberIn(v, 0, HUGE_VAL, out, message);
}

Failure weatherUnits(const Section& weather, MoxConfig& c) {
  const TOMLValue* v = weather.get("units");
  if (v == nullptr) return std::nullopt;
  const auto text = v->str();
  std::string units = text ? ovix::text::to_lower(*text) : std::string();
  if (units != "f" && units != "c") return "weather.units: \"f\" or \"c\"";
  c.weatherUnits = std::move(units);
  return std::nullopt;
}

Failure widgetsOff(const Section& widgets, MoxConfig& c) {
  const TOMLValue* v = widgets.get("off");
  if (v == nullptr) return std::nullopt;
  const auto names = v->strArray();
  if (!names) return "widgets.off: expected a list of widget names";
  std::set<std::string> off;
  for (const auto& name : *names) {
    std::string lowered = ovix::text::to_lower(name);
    if (std::find(MoxConfig::widgetKeys.begin(), MoxConfig::widgetKeys.end(), lowered) ==
        MoxConfig::widgetKeys.end()) {
      std::vector<std::string> keys(MoxConfig::widgetKeys.begin(), MoxConfig::widgetKeys.end());
      return "widgets.off: unknown widget '" + name + "' (" + joined(keys, " | ") + ")";
    }
    // off is a set of lower-case names, so repeats and other capitals collapse; the error above
    // quotes the name as written.
    off.insert(std::move(lowered));
  }
  c.widgetsOff = std::move(off);
  return std::nullopt;
}

Failure panels(const TOMLTable& root, MoxConfig& c) {
  const TOMLValue* v = rootValue(root, "panel");
  const TOMLValue::Array* elements = v == nullptr ? nullptr : v->arr();
  // An absent panel key and one that is no array are both passed over, leaving c.panels as it was.
  if (elements == nullptr) return std::nullopt;
  std::vector<MoxConfig::Panel> read;
  for (std::size_t i = 0; i < elements->size(); ++i) {
    const TOMLTable* table = (*elements)[i].tbl();
    // Dereferences table, so the two calls below are guarded by the null test. The returned views
    // point into root and are copied into strings by push_back.
    const auto field = [&](const char* key) -> std::optional<std::string_view> {
      const auto it = table->find(key);
      return it == table->end() ? std::nullopt : it->second.str();
    };
    const auto name = table == nullptr ? std::nullopt : field("name");
    const auto url = table == nullptr ? std::nullopt : field("url");
    if (!name || !url) return "panel #" + std::to_string(i + 1) + ": needs name and url";
    read.push_back({std::string(*name), std::string(*url)});
  }
  c.panels = std::move(read);
  return std::nullopt;
}

Failure rules(const TOMLTable& root, MoxConfig& c) {
  const TOMLValue* v = rootValue(root, "rule");
  const TOMLValue::Array* elements = v == nullptr ? nullptr : v->arr();
  if (elements == nullptr) return std::nullopt;
  std::vector<MoxConfig::Rule> read;
  for (std::size_t i = 0; i < elements->size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const TOMLTable* table = (*elements)[i].tbl();
    if (table == nullptr) return "rule #" + n + ": expected a table";
    const auto field = [&](const char* key) -> std::optional<std::string> {
      const auto it = table->find(key);
      if (it == table->end() || !it->second.str()) return std::nullopt;
      return std::string(*it->second.str());
    };
    MoxConfig::Rule rule;
    rule.bundle = field("bundle");
    rule.title = field("title");
    // A field of a wrong kind reads as absent, so a rule whose title is a number and which has no
    // bundle fails here, before its action is looked at.
    if (!rule.bundle && !rule.title) return "rule #" + n + ": needs bundle or title";
    const std::string actionText = field("action").value_or("");
    const auto action = MoxConfig::RuleAction::parse(actionText);
    if (!action) {
      return "rule #" + n + ": bad action '" + actionText +
             "' (exempt | float | workspace N | centre | tall | first-master | focus | ambient)";
    }
    rule.action = *action;
    read.push_back(std::move(rule));
  }
  c.rules = std::move(read);
  return std::nullopt;
}

Failure ring(const TOMLTable& root, MoxConfig& c) {
  const TOMLValue* v = rootValue(root, "ring");
  const TOMLTable* table = v == nullptr ? nullptr : v->tbl();
  if (table == nullptr) return std::nullopt;
  // Visited in the table's key order; it only decides which of several bad keys is reported.
  for (const auto& [key, value] : *table) {
    if (key == "hold") {
      std::vector<std::string> words;
      // hold takes one word or a list, and both are brought to a list first. A value of another
      // kind leaves words empty.
      if (const auto word = value.str()) {
        words.emplace_back(*word);
      } else if (auto list = value.strArray()) {
        words = std::move(*list);
      }
      std::vector<Ring::HoldKey> keys;
      for (const auto& word : words) {
        const auto hold = Ring::holdKeyFromRaw(ovix::text::to_lower(word));
        // An unknown word empties both lists, so that the test after the loop reports it with the
        // same message as an empty list or a wrong kind.
        if (!hold) {
          keys.clear();
          words.clear();
          break;
        }
        // off adds no key, so "off" alone yields an empty ringHold; that differs from the error
        // case because words still holds an entry. In a list with other keys, off is simply
        // dropped.
        if (*hold != Ring::HoldKey::off) keys.push_back(*hold);
      }
      if (words.empty()) {
        std::vector<std::string> raws;
        for (const auto k : Ring::kAllHoldKeys) raws.emplace_back(Ring::rawValue(k));
        return "ring.hold: one or a list of " + joined(raws, " | ");
      }
      c.ringHold = std::move(keys);
      continue;
    }
    // From here on a key needs a list of strings, and this test comes first, so agents = true gets
    // this message and agents = [] the one about the live ring.
    auto names = value.strArray();
    if (!names) return "ring." + key + ": expected a list of names";
    if (key == "order") {
      for (auto& name : *names) name = ovix::text::to_lower(name);
      c.ringOrder = std::move(*names);
    } else if (key == "agents") {
      return "ring.agents: the agents ring is live \u2014 it takes no list (drop it from "
             "ring.order to hide it)";
    } else {
      if (names->size() > static_cast<std::size_t>(Ring::slots)) {
        return "ring." + key + ": at most " + std::to_string(Ring::slots) +
               " slices, clockwise from 12 (\"\" leaves a point empty)";
      }
      // Keys are lower-cased, so two that differ only in case share an entry and the one visited
      // last wins. Entries of ringSlices that the table does not name stay as they were.
      c.ringSlices.insert_or_assign(ovix::text::to_lower(key), std::move(*names));
    }
  }
  return std::nullopt;
}

Failure bindings(const TOMLTable& root, MoxConfig& c) {
  const TOMLValue* v = rootValue(root, "bindings");
  const TOMLTable* table = v == nullptr ? nullptr : v->tbl();
  if (table == nullptr) return std::nullopt;
  // Built apart and stored at the end, so a bad binding leaves c.bindings untouched. A table that
  // passes replaces the earlier map as a whole.
  std::map<std::string, std::string> read;
  for (const auto& [key, value] : *table) {
    const auto text = value.str();
    if (!text) return "bindings." + key + ": expected a string";
    read.emplace(key, std::string(*text));
  }
  c.bindings = std::move(read);
  return std::nullopt;
}

// Every setting, in the order in which they are read; the first failure ends the reading.
Failure mapInto(const TOMLTable& root, MoxConfig& c) {
  // Sections are looked up once and hold pointers into root; a missing one gives null for its
  // keys, so no step needs to test for it.
  const Section gaps(root, "gaps"), chrome(root, "chrome"), perf(root, "perf"),
      messages(root, "messages"), mail(root, "mail"), term(root, "term"), audio(root, "audio"),
      tv(root, "tv"), wallpaper(root, "wallpaper"), layout(root, "layout"), ai(root, "ai"),
      weather(root, "weather"), exempt(root, "exempt"), widgets(root, "widgets");

  // The order matters just for errors: with both gaps.inner and ring.order wrong, gaps.inner is
  // reported. The lambdas capture by reference and run before this function returns, so the
  // sections and c are still alive.
  const std::function<Failure()> steps[] = {
      [&] { return theme(root, c); },
      [&] { return number(gaps.get("inner"), c.gapsInner, "gaps.inner: expected a number"); },
      [&] { return number(gaps.get("outer"), c.gapsOuter, "gaps.outer: expected a number"); },
      [&] {
        return number(chrome.get("side_rail_width"), c.sideRailWidth,
                      "chrome.side_rail_width: expected a number");
      },
      [&] {
        return number(chrome.get("bar_height"), c.barHeight,
                      "chrome.bar_height: expected a number");
      },
      [&] { return boolean(chrome.get("plain"), c.plain, "chrome.plain: expected true/false"); },
      [&] {
        return boolean(chrome.get("cassette"), c.cassette,
                       "chrome.cassette: expected true/false");
      },
      [&] { return motion(perf, c); },
      [&] {
        return filledString(messages.get("provider"), c.messagesProvider,
                            "messages.provider: a command line, e.g. "
                            "\"/usr/local/bin/my-provider\"");
      },
      [&] {
        return filledString(mail.get("provider"), c.mailProvider,
                            "mail.provider: a command line, e.g. "
                            "\"ssh mail-host.local /usr/local/bin/mail-cards cards\"");
      },
      [&] { return mailLanes(mail, c); },
      [&] {
        return filledString(term.get("font"), c.termFont,
                            "term.font: expected a font name, e.g. \"MesloLGS NF\"");
      },
      [&] {
        return numberIn(term.get("font_size"), 8, 32, c.termFontSize,
                        "term.font_size: a number from 8 to 32");
      },
      [&] {
        return boolean(audio.get("spectrum"), c.audioSpectrum,
                       "audio.spectrum: expected true/false");
      },
      [&] { return boolean(tv.get("on"), c.tvOn, "tv.on: expected true/false"); },
      [&] {
        return strings(tv.get("videos"), c.videos, "tv.videos: expected a list of video ids");
      },
      [&] { return tvVolume(tv, c); },
      [&] {
        return string(wallpaper.get("dir"), c.wallpaperDir,
                      "wallpaper.dir: expected a path string");
      },
      [&] { return wallpaperCycle(wallpaper, c); },
      [&] { return layoutShape(layout, c); },
      [&] { return minColumnWidth(layout, c); },
      [&] { return maxCentreColumns(layout, c); },
      [&] { return aiDisabled(ai, c); },
      [&] {
        return boolean(ai.get("claude_live"), c.aiClaudeLive,
                       "ai.claude_live: expected true or false");
      },
      [&] { return nonNegative(ai.get("cap_5h"), c.aiCap5h, "ai.cap_5h: expected a number"); },
      [&] {
        return nonNegative(ai.get("cap_week"), c.aiCapWeek, "ai.cap_week: expected a number");
      },
      [&] { return string(weather.get("zip"), c.weatherZip, "weather.zip: expected a string"); },
      [&] { return weatherUnits(weather, c); },
      [&] {
        return strings(exempt.get("apps"), c.exempt,
                       "exempt.apps: expected a list of bundle ids");
      },
      [&] { return widgetsOff(widgets, c); },
      [&] { return panels(root, c); },
      [&] { return rules(root, c); },
      [&] { return ring(root, c); },
      [&] { return bindings(root, c); },
  };
  for (const auto& step : steps) {
    if (auto failure = step()) return failure;
  }
  return std::nullopt;
}

}  // namespace

MoxConfig::Result MoxConfig::map(const TOMLTable& root) {
  MoxConfig config;
  // config is local, so whatever the steps wrote before a failure is dropped with it; the caller
  // gets a complete config or an error.
  if (auto failure = mapInto(root, config)) return ConfigError{0, std::move(*failure)};
  return config;
}

MoxConfig::Result MoxConfig::resolve(std::string_view text, const ConfigEnv& env) {
  TOML::Result parsed = TOML::parse(text);
  // A syntax error is returned as it came, before a profile is looked at.
  if (auto* error = std::get_if<ConfigError>(&parsed)) return std::move(*error);
  TOMLTable root = std::move(std::get<TOMLTable>(parsed));

  const auto profiles = root.find("profile");
  if (profiles != root.end() && profiles->second.arr() != nullptr) {
    // Walked on a copy: a profile may itself hold a `profile` key, which merging would put
    // over the list being walked.
    const TOMLValue::Array list = *profiles->second.arr();
    // Matching profiles are applied in list order, each over the outcome of those before it, so
    // when two set the same key the later one wins. An entry that is no table or does not match is
    // skipped without an error.
    for (const TOMLValue& profile : list) {
      const TOMLTable* table = profile.tbl();
      if (table == nullptr) continue;
      const auto match = table->find("match");
      if (!matches(match == table->end() ? nullptr : &match->second, env)) continue;
      TOMLTable overlay = *table;
      // match is a condition, not a setting, and must not be merged into the root.
      overlay.erase("match");
      root = merged(root, overlay);
    }
    // Erased by key, since the loop may have replaced root and left the iterator profiles stale;
    // this also removes a profile list that an overlay brought in.
    root.erase("profile");
  }
  return map(root);
}

}  // namespace mox
