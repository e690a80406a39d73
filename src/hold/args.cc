#include "hold/args.h"

#include <algorithm>

#include "base/log_escape.h"

namespace ovix {
namespace {

// The index of the first "--", or the list's size when there is none: the end of the flags.
std::size_t flags_end(const ArgList& args) { return find_double_dash(args).value_or(args.size()); }

std::optional<std::size_t> find_bare_flag(const ArgList& args, std::string_view flag) {
  const std::size_t end = flags_end(args);
  for (std::size_t i = 0; i < end; ++i) {
    if (args[i] == flag) return i;
  }
  return std::nullopt;
}

const FlagRule* find_flag(const ArgRules& rules, std::string_view arg) {
  for (const FlagRule& flag : rules.flags) {
    if (flag.name == arg) return &flag;
  }
  return nullptr;
}

// Where a "--" may stand: for a value of words, only once an id has been given (before it the
// verb would take the "--" as the id).
bool ends_flags_here(const ArgRules& rules, std::size_t positionals) {
  return rules.tail == ArgTail::kPassOn || (rules.tail == ArgTail::kWords && positionals > 0);
}

bool takes_more_words(const ArgRules& rules) {
  return rules.tail == ArgTail::kWords || rules.tail == ArgTail::kText;
}

// The argument as it may be shown on a terminal.
std::string shown(std::string_view arg) { return escape_controls(arg); }

}  // namespace

Result<void> check_args(const ArgList& args, const ArgRules& rules) {
  std::size_t positionals = 0;
  std::vector<std::string_view> valued;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (rules.tail == ArgTail::kText && positionals == rules.positionals) return {};
    const std::string& arg = args[i];
    if (arg == "--") {
      if (ends_flags_here(rules, positionals)) return {};
      return Error{"unknown argument --"};
    }
    if (!arg.starts_with("--")) {
      ++positionals;
      if (positionals > rules.positionals && !takes_more_words(rules)) {
        return Error{(arg.starts_with('-') ? "unknown argument " : "unexpected argument ") + shown(arg)};
      }
      continue;
    }
    const FlagRule* flag = find_flag(rules, arg);
    if (!flag) return Error{"unknown argument " + shown(arg)};
    if (flag->kind == FlagRule::kBare) continue;
    // A value that is "--" or another of the verb's flags means this one's value was left out.
    if (i + 1 >= args.size() || args[i + 1] == "--" || find_flag(rules, args[i + 1])) {
      return Error{arg + " needs a value"};
    }
    if (args[i + 1].empty()) return Error{arg + " has an empty value"};
    // The verb takes the first; a second would stay among its arguments and be misread.
    if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
      return Error{arg + " is given twice"};
    }
    valued.push_back(arg);
    ++i;
  }
  return {};
}

std::optional<std::string> flag_value(ArgList& args, std::string_view name) {
  const std::size_t end = flags_end(args);
  for (std::size_t i = 0; i < end; ++i) {
    if (args[i] != name) continue;
    // Only the first occurrence counts; a value that would lie beyond the flags is none.
    if (i + 1 >= end) return std::nullopt;
    std::string value = std::move(args[i + 1]);
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + 2));
    return value;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_owner_only(const ArgList& args) {
  return find_bare_flag(args, "--owner-only");
}

std::optional<std::size_t> find_allow_cli_answers(const ArgList& args) {
  return find_bare_flag(args, "--allow-cli-answers");
}

std::optional<std::size_t> find_double_dash(const ArgList& args) {
  const auto it = std::find(args.begin(), args.end(), "--");
  if (it == args.end()) return std::nullopt;
  return static_cast<std::size_t>(it - args.begin());
}

std::optional<IdAndValue> usage_error(ArgList& args) {
  ArgList words = args;
  drop_end_of_flags(words, 1);
  if (words.size() < 2) return std::nullopt;
  IdAndValue out{words[0], join_args(words, 1)};
  args.resize(1);
  return out;
}

void drop_end_of_flags(ArgList& args, std::size_t from) {
  const auto dash = std::find(args.begin() + static_cast<std::ptrdiff_t>(std::min(from, args.size())),
                              args.end(), "--");
  if (dash != args.end()) args.erase(dash);
}

std::string join_args(const ArgList& args, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < args.size(); ++i) {
    if (i > first) out.push_back(' ');
    out.append(args[i]);
  }
  return out;
}

}  // namespace ovix
