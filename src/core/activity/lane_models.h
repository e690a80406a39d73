// The models a lane can switch to, read from the holder's "ovix.models.v1" document (the answer
// of `ovix-hold models`): the list or the reason there is none, the list grouped by provider for
// a picker, and the model a lane's current model setting names. The caller obtains the bytes.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mox::LaneModels {

struct Model {
  std::string id;                           // never empty
  std::optional<std::string> provider;      // never empty when present
  bool isDefault = false;                   // the lane's default model
  std::optional<std::string> defaultEffort;  // never empty when present
  std::optional<std::vector<std::string>> efforts;
  bool operator==(const Model&) const = default;
};

struct List {
  std::string source;   // the agent tool whose models these are; empty when not named
  std::string applies;  // when a change takes effect ("next_turn", "next_message"); never empty
  std::string from;     // where the holder took the list from; empty when not named
  std::vector<Model> models;  // in document order
  bool operator==(const List&) const = default;
};

struct Unavailable {
  std::string reason;
  bool operator==(const Unavailable&) const = default;
};

using Read = std::variant<List, Unavailable>;

// The document's list, or why the holder has none; nothing when the bytes are not a model list
// (not a JSON object, another schema, `models` not an array). Bad entries are dropped one by one.
std::optional<Read> parse(std::string_view bytes);

// The models by provider (the list's source for a model without one), groups in the order
// their names first appear, models in list order.
std::vector<std::pair<std::string, std::vector<Model>>> groups(const List& list);

// The model a setting names: by id, else by "<provider>/<id>", else (with a source) a model
// without a provider by "<source>/<id>"; nothing for an absent or empty name.
std::optional<Model> find(const List& list, const std::optional<std::string>& model);

}  // namespace mox::LaneModels
