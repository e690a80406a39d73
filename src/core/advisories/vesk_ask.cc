#include "core/advisories/vesk_ask.h"

#include "base/json_writer.h"
#include "base/utf8.h"

namespace mox::Vesk {
namespace {

// The seed is read by an agent, so "/" stays as it is.
constexpr ovix::json::Style kSeedStyle{false, false};

// Texts that came from a caller may hold bytes that are not UTF-8, which the writer refuses;
// they are carried with the replacement character instead of losing the seed.
void repair(Json& value) {
  if (value.is_string()) {
    auto& s = value.get_ref<std::string&>();
    if (!ovix::utf8::is_valid(s)) s = ovix::utf8::lossy(s);
  } else if (value.is_structured()) {
    for (Json& child : value) repair(child);
  }
}

std::string first_command(const Row& row) {
  if (row.steps.size() >= 2) return "`vesk fix <id> --json` for each id in `steps`";
  const std::string id = row.steps.size() == 1 ? row.steps.front().id : row.id.value_or("<id>");
  return "`vesk fix " + id + " --json`";
}

}  // namespace

Json askSeedObject(const Row& row, const std::optional<std::string>& veskVersion,
                   const std::string& machine, std::optional<std::int64_t> takenAt) {
  const bool posture = row.state == "FINDINGS";
  Json vesk = Json::object();
  if (row.id) vesk["id"] = *row.id;
  vesk["state"] = row.state;
  vesk["title"] = row.title;
  if (row.detail) vesk["detail"] = *row.detail;
  vesk["steps"] = Json::array();
  for (const Step& s : row.steps) vesk["steps"].push_back(s.json());
  vesk["command"] = posture ? "vesk posture --last --json" : "vesk watch --json";
  if (takenAt) vesk["taken_at"] = *takenAt;
  if (veskVersion) vesk["vesk_version"] = *veskVersion;
  vesk["machine"] = machine;
  Json seed = Json::object();
  seed["schema"] = std::string(askSchema);
  seed["vesk"] = std::move(vesk);
  seed["view"] = posture ? "posture" : "advisories";
  seed["words"] = "";
  return seed;
}

std::string askSeed(const Row& row, const std::optional<std::string>& veskVersion,
                    const std::string& machine, std::optional<std::int64_t> takenAt) {
  Json seed = askSeedObject(row, veskVersion, machine, takenAt);
  repair(seed);
  const std::string json = ovix::json::write_pretty(seed, kSeedStyle).value_or("{}");
  std::string text =
      "I pressed ASK on this VESK row in Mox. Help me close it: say what it means on this Mac and "
      "what to do first, then wait for me.\n"
      "Read vesk's own answer rather than trusting this copy: start with ";
  text += first_command(row);
  text +=
      ".\n"
      "A row closes when the machine changes and vesk measures it, so finish with `vesk fix <id> "
      "--verify --json` and tell me what it says. Anything that changes this Mac asks me first, "
      "and sudo commands are mine to type. Run one read command at a time, because only plain "
      "reads go through without asking. Never run `vesk advisories dispatch`, or anything with "
      "`--push`.\n\n";
  text += json;
  // The first command names an id that came from the caller.
  return ovix::utf8::is_valid(text) ? text : ovix::utf8::lossy(text);
}

}  // namespace mox::Vesk
