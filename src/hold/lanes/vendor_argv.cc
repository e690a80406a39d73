/*
 * Builds a command line in a fixed order: the tool's own words, then resume flags, the user's
 * arguments, and for a per-turn lane its options and prompt. The program name is swapped in at
 * element 0 once the fixed words stand. filtered_vendor_args first removes the user's flags that a
 * lane option overrides, so the two do not compete. The lane is only read, and the result is a
 * fresh vector.
 */
#include "hold/lanes/vendor_argv.h"

#include <algorithm>
#include <cctype>

#include "base/paths.h"
#include "base/utf8.h"
#include "hold/lanes/claude_mcp.h"

namespace ovix {

std::string vendor_bin_variable(Vendor vendor) {
  std::string name(word(vendor));
  // The unsigned char parameter matters: std::toupper is undefined for a negative char.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return "OVIX_" + name + "_BIN";
}

namespace {

// A flag of the user's arguments that a lane option replaces, and which option does.
struct ReplacedFlag {
  std::string_view flag;
  bool by_model;  // else by the effort
};

constexpr ReplacedFlag kGrokReplaced[] = {
    {"-m", true}, {"--model", true}, {"--reasoning-effort", false}, {"--effort", false}};
// A lane model displaces the user's --provider and --tier as well as --model, since all three are
// tied to by_model.
constexpr ReplacedFlag kSorlReplaced[] = {
    {"--model", true}, {"--provider", true}, {"--tier", true}, {"--effort", false}};

// How a per-turn tool takes the lane's options and a prompt.
struct OptionFlags {
  std::string_view model;
  std::string_view effort;
};

OptionFlags option_flags(Vendor vendor) {
  if (vendor == Vendor::Grok) return {"-m", "--reasoning-effort"};
  return {"--model", "--effort"};
}

void add(std::vector<std::string>& argv, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) argv.emplace_back(w);
}

}  // namespace

// For a sorl lane with a model but no effort, "--model a --tier=b --effort c" becomes "--effort
// c": "--model" takes "a" with it, "--tier=b" goes alone, and "--effort" is not on the list.
std::vector<std::string> filtered_vendor_args(const AgentLane& lane) {
  std::vector<std::string_view> flags;
  const auto pick = [&](const auto& table) {
    for (const ReplacedFlag& r : table) {
      if (r.by_model ? lane.model.has_value() : lane.effort.has_value()) flags.push_back(r.flag);
    }
  };
  if (lane.vendor == Vendor::Grok) pick(kGrokReplaced);
  if (lane.vendor == Vendor::Sorl) pick(kSorlReplaced);
  if (flags.empty()) return lane.vendor_args;

  std::vector<std::string> kept;
  const std::vector<std::string>& args = lane.vendor_args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool whole = std::find(flags.begin(), flags.end(), arg) != flags.end();
    if (whole) {
      ++i;  // its value goes with it
      continue;
    }
    const bool joined = std::any_of(flags.begin(), flags.end(), [&arg](std::string_view f) {
      // The length test keeps the index in range, and requiring "=" right after the flag keeps
      // longer names that merely share its beginning.
      return arg.size() > f.size() && arg.starts_with(f) && arg[f.size()] == '=';
    });
    if (!joined) kept.push_back(arg);
  }
  return kept;
}

std::vector<std::string> vendor_argv(const AgentLane& lane, const std::optional<std::string>& prompt,
                                     const EnvLookup& env) {
  std::vector<std::string> argv;
  switch (lane.vendor) {
    case Vendor::Claude:
      add(argv, {"claude", "-p", "--verbose", "--output-format", "stream-json", "--input-format",
                 "stream-json", "--include-partial-messages", "--permission-prompt-tool", "stdio",
                 "--replay-user-messages"});
      if (const auto mcp = claude_mcp_config(lane, env)) {
        argv.emplace_back("--strict-mcp-config");
        argv.push_back("--mcp-config=" + *mcp);
      }
      if (const auto id = lane_vendor_session_id(lane)) add(argv, {"--resume", *id});
      break;
    case Vendor::Codex:
      add(argv, {"codex", "app-server"});
      break;
    case Vendor::Grok:
      add(argv, {"grok", "--output-format", "streaming-json"});
      if (const auto id = lane_vendor_session_id(lane)) add(argv, {"--resume", *id});
      break;
    case Vendor::Sorl:
      add(argv, {"sorl", "run", "--output", "jsonl", "--permission-prompt", "stdin"});
      // A known resume id wins over "-c"; a first turn without one gets neither and starts anew.
      if (lane.sorl_resume_id) {
        add(argv, {"--resume", *lane.sorl_resume_id});
      } else if (lane.turns_started > 0) {
        argv.emplace_back("-c");  // later turns continue the tool's latest session
      }
      break;
  }

  // This overwrites element 0, so each case above must put the program name first.
  if (auto bin = env_text(env, vendor_bin_variable(lane.vendor))) {
    argv[0] = std::move(*bin);
  } else if (lane.vendor_binary) {
    argv[0] = *lane.vendor_binary;
  }

  // The function returns its own copy, so moving the words out leaves lane.vendor_args intact.
  for (std::string& arg : filtered_vendor_args(lane)) argv.push_back(std::move(arg));

  // A lane that is not per-turn stops here, and its prompt, model and effort are left out of the
  // command line.
  if (!lane.per_turn) return argv;
  const OptionFlags flags = option_flags(lane.vendor);
  if (lane.provider) add(argv, {"--provider", *lane.provider});
  if (lane.model) add(argv, {flags.model, *lane.model});
  if (lane.effort) add(argv, {flags.effort, *lane.effort});
  if (prompt) {
    if (lane.vendor == Vendor::Grok) {
      add(argv, {"-p", *prompt});
    } else {
      // Anything after "--" is read as plain text, so a new flag has to be added before this
      // point.
      add(argv, {"--", *prompt});
    }
  }
  return argv;
}

}  // namespace ovix
