/*
 * Checks the text that askSeed makes from one board row: fixed opening words, a first command,
 * fixed rules, then a JSON seed that ends the text. The tests build a Row in code, pass it with
 * the version, machine and time, and let parts() cut the result at the fixed wording, so the
 * command and the parsed seed can be compared apart. Key order and slashes are lost by parsing, so
 * those are checked on the raw text.
 */
#include "core/advisories/vesk_ask.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json_strict.h"

namespace mox {
namespace {

using Vesk::Row;
using Vesk::Step;

const std::string kPrompt =
    "I pressed ASK on this VESK row in Mox. Help me close it: say what it means on this Mac and "
    "what to do first, then wait for me.\n"
    "Read vesk's own answer rather than trusting this copy: start with ";
// Must match askSeed's wording byte for byte. It starts with the full stop that follows the
// command, so whatever lies between kPrompt and this text is the command alone.
const std::string kRules =
    ".\nA row closes when the machine changes and vesk measures it, so finish with `vesk fix "
    "<id> --verify --json` and tell me what it says. Anything that changes this Mac asks me "
    "first, and sudo commands are mine to type. Run one read command at a time, because only "
    "plain reads go through without asking. Never run `vesk advisories dispatch`, or anything "
    "with `--push`.\n\n";

// The prompt split into its first command and its seed, after checking the fixed text.
std::pair<std::string, nlohmann::json> parts(const std::string& text) {
  EXPECT_TRUE(text.starts_with(kPrompt)) << text;
  const std::size_t rules = text.find(kRules);
  EXPECT_NE(rules, std::string::npos) << text;
  // The checks above only record a failure and go on, so this return is needed: adding a length to
  // npos would wrap round and cut the text at a meaningless place.
  if (!text.starts_with(kPrompt) || rules == std::string::npos) return {};
  const std::string seed = text.substr(rules + kRules.size());
  auto json = ovix::json::parse_strict(seed);
  EXPECT_TRUE(json.has_value()) << seed;
  return {text.substr(kPrompt.size(), rules - kPrompt.size()), json.value_or(nullptr)};
}

Step step(std::string id) {
  Step s;
  s.id = std::move(id);
  return s;
}

TEST(VeskAsk, FindingsRowSeed) {
  Row row;
  row.state = "FINDINGS";
  row.title = "firewall";
  row.detail = "the firewall is off";
  row.id = "posture.firewall.enable";
  row.severity = "HIGH";
  row.basis = "1 setting";
  row.note = "coverage";
  Step s = step("posture.firewall.enable");
  s.how = "System Settings / Network";
  s.kind = Vesk::HowKind::settings;
  // Only the reason is set, so the seed's "declined" object must hold that one key.
  s.declined = Vesk::Declined{std::nullopt, "r", std::nullopt};
  row.steps = {s};
  const std::string text = Vesk::askSeed(row, "0.9.4", "studio", 1765000100);
  const auto [command, seed] = parts(text);
  EXPECT_EQ(command, "`vesk fix posture.firewall.enable --json`");
  // Severity, basis and note are set on the row but have no place here, so the equality below also
  // proves that the seed leaves them out.
  const nlohmann::json want = {
      {"schema", "mox.vesk-ask/1"},
      {"view", "posture"},
      {"words", ""},
      {"vesk",
       {{"id", "posture.firewall.enable"},
        {"state", "FINDINGS"},
        {"title", "firewall"},
        {"detail", "the firewall is off"},
        {"command", "vesk posture --last --json"},
        {"taken_at", 1765000100},
        {"vesk_version", "0.9.4"},
        {"machine", "studio"},
        {"steps",
         {{{"id", "posture.firewall.enable"},
           {"how", "System Settings / Network"},
           {"kind", "settings"},
           {"cves", nlohmann::json::array()},
           {"declined", {{"reason", "r"}}}}}}}}};
  EXPECT_EQ(seed, want);
  // Pretty-printed with sorted keys at every level and "/" left as it is.
  EXPECT_NE(text.find("\"mox.vesk-ask/1\""), std::string::npos);
  EXPECT_NE(text.find("System Settings / Network"), std::string::npos);
  EXPECT_EQ(text.find("\\/"), std::string::npos);
  EXPECT_LT(text.find("\"schema\""), text.find("\"vesk\""));
  EXPECT_LT(text.find("\"command\""), text.find("\"detail\""));
  EXPECT_LT(text.find("\"cves\""), text.find("\"declined\""));
  EXPECT_NE(text.find("{\n  \"schema\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("}"));
}

TEST(VeskAsk, OtherRowsAndLeftOutKeys) {
  // The view is picked by the exact state text: lower-case "findings" gets the advisories view,
  // just as "TO DO" does.
  for (const char* state : {"TO DO", "DECLINED", "RESTART", "NOT DETERMINED", "findings"}) {
    Row row;
    row.state = state;
    row.title = "t";
    const auto [command, seed] = parts(Vesk::askSeed(row, std::nullopt, "m", std::nullopt));
    EXPECT_EQ(command, "`vesk fix <id> --json`");
    EXPECT_EQ(seed["view"], "advisories") << state;
    EXPECT_EQ(seed["vesk"]["command"], "vesk watch --json") << state;
    // Absent values lose their key instead of being written as null, while "steps" stays as an
    // empty array.
    for (const char* key : {"id", "detail", "vesk_version", "taken_at"}) {
      EXPECT_FALSE(seed["vesk"].contains(key)) << key;
    }
    EXPECT_EQ(seed["vesk"]["steps"], nlohmann::json::array());
  }
}

// With no steps the row's own id is named, a single step's id takes its place, and from two steps
// on the command keeps a placeholder that points at `steps`.
TEST(VeskAsk, FirstCommand) {
  Row row;
  row.state = "TO DO";
  row.title = "git";
  row.id = "brew:git";
  EXPECT_EQ(parts(Vesk::askSeed(row, {}, "m", {})).first, "`vesk fix brew:git --json`");
  row.steps = {step("other")};
  EXPECT_EQ(parts(Vesk::askSeed(row, {}, "m", {})).first, "`vesk fix other --json`");
  row.steps.push_back(step("more"));
  EXPECT_EQ(parts(Vesk::askSeed(row, {}, "m", {})).first,
            "`vesk fix <id> --json` for each id in `steps`");
}

TEST(VeskAsk, TextThatIsNotUtf8IsRepaired) {
  Row row;
  row.state = "TO DO";
  row.title = "bad \xFF byte";
  row.id = "id\xC3";
  // The machine name ends after two bytes of a three-byte character, and that cut sequence becomes
  // one replacement mark, not two. The id is repaired in the command as well as in the JSON.
  const std::string text = Vesk::askSeed(row, std::nullopt, "mac\xE2\x82", std::nullopt);
  const auto [command, seed] = parts(text);
  EXPECT_EQ(command, "`vesk fix id\uFFFD --json`");
  EXPECT_EQ(seed["vesk"]["title"], "bad \uFFFD byte");
  EXPECT_EQ(seed["vesk"]["machine"], "mac\uFFFD");
}

}  // namespace
}  // namespace mox
