/*
 * Wraps the process environment in a callable and reduces unset, empty and non-UTF-8 values to the
 * same answer, nothing, in env_text.
 */
#include "hold/lanes/env_lookup.h"

#include "base/paths.h"
#include "base/utf8.h"

namespace ovix {

EnvLookup process_env() {
  return [](std::string_view name) { return paths::env(std::string(name).c_str()); };
}

std::optional<std::string> env_text(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  if (!value || value->empty() || !utf8::is_valid(*value)) return std::nullopt;
  return value;
}

}  // namespace ovix
