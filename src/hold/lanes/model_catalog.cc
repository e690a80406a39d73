/*
 * Turns two JSON shapes, a codex reply and sorl's catalog text, into a ModelList, skipping a model
 * that has no text id rather than refusing the whole source. From such a list
 * check_model_in_catalog picks one entry, searching through find_model_matches, and
 * check_effort_supported then tests an effort against that entry; models_list_doc renders the same
 * list. An absent efforts list and an empty one mean different things, and the readers, the check
 * and the document all keep them apart. A JSON parse exception is caught and comes back as an
 * Error.
 */
#include "hold/lanes/model_catalog.h"

#include <cerrno>
#include <cmath>

#include "base/files.h"
#include "base/paths.h"
#include "hold/lanes/adapter_toolkit.h"

namespace ovix {

using Json = nlohmann::json;

namespace {

// Elements that are not text are dropped, and anything but an array gives an empty list, so a
// caller that must tell "absent" from "empty" has to test for the array itself.
std::vector<std::string> texts_in(const Json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const Json& element : array) {
    if (const std::string* text = text_if(element)) out.push_back(*text);
  }
  return out;
}

std::string joined(const std::vector<std::string>& words, std::string_view between) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += between;
    out += word;
  }
  return out;
}

Json texts_json(const std::vector<std::string>& texts) {
  // Starting from an explicit array makes an empty list come out as []; a default Json would stay
  // null.
  Json out = Json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

}  // namespace

Result<ModelList> codex_model_list(const Json& response) {
  const Json& data = field(response, "data");
  if (!data.is_array()) return Error{"model/list result has no data array"};
  ModelList list;
  list.vendor = Vendor::Codex;
  list.from = "codex app-server model/list";
  for (const Json& model : data) {
    const std::string* id = text_if(field(model, "id"));
    if (!model.is_object() || !id) continue;
    ModelEntry entry;
    entry.id = *id;
    const Json& efforts = field(model, "supportedReasoningEfforts");
    if (efforts.is_array()) {
      // The list is created before any word is read, so an array with no usable element leaves
      // efforts present but empty: the model is known to take none. Without an array efforts stays
      // unset, meaning nothing is known.
      entry.efforts.emplace();
      for (const Json& effort : efforts) {
        if (const std::string* word = text_if(field(effort, "reasoningEffort"))) {
          entry.efforts->push_back(*word);
        }
      }
    }
    if (const std::string* effort = text_if(field(model, "defaultReasoningEffort"))) {
      entry.default_effort = *effort;
    }
    entry.is_default = flag_of(field(model, "isDefault"));
    list.models.push_back(std::move(entry));
  }
  // This also catches a non-empty data array in which every model was skipped.
  if (list.models.empty()) return Error{"model/list returned no models"};
  return list;
}

std::optional<std::string> sorl_catalog_path(const EnvLookup& env) {
  if (std::optional<std::string> named = env_text(env, "OVIX_SORL_CATALOG")) return named;
  const std::optional<std::string> home = env("HOME");
  if (!home) return std::nullopt;
  return paths::join(*home, ".sorl/model-catalog.json");
}

Result<ModelList> sorl_catalog_models(Vendor vendor, const EnvLookup& env) {
  const std::optional<std::string> path = sorl_catalog_path(env);
  if (!path) return Error{"no HOME, so no sorl catalog"};
  const std::optional<std::string> text = files::read_all(*path);
  if (!text) {
    return Error{"cannot read sorl's catalog " + *path + ": " + files::error_text(errno) +
                 " (run `sorl models refresh`)"};
  }
  return sorl_catalog_from_text(vendor, *path, *text);
}

Result<ModelList> sorl_catalog_from_text(Vendor vendor, const std::string& path,
                                         std::string_view text) {
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::exception& e) {
    return Error{"sorl's catalog " + path + " is not JSON: " + e.what()};
  }
  // The vendor is tested after parsing, so text that is not JSON is reported first, even for a
  // vendor that has no use for the catalog.
  if (vendor != Vendor::Grok && vendor != Vendor::Sorl) {
    return Error{std::string(word(vendor)) + " does not read sorl's catalog"};
  }
  const Json& providers = field(root, "providers");
  if (!providers.is_object()) return Error{"the catalog has no providers object"};

  ModelList list;
  list.vendor = vendor;
  list.from = vendor == Vendor::Grok
                  ? "sorl model-catalog.json providers.xai (grok's own CLI lists text only)"
                  : "sorl model-catalog.json";
  // nlohmann keeps an object's keys in byte order: the providers are read in key order.
  for (const auto& [name, provider] : providers.items()) {
    // For grok the other providers are passed over before their fetched_at is looked at, so the
    // list's time is that of xai alone.
    if (vendor == Vendor::Grok && name != "xai") continue;
    if (const std::optional<double> fetched = amount_of(field(provider, "fetched_at"))) {
      // The oldest time wins, so the list never looks fresher than its stalest provider: times 200
      // and 150 give 150. A provider counts here even when its models turn out not to be an array.
      if (!list.fetched_at || *fetched < *list.fetched_at) list.fetched_at = *fetched;
    }
    const Json& models = field(provider, "models");
    if (!models.is_array()) continue;
    for (const Json& model : models) {
      const std::string* id = text_if(field(model, "id"));
      if (!model.is_object() || !id) continue;
      ModelEntry entry;
      entry.id = *id;
      entry.provider = name;
      entry.aliases = texts_in(field(model, "aliases"));
      const Json& efforts = field(model, "reasoning_efforts");
      // texts_in would turn a missing array into an empty list, so efforts is assigned only when
      // the array is there.
      if (efforts.is_array()) entry.efforts = texts_in(efforts);
      if (const std::string* effort = text_if(field(model, "default_reasoning_effort"))) {
        entry.default_effort = *effort;
      }
      list.models.push_back(std::move(entry));
    }
  }
  if (list.models.empty()) {
    return Error{vendor == Vendor::Grok ? "sorl's catalog lists no xai models"
                                        : "sorl's catalog lists no models"};
  }
  return list;
}

// The pointers refer into list.models, so they hold only while the list lives and its vector is
// unchanged. An entry is added once even if both its id and an alias equal the name.
std::vector<const ModelEntry*> find_model_matches(const ModelList& list, std::string_view name,
                                                  const std::optional<std::string>& provider) {
  std::vector<const ModelEntry*> out;
  for (const ModelEntry& entry : list.models) {
    // An entry without a provider, as codex_model_list makes them, does not match once a provider
    // is named.
    if (provider && entry.provider != provider) continue;
    bool named = entry.id == name;
    for (const std::string& alias : entry.aliases) named = named || alias == name;
    if (named) out.push_back(&entry);
  }
  return out;
}

Result<ModelEntry> check_model_in_catalog(const ModelList& list, std::string_view name,
                                          const std::optional<std::string>& provider) {
  const std::vector<const ModelEntry*> matches = find_model_matches(list, name, provider);
  const std::string vendor(word(list.vendor));
  if (matches.empty()) {
    std::string message = std::string(name) + " is not in " + vendor + "'s list";
    if (provider) message += " for provider " + *provider;
    return Error{message + " (" + list.from + ")"};
  }
  // The entry is copied out, so the result does not depend on the list staying alive.
  if (matches.size() == 1) return *matches.front();
  std::vector<std::string> providers;
  for (const ModelEntry* entry : matches) {
    if (entry->provider) providers.push_back(*entry->provider);
  }
  return Error{std::string(name) + " is offered by several providers (" + joined(providers, ", ") +
               "); name one"};
}

Result<void> check_effort_supported(const ModelEntry& entry, std::string_view effort) {
  // Unset and empty lists are both refused but worded differently: an unset one says that no
  // efforts are advertised, an empty one says "supported: none".
  if (!entry.efforts) {
    return Error{entry.id + " advertises no reasoning efforts, so none can be set"};
  }
  for (const std::string& supported : *entry.efforts) {
    if (supported == effort) return {};
  }
  const std::string list = entry.efforts->empty() ? "none" : joined(*entry.efforts, ", ");
  return Error{entry.id + " does not support reasoning effort " + std::string(effort) +
               "; supported: " + list};
}

Result<void> check_not_flag_like(std::string_view what, std::string_view value) {
  // Only the first character counts: "-" alone is refused, while an empty value passes.
  if (!value.starts_with('-')) return {};
  return Error{std::string(what) + " " + std::string(value) +
               ": expected a name, not a value that begins with \"-\""};
}

Json models_list_doc(const ModelList& list) {
  Json models = Json::array();
  for (const ModelEntry& entry : list.models) {
    // nlohmann reads a braced list as an object only when every element is a pair that starts with
    // a string, so an added element must keep that form.
    Json model = {{"id", entry.id}, {"default", entry.is_default}};
    if (entry.provider) model["provider"] = *entry.provider;
    if (!entry.aliases.empty()) model["aliases"] = texts_json(entry.aliases);
    // null tells the reader that the source says nothing of efforts, [] that it lists none.
    model["efforts"] = entry.efforts ? texts_json(*entry.efforts) : Json(nullptr);
    model["default_effort"] = entry.default_effort ? Json(*entry.default_effort) : Json(nullptr);
    models.push_back(std::move(model));
  }
  // JSON has no number for NaN or infinity, so such a time is written as null, like a missing one.
  const bool finite = list.fetched_at && std::isfinite(*list.fetched_at);
  return {{"schema", kModelsSchema},
          {"source", word(list.vendor)},
          {"applies", list.vendor == Vendor::Claude ? "next_message" : "next_turn"},
          {"from", list.from},
          {"fetched_at", finite ? Json(*list.fetched_at) : Json(nullptr)},
          {"models", std::move(models)}};
}

}  // namespace ovix
