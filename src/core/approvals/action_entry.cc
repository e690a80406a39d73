/*
 * Derives the two forms of an action that an approval is bound to: the hashed canonical bytes and
 * one readable line. The digest depends on canonical() alone, while summary() passes each argument
 * through shown() and the joined line through isSummary(). ApprovalRecord applies that last test
 * too, so both sides accept the same texts.
 */
#include "core/approvals/action_entry.h"

#include <nlohmann/json.hpp>

#include "core/approvals/presence_proof.h"

namespace mox {

namespace {

constexpr std::string_view kPlain =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:=,+@%";

}  // namespace

std::string ActionEntry::canonical() const {
  nlohmann::json object = nlohmann::json::object();
  object["name"] = name;
  object["project"] = project;
  object["run"] = run;
  return PresenceProof::canonicalJson(object);
}

std::string ActionEntry::sha256() const { return PresenceProof::sha256Hex(canonical()); }

std::optional<std::string> ActionEntry::summary() const {
  if (canonical().empty()) return std::nullopt;
  std::string text = project + "/" + name + ": ";
  for (std::size_t i = 0; i < run.size(); ++i) {
    const std::optional<std::string> one = shown(run[i]);
    if (!one) return std::nullopt;
    if (i > 0) text += ' ';
    text += *one;
  }
  // An empty run leaves the text ending in ": ", which this check refuses for its trailing space.
  if (!isSummary(text)) return std::nullopt;
  return text;
}

std::optional<std::string> ActionEntry::shown(std::string_view argument) {
  if (argument.empty() || argument.front() == ' ' || argument.back() == ' ' ||
      argument.find("  ") != std::string_view::npos ||
      argument.find('\'') != std::string_view::npos) {
    return std::nullopt;
  }
  if (argument.find_first_not_of(kPlain) == std::string_view::npos) return std::string(argument);
  // Quotes keep argument boundaries visible: {"echo", "a b"} shows as echo 'a b', {"echo", "a",
  // "b"} as echo a b.
  return "'" + std::string(argument) + "'";
}

bool ActionEntry::isSummary(std::string_view text) {
  if (text.empty() || text.size() > 150) return false;
  if (text.front() == ' ' || text.back() == ' ' || text.find("  ") != std::string_view::npos) {
    return false;
  }
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace mox
