// The model catalogs: codex's gathered model/list, the sorl catalog file for grok and sorl, the
// checks of a model and an effort against a list, and the "ovix.models.v1" document.
#include "hold/lanes/model_catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "hold/lanes/lane_test_support.h"
#include "temp_dir.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

// Mixes usable entries with ones the reader must skip: a number among the aliases, a string in
// place of a model, a model without an id, and a provider whose models are not an array. The id
// grok-4 stands under two providers, which the tests of provider choice rely on.
const char kCatalog[] = R"({"providers":{
  "xai":{"fetched_at":1700000000,"models":[
    {"id":"grok-4","aliases":["grok",7],"reasoning_efforts":["low","high"],"default_reasoning_effort":"low"},
    "not a model",{"aliases":["no id"]}]},
  "openai":{"fetched_at":1600000000.5,"models":[{"id":"gpt-5","reasoning_efforts":[]},{"id":"grok-4"}]},
  "empty":{"models":"none"}},"other":1})";

// Uses EXPECT because gtest's ASSERT macros only work in functions that return void. A failed
// parse therefore gives an empty list instead of reading a value that is not there.
ModelList list_of(Vendor vendor) {
  Result<ModelList> list = sorl_catalog_from_text(vendor, "/c.json", kCatalog);
  EXPECT_TRUE(list.ok()) << list.error().message;
  return list.ok() ? *list : ModelList{};
}

TEST(CodexModelList, EntriesFromEveryPage) {
  // The effort object without reasoningEffort is skipped, so "a" keeps low and high. For "b" an
  // empty array stays an empty list, and isDefault 1 is not true; for "c" a string instead of an
  // array means no list at all. The last two items have no string id and are left out.
  Result<ModelList> list = codex_model_list(Json::parse(R"({"data":[
    {"id":"a","supportedReasoningEfforts":[{"reasoningEffort":"low"},{"x":1},{"reasoningEffort":"high"}],
     "defaultReasoningEffort":"low","isDefault":true},
    {"id":"b","supportedReasoningEfforts":[],"isDefault":1},
    {"id":"c","supportedReasoningEfforts":"low"},
    {"id":7},"d"]})"));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->from, "codex app-server model/list");
  EXPECT_EQ(list->fetched_at, std::nullopt);
  EXPECT_EQ(list->models,
            (std::vector<ModelEntry>{
                {"a", {}, std::nullopt, std::vector<std::string>{"low", "high"}, "low", true},
                {"b", {}, std::nullopt, std::vector<std::string>{}, std::nullopt, false},
                {"c", {}, std::nullopt, std::nullopt, std::nullopt, false}}));
  EXPECT_EQ(codex_model_list(Json::parse(R"({"data":{}})")).error().message,
            "model/list result has no data array");
  // The data array is there, but its one entry is skipped for its numeric id, so the error differs
  // from that of a missing array.
  EXPECT_EQ(codex_model_list(Json::parse(R"({"data":[{"id":1}]})")).error().message,
            "model/list returned no models");
}

TEST(SorlCatalog, GrokReadsOnlyXaiAndSorlReadsEveryProviderInKeyOrder) {
  const ModelList grok = list_of(Vendor::Grok);
  EXPECT_EQ(grok.from, "sorl model-catalog.json providers.xai (grok's own CLI lists text only)");
  EXPECT_EQ(grok.fetched_at, 1700000000.0);
  ASSERT_EQ(grok.models.size(), 1u);
  // The numeric alias 7 is gone, and the two broken entries beside this model left no trace.
  EXPECT_EQ(grok.models[0], (ModelEntry{"grok-4", {"grok"}, "xai",
                                        std::vector<std::string>{"low", "high"}, "low", false}));

  const ModelList sorl = list_of(Vendor::Sorl);
  EXPECT_EQ(sorl.from, "sorl model-catalog.json");
  // The earliest fetch of the providers read.
  EXPECT_EQ(sorl.fetched_at, 1600000000.5);
  // Providers come in key order, not text order: gpt-5 and grok-4 from openai, then grok-4 from
  // xai. The provider "empty" adds nothing and does not fail the read.
  ASSERT_EQ(sorl.models.size(), 3u);
  EXPECT_EQ(sorl.models[0].provider, "openai");
  // An empty effort list and a missing one stay apart, because the effort check words its refusal
  // differently for each.
  EXPECT_EQ(sorl.models[0].efforts, std::vector<std::string>{});
  EXPECT_EQ(sorl.models[1].efforts, std::nullopt);
  EXPECT_EQ(sorl.models[2].provider, "xai");
}

TEST(SorlCatalog, Refusals) {
  struct {
    Vendor vendor;
    const char* text;
    // The vendor is refused before the catalog matters: the first row's text is a good catalog. An
    // array in place of the document or of its providers gets the same message, and grok is
    // refused although another provider lists a model.
    const char* message;
  } cases[] = {
      {Vendor::Codex, kCatalog, "codex does not read sorl's catalog"},
      {Vendor::Sorl, R"({"providers":[]})", "the catalog has no providers object"},
      {Vendor::Sorl, R"([1])", "the catalog has no providers object"},
      {Vendor::Sorl, R"({"providers":{"a":{"models":[]}}})", "sorl's catalog lists no models"},
      {Vendor::Grok, R"({"providers":{"a":{"models":[{"id":"m"}]}}})", "sorl's catalog lists no xai models"},
  };
  for (const auto& c : cases) {
    Result<ModelList> list = sorl_catalog_from_text(c.vendor, "/c.json", c.text);
    ASSERT_FALSE(list.ok()) << c.text;
    EXPECT_EQ(list.error().message, c.message);
  }
  const Result<ModelList> broken = sorl_catalog_from_text(Vendor::Sorl, "/c.json", "{nope");
  ASSERT_FALSE(broken.ok());
  // Only the start is compared, since the rest is the JSON parser's own wording.
  EXPECT_TRUE(broken.error().message.starts_with("sorl's catalog /c.json is not JSON: ")) << broken.error().message;
}

TEST(SorlCatalog, WhereTheFileIs) {
  TempDir dir;
  std::map<std::string, std::string> vars;
  // Holds the map by reference, so each change to vars below is seen by the next lookup.
  const EnvLookup env = [&vars](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(sorl_catalog_models(Vendor::Sorl, env).error().message, "no HOME, so no sorl catalog");
  vars["HOME"] = dir.path();
  // An empty override counts as unset, so the path still comes from HOME. The file does not exist
  // yet, which gives the read error below.
  vars["OVIX_SORL_CATALOG"] = "";
  EXPECT_EQ(sorl_catalog_path(env), dir.path() + "/.sorl/model-catalog.json");
  EXPECT_EQ(sorl_catalog_models(Vendor::Sorl, env).error().message,
            "cannot read sorl's catalog " + dir.path() +
                "/.sorl/model-catalog.json: No such file or directory (run `sorl models refresh`)");
  vars["OVIX_SORL_CATALOG"] = dir.path() + "/named.json";
  // The unnamed stream is closed at the end of this statement, so the whole catalog is on disk
  // before it is read.
  std::ofstream(vars["OVIX_SORL_CATALOG"]) << kCatalog;
  Result<ModelList> read = sorl_catalog_models(Vendor::Grok, env);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->models.size(), 1u);
}

TEST(CheckModel, MatchesByIdOrAliasWithinAProvider) {
  const ModelList sorl = list_of(Vendor::Sorl);
  // Only xai's entry carries the alias "grok", so no provider is needed. The id grok-4 is in both
  // openai and xai and is refused until one is named.
  EXPECT_EQ(check_model_in_catalog(sorl, "grok", std::nullopt)->id, "grok-4");
  EXPECT_EQ(check_model_in_catalog(sorl, "grok-4", "xai")->provider, "xai");
  EXPECT_EQ(check_model_in_catalog(sorl, "grok-4", std::nullopt).error().message,
            "grok-4 is offered by several providers (openai, xai); name one");
  // Matching is case-sensitive: "Grok" equals neither the alias nor an id.
  EXPECT_EQ(check_model_in_catalog(sorl, "Grok", std::nullopt).error().message,
            "Grok is not in sorl's list (sorl model-catalog.json)");
  EXPECT_EQ(check_model_in_catalog(sorl, "gpt-5", "xai").error().message,
            "gpt-5 is not in sorl's list for provider xai (sorl model-catalog.json)");
}

TEST(CheckEffort, NamesWhatTheModelSupports) {
  // The indexes follow the key order of the providers: 0 is gpt-5 with an empty effort list, 1 is
  // openai's grok-4 with none given, and 2 is xai's grok-4 with low and high.
  const ModelList sorl = list_of(Vendor::Sorl);
  EXPECT_EQ(test::refusal(check_effort_supported(sorl.models[2], "high")), std::nullopt);
  EXPECT_EQ(test::refusal(check_effort_supported(sorl.models[2], "max")),
            "grok-4 does not support reasoning effort max; supported: low, high");
  EXPECT_EQ(test::refusal(check_effort_supported(sorl.models[0], "low")),
            "gpt-5 does not support reasoning effort low; supported: none");
  EXPECT_EQ(test::refusal(check_effort_supported(sorl.models[1], "low")),
            "grok-4 advertises no reasoning efforts, so none can be set");
}

TEST(ModelsDocument, KeysAsTheDocumentFixesThem) {
  ModelList list = list_of(Vendor::Sorl);
  // Compares the whole object, so it also shows that a model without aliases has no aliases key,
  // while a missing default effort is still written as null.
  EXPECT_EQ(models_list_doc(list)["models"][0],
            (Json{{"id", "gpt-5"}, {"default", false}, {"provider", "openai"}, {"efforts", Json::array()},
                  {"default_effort", nullptr}}));
  EXPECT_EQ(models_list_doc(list)["models"][2]["aliases"], Json::array({"grok"}));
  // Without a fetch time the key must stay in the document with the value null.
  list.fetched_at.reset();
  const Json doc = models_list_doc(list);
  EXPECT_EQ(doc["schema"], "ovix.models.v1");
  EXPECT_EQ(doc["source"], "sorl");
  EXPECT_EQ(doc["applies"], "next_turn");
  EXPECT_EQ(doc["fetched_at"], nullptr);
  // Catches a key added to or dropped from the top level, which the single checks above could
  // miss.
  EXPECT_EQ(doc.size(), 6u);
}

}  // namespace
}  // namespace ovix::test
