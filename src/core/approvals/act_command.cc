/*
 * Turns the words of the command line into one of two verbs and returns the exit status. Listing
 * is done here from a single reading of the allowlist, while approving only has its flags
 * collected here and is then handed to approve(). Both verbs share emit(), so their JSON documents
 * are written in the same canonical form.
 */
#include "core/approvals/act_command.h"

#include "base/log_escape.h"
#include "core/approvals/act_approve.h"
#include "core/approvals/presence_proof.h"

namespace mox::ActCommand {

namespace {

// The value after the first argument "--<name>"; nothing when there is none or it is the last.
std::optional<std::string> flag(const std::vector<std::string>& args, std::string_view name) {
  const std::string wanted = "--" + std::string(name);
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The first occurrence decides: "--name a --name b" gives "a", and a flag standing last gives
    // nothing.
    if (args[i] != wanted) continue;
    if (i + 1 >= args.size()) return std::nullopt;
    return args[i + 1];
  }
  return std::nullopt;
}

std::int32_t list(bool json, const World& world) {
  const ActionAllowlist::Read read = world.allowlist();
  if (json) {
    nlohmann::json actions = nlohmann::json::array();
    for (const ActionEntry& entry : read.entries) {
      const std::optional<std::string> summary = entry.summary();
      // An entry without a summary stays in the list with null, so a reader can see that it
      // exists; approve() refuses such an entry.
      actions.push_back({{"project", entry.project},
                         {"name", entry.name},
                         {"run", entry.run},
                         {"summary", summary ? nlohmann::json(*summary) : nlohmann::json()},
                         {"sha256", entry.sha256()}});
    }
    emit({{"schema", "mox.act.list/1"}, {"problems", read.problems}, {"actions", actions}},
         world.say);
    return 0;
  }
  for (const ActionEntry& entry : read.entries) {
    const std::optional<std::string> summary = entry.summary();
    // The parts are joined first and escaped together, so no piece of the line can skip the
    // escaping.
    world.say(ovix::escape_controls(entry.project + "/" + entry.name + "  [" +
                                    entry.sha256().substr(0, 8) + "]  " +
                                    summary.value_or("(can't be approved: summary)")));
  }
  // A file that could not be read also arrives as an empty list with no problems, so it gets this
  // same message. When every table was rejected, the problem lines follow it.
  if (read.entries.empty()) {
    world.say("no actions in " + ovix::escape_controls(ActionAllowlist::defaultPath(world.home)));
  }
  for (const std::string& problem : read.problems) {
    world.say("problem: " + ovix::escape_controls(problem));
  }
  return 0;
}

}  // namespace

std::int32_t main(const std::vector<std::string>& args, const World& world) {
  bool json = false;
  // Looks at every argument, so --json works in any position, even before the other flags.
  for (const std::string& arg : args) json = json || arg == "--json";
  if (args.empty() || (args.front() != "list" && args.front() != "approve")) {
    world.say(std::string(kUsage));
    return 2;
  }
  if (args.front() == "list") return list(json, world);
  const auto request = flag(args, "request");
  const auto channel = flag(args, "channel");
  const auto project = flag(args, "project");
  const auto name = flag(args, "name");
  // Tests presence only: an empty value counts as given and goes on to approve().
  if (!request || !channel || !project || !name) {
    world.say(std::string(kApproveUsage));
    return 2;
  }
  // Covers both a missing --proposer and one that stands last without a value.
  const std::string proposer = flag(args, "proposer").value_or(std::string(kDefaultProposer));
  return approve(*request, *channel, *project, *name, proposer, json, world);
}

void emit(const nlohmann::json& value, const std::function<void(const std::string&)>& say) {
  const std::string line = PresenceProof::canonicalJson(value);
  if (!line.empty()) say(line);
}

}  // namespace mox::ActCommand
