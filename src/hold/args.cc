#include "hold/args.h"

#include <algorithm>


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

}  // namespace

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
