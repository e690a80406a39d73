/*
 * Turns a watched file into a JSON object, giving nothing when it cannot be read, parsed or is no
 * object.
 */
#include "listen/regular_file.h"

#include "base/files.h"

namespace mox {

std::optional<nlohmann::json> readObject(const std::string& path) {
  const std::optional<std::string> text = ovix::files::read_regular(path);
  if (!text) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

}  // namespace mox
