// MoxConfig: the workspace's settings, read from the text of `mox.toml` into one complete record
// in which every setting has a default and the file sets any subset of them.
//
// Reading is `resolve(text, env)`: the text is parsed by the system's TOML reader, every
// `[[profile]]` table whose `match` selects this machine (`matches`) is merged over the root in
// file order (`merged`, later profiles winning), and the known keys are read in a fixed order by
// `map`. The first bad value stops the reading: the caller gets either a complete record or one
// ConfigError, never a partial record, and keeps whatever record it had before. A syntax error
// carries the line of the file; every error of a setting has line 0 and names its key.
//
// Unknown sections, unknown keys and unknown profile match keys are never errors, and a known
// section whose value is not a table is ignored, so a file written for a later version still
// reads. Because the reader takes only undotted table headers, nested sections inside a profile
// are inline tables: `[[profile]]` then `match = { display_count = 2 }`, `gaps = { inner = 4 }`.
//
// Finding, reading and watching the file is the caller's. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/toml.h"
#include "core/comms/mail_provider.h"
#include "core/desk/motion_level.h"
#include "core/desk/ring.h"

namespace mox {

// The facts about this machine that profiles are matched against; the caller fills them in.
struct ConfigEnv {
  std::string localHostName;
  std::string model;  // the hardware model identifier
  int64_t displayCount = 0;
  std::vector<std::string> displays;  // names of the attached displays

  bool operator==(const ConfigEnv&) const = default;
};

// The web panels that a record without `[[panel]]` shows. They belong to the build: the agent
// vendor's web application and the messages web application.
inline constexpr std::string_view kDefaultAgentPanelURL = "https://claude.ai/";
inline constexpr std::string_view kDefaultMessagesPanelURL = "https://messages.google.com/web/";

struct MoxConfig {
  // A web panel shown in the workspace.
  struct Panel {
    std::string name;
    std::string url;
    bool operator==(const Panel&) const = default;
  };

  // What a window rule does to a matching window.
  struct RuleAction {
    enum class Kind { workspace, exempt, float_, centre, tall, firstMaster, focus, ambient };
    Kind kind = Kind::exempt;
    int64_t workspace = 0;  // 1...9 for `workspace`, 0 otherwise

    static RuleAction onWorkspace(int64_t n) { return RuleAction{Kind::workspace, n}; }
    static RuleAction of(Kind kind) { return RuleAction{kind, 0}; }

    // An action word of a rule: lower-cased, trimmed of white space, then "exempt", "float",
    // "centre"/"center", "tall", "first-master"/"first_master"/"firstmaster", "focus",
    // "ambient", or "workspace" and a decimal 1...9 (a "+" allowed) separated by spaces.
    // Nothing for any other text.
    static std::optional<RuleAction> parse(std::string_view text);

    bool operator==(const RuleAction&) const = default;
  };

  // A window rule; one read from the file has a bundle, a title or both.
  struct Rule {
    std::optional<std::string> bundle;  // an application bundle identifier
    std::optional<std::string> title;   // a window title
    RuleAction action;
    bool operator==(const Rule&) const = default;
  };

  // The fields with their defaults, in declared order; the comment names the setting.
  std::string themeName = "Coral";                  // theme
  double gapsInner = 9.0;                           // gaps.inner
  double gapsOuter = 18.0;                          // gaps.outer
  double sideRailWidth = 150.0;                     // chrome.side_rail_width
  double barHeight = 36.0;                          // chrome.bar_height
  bool tvOn = false;                                // tv.on
  int64_t tvVolume = 6;                             // tv.volume
  std::vector<std::string> videos;                  // tv.videos
  std::string wallpaperDir = "~/Pictures/Mox";      // wallpaper.dir
  std::optional<double> wallpaperCycleSeconds;      // wallpaper.cycle
  std::optional<int64_t> maxCentreColumns;          // layout.max_centre_columns
  double minColumnWidth = 900.0;                    // layout.min_column_width
  bool minColumnWidthClamped = false;               // layout.min_column_width
  std::optional<std::string> layoutShape;           // layout.shape
  std::vector<std::string> aiDisabled;              // ai.disabled
  bool aiClaudeLive = false;                        // ai.claude_live
  double aiCap5h = 0.0;                             // ai.cap_5h
  double aiCapWeek = 0.0;                           // ai.cap_week
  std::string weatherZip;                           // weather.zip
  std::string weatherUnits = "f";                   // weather.units
  std::vector<std::string> exempt;                  // exempt.apps
  std::set<std::string> widgetsOff;                 // widgets.off
  bool audioSpectrum = false;                       // audio.spectrum
  std::optional<std::string> termFont;              // term.font
  bool plain = false;                               // chrome.plain
  bool cassette = false;                            // chrome.cassette
  std::optional<std::string> messagesProvider;      // messages.provider
  std::optional<std::string> mailProvider;          // mail.provider
  std::vector<MailCards::Lane> mailLanes{MailCards::allLanes.begin(),
                                         MailCards::allLanes.end()};  // mail.lanes
  double termFontSize = 12.0;                       // term.font_size
  MotionLevel motion = MotionLevel::medium;         // perf.motion
  std::vector<Panel> panels{{"CLAUDE", std::string(kDefaultAgentPanelURL)},
                            {"MESSAGES\u00B7G", std::string(kDefaultMessagesPanelURL)}};  // [[panel]]
  std::vector<Rule> rules;                          // [[rule]]
  std::map<std::string, std::string> bindings;      // [bindings]
  std::optional<std::vector<std::string>> ringOrder;              // ring.order
  std::map<std::string, std::vector<std::string>> ringSlices;     // other keys of [ring]
  std::vector<Ring::HoldKey> ringHold{Ring::HoldKey::rightOption,
                                      Ring::HoldKey::ctrlFn};      // ring.hold

  // The narrowest column width in force; a smaller `layout.min_column_width` is raised to it.
  static constexpr double columnFloor = 500.0;
  // The lowest tile height.
  static constexpr double tileHeightFloor = 250.0;
  // The top-bar widgets that `widgets.off` may name, in this order.
  static constexpr std::array<std::string_view, 10> widgetKeys{
      "cpu", "mem", "wf", "ssd", "temp", "ai", "vesk", "weather", "date", "time"};

  // Whether a profile's `match` value selects this machine: false when absent, not a table or
  // an empty table; otherwise each of `local_host_name` (case ignored), `model` (exact, or a
  // prefix before a final "*"), `display_count` (an integer) and `displays` (all among the
  // machine's) that the table holds must hold. Other keys are ignored.
  static bool matches(const TOMLValue* match, const ConfigEnv& env);

  // `overlay` deep-merged over `base`: tables present in both are merged key by key, overlay
  // winning; every other value of the overlay (arrays included) replaces the base's whole.
  static TOMLTable merged(const TOMLTable& base, const TOMLTable& overlay);

  using Result = std::variant<MoxConfig, ConfigError>;

  // The whole reading: parse, apply the matching profiles, map.
  static Result resolve(std::string_view text, const ConfigEnv& env);

  // The settings of a parsed root (profiles already applied) over the defaults.
  static Result map(const TOMLTable& root);

  bool operator==(const MoxConfig&) const = default;
};

}  // namespace mox
