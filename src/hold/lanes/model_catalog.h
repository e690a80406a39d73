// Which models a lane may be switched to, and which reasoning efforts each takes. `codex` lists
// its models over its app-server protocol (`model/list`, gathered page by page); `grok` and `sorl`
// lanes read the catalog file that the `sorl` tool keeps (`grok` only its "xai" provider);
// `claude` publishes no list. Every source becomes one ModelList, against which a requested model
// and effort are checked, and which viewers and `ovix-hold models` receive as the
// "ovix.models.v1" document, whose form other parts of the workspace read.
//
// The catalog file, `$OVIX_SORL_CATALOG` or `~/.sorl/model-catalog.json`; only these keys are
// read, everything else is ignored:
//   {"providers": {<name>: {"fetched_at": <seconds>, "models": [
//       {"id": <text>, "aliases": [<text>...], "reasoning_efforts": [<text>...],
//        "default_reasoning_effort": <text>}, ...]}, ...}}
//
// Failures are English messages, shown to the asker as they stand. Pure functions but the
// catalog reader, which reads one file each time it is asked (nothing is cached).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "hold/lanes/env_lookup.h"
#include "rude/agent_records.h"

namespace ovix {

struct ModelEntry {
  std::string id;                                  // the canonical model id
  std::vector<std::string> aliases;                // other names for it
  std::optional<std::string> provider;             // catalog file only
  std::optional<std::vector<std::string>> efforts; // none: the source says nothing of efforts
  std::optional<std::string> default_effort;
  bool is_default = false;

  bool operator==(const ModelEntry&) const = default;
};

struct ModelList {
  Vendor vendor = Vendor::Codex;
  std::string from;                 // where the list came from
  std::optional<double> fetched_at; // seconds since the epoch
  std::vector<ModelEntry> models;   // in source order

  bool operator==(const ModelList&) const = default;
};

// The schema tag of the document.
inline constexpr std::string_view kModelsSchema = "ovix.models.v1";

// `codex`'s gathered model/list results, given as {"data": [every model object]}. Refused with
// "model/list result has no data array" or "model/list returned no models".
Result<ModelList> codex_model_list(const nlohmann::json& response);

// The catalog file's path: OVIX_SORL_CATALOG when set and not empty, else
// $HOME/.sorl/model-catalog.json; nothing without HOME.
std::optional<std::string> sorl_catalog_path(const EnvLookup& env);

// Reads the catalog for `grok` (its "xai" provider) or `sorl` (every provider, in key order).
Result<ModelList> sorl_catalog_models(Vendor vendor, const EnvLookup& env);

// The same from the file's text, read from `path` (named in the messages).
Result<ModelList> sorl_catalog_from_text(Vendor vendor, const std::string& path,
                                         std::string_view text);

// The entries whose id or one of whose aliases is `name` (exactly), of `provider` when one is
// given, in list order.
std::vector<const ModelEntry*> find_model_matches(const ModelList& list, std::string_view name,
                                                  const std::optional<std::string>& provider);

// The one entry `name` names. Refused when none does ("<name> is not in <vendor>'s list ...") or
// when several providers offer it and none was named.
Result<ModelEntry> check_model_in_catalog(const ModelList& list, std::string_view name,
                                          const std::optional<std::string>& provider);

// Whether `entry` supports `effort`; refused with why not, naming what it supports.
Result<void> check_effort_supported(const ModelEntry& entry, std::string_view effort);

// Whether `value` can be the name of a model, provider or effort: refused when it begins with
// "-", as no name does, and a holder that kept it would hand `recover` an argument list in which
// it reads as another flag. The refusal says "<what> <value>: expected a name, not a value that
// begins with "-"", `what` being how the asker named it ("model", "--model").
Result<void> check_not_flag_like(std::string_view what, std::string_view value);

// The "ovix.models.v1" document of a list (keys in ascending byte order when written).
nlohmann::json models_list_doc(const ModelList& list);

}  // namespace ovix
