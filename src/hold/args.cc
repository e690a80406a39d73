#include "hold/args.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/log_escape.h"

namespace ovix {
namespace {

bool is_flag(std::string_view arg) { return arg.starts_with("--") && arg != "--"; }

bool is_help(std::string_view arg) { return arg == "-h" || arg == "--help"; }

bool has_text(ArgTail tail) { return tail == ArgTail::kText || tail == ArgTail::kPrompt; }

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A verb that reads what its row does not declare is a fault of this program, not of the user's
// words: it stops here, loudly, wherever a test first takes that path.
[[noreturn]] void misread(std::string_view what) {
  std::fprintf(stderr, "ovix-hold: internal error: a verb read %.*s, which its row does not declare\n",
               static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace

const FlagRule* ParsedArgs::declared(std::string_view flag) const {
  for (const FlagRule& rule : rules_->flags) {
    if (rule.name == flag) return &rule;
  }
  return nullptr;
}

const FlagRule& ParsedArgs::declared_as(std::string_view flag, FlagRule::Kind kind) const {
  const FlagRule* rule = declared(flag);
  if (!rule || rule->kind != kind) misread("the flag " + std::string(flag));
  return *rule;
}

bool ParsedArgs::required_flags_given() const {
  return std::all_of(rules_->flags.begin(), rules_->flags.end(),
                     [this](const FlagRule& rule) { return !rule.required || contains(seen_, rule.name); });
}

bool ParsedArgs::incomplete() const {
  if (positionals_.size() < rules_->required) return true;
  if (has_text(rules_->tail) && text_.empty()) return true;
  return std::any_of(rules_->flags.begin(), rules_->flags.end(), [this](const FlagRule& rule) {
    if (!rule.required) return false;
    return rule.kind == FlagRule::kValue ? !flag_value(rule.name) : !has(rule.name);
  });
}

std::optional<std::string> ParsedArgs::flag_value(std::string_view flag) const {
  const FlagRule& rule = declared_as(flag, FlagRule::kValue);
  for (const auto& [name, value] : values_) {
    if (name == rule.name) return value;
  }
  return std::nullopt;
}

bool ParsedArgs::has(std::string_view flag) const {
  return contains(bare_, declared_as(flag, FlagRule::kBare).name);
}

const std::string& ParsedArgs::positional(std::size_t i) const {
  if (i >= rules_->positionals || i >= positionals_.size()) misread("id number " + std::to_string(i + 1));
  return positionals_[i];
}

std::string ParsedArgs::text() const {
  if (!has_text(rules_->tail)) misread("free text");
  return join_args(text_, 0);
}

const ArgList& ParsedArgs::passed_on() const {
  if (rules_->tail != ArgTail::kPassOn && rules_->tail != ArgTail::kCommand) misread("words after --");
  return passed_on_;
}

std::string ParsedArgs::fault_text() const {
  if (!fault_) return {};
  const std::string shown = escape_controls(fault_->arg);
  switch (fault_->kind) {
    case ArgFault::kUnknown: {
      // To the holder a word before "--" that begins with "-" can only be a flag.
      const bool flag = rules_->style == ArgStyle::kHolder && fault_->arg.starts_with('-');
      return (flag ? "unknown flag " : "unknown argument ") + shown;
    }
    case ArgFault::kNeedsValue:
      return shown + " needs a value";
    case ArgFault::kEmptyValue:
      return shown + " has an empty value";
    case ArgFault::kTwice:
      return shown + " is given twice";
  }
  return {};
}

ParsedArgs check_args(const ArgList& args, const ArgRules& rules) {
  ParsedArgs out(rules);
  const auto refuse = [&out](ArgFault::Kind kind, const std::string& arg) {
    if (!out.fault_) out.fault_ = ArgFault{kind, arg};
  };
  // The free text begins once the ids are all there; from then on "-h" and flags that are not
  // the verb's own are words of it.
  const auto in_text = [&] { return has_text(rules.tail) && out.positionals_.size() >= rules.positionals; };
  const auto add_word = [&](const std::string& arg) {
    if (!in_text() && out.positionals_.size() < rules.positionals) {
      out.positionals_.push_back(arg);
    } else if (has_text(rules.tail)) {
      out.text_.push_back(arg);
    } else {
      refuse(ArgFault::kUnknown, arg);
    }
  };

  bool flags_open = true;  // no "--" has ended the flags yet
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!flags_open) {
      add_word(arg);
      continue;
    }
    if (arg == "--") {
      if (rules.tail == ArgTail::kPassOn || rules.tail == ArgTail::kCommand) {
        out.passed_on_.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
        // The command follows the "--": a word before it would be dropped unseen.
        if (rules.tail == ArgTail::kCommand && !out.positionals_.empty()) {
          refuse(ArgFault::kUnknown, out.positionals_.front());
        }
        flags_open = false;
        break;
      }
      // Before the id it would be taken for the id; a verb without text has no place for it.
      if (!has_text(rules.tail) || out.positionals_.empty()) {
        refuse(ArgFault::kUnknown, arg);
        continue;
      }
      flags_open = false;
      // Among the ids, and right after them for a prompt, it only ends the flags; inside the
      // text it is a word of it.
      if (in_text() && !(rules.tail == ArgTail::kPrompt && out.text_.empty())) out.text_.push_back(arg);
      continue;
    }
    if (is_help(arg) && !in_text()) {
      out.help_ = true;
      continue;
    }
    const FlagRule* flag = is_flag(arg) ? out.declared(arg) : nullptr;
    if (!flag) {
      if (is_flag(arg) && !in_text()) {
        refuse(ArgFault::kUnknown, arg);
      } else {
        add_word(arg);
      }
      continue;
    }
    out.seen_.push_back(flag->name);
    if (flag->kind != FlagRule::kValue) {
      if (contains(out.bare_, flag->name) && rules.style == ArgStyle::kHolder) {
        refuse(ArgFault::kTwice, arg);
      }
      out.bare_.push_back(flag->name);
      continue;
    }
    // A value that is "--", another of the row's flags or a question for help means this
    // flag's value was left out.
    if (i + 1 >= args.size() || args[i + 1] == "--" || out.declared(args[i + 1]) ||
        (is_help(args[i + 1]) && !in_text())) {
      refuse(ArgFault::kNeedsValue, arg);
      continue;
    }
    const std::string& value = args[++i];
    if (value.empty() && rules.style == ArgStyle::kVerb) {
      refuse(ArgFault::kEmptyValue, arg);
    } else if (std::any_of(out.values_.begin(), out.values_.end(),
                           [flag](const auto& given) { return given.first == flag->name; })) {
      // The first would be used and the second quietly dropped.
      refuse(ArgFault::kTwice, arg);
    } else {
      out.values_.emplace_back(flag->name, value);
    }
  }
  if (rules.tail == ArgTail::kCommand && flags_open) {
    out.passed_on_ = std::move(out.positionals_);
    out.positionals_.clear();
  }
  return out;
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
