// Configuration files are written by hand and by tools. Whatever a file holds, the reader gives
// either a root table or one error, never a crash: an error names a line of the file and says
// something; a table holds only UTF-8 texts and nests no deeper than the reader's bound; and a
// comment is always cut from the end of its line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "core/common/toml.h"
#include "fuzz_check.h"

namespace {

void check_value(const mox::TOMLValue& value, int depth) {
  check(depth <= mox::TOML::kMaxNesting + 1);
  if (const auto text = value.str()) check(ovix::utf8::is_valid(*text));
  if (const auto* elements = value.arr()) {
    for (const auto& e : *elements) check_value(e, depth + 1);
  }
  if (const auto* table = value.tbl()) {
    for (const auto& [key, e] : *table) {
      check(ovix::utf8::is_valid(key));
      check_value(e, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const mox::TOML::Result result = mox::TOML::parse(text);
  if (const auto* error = std::get_if<mox::ConfigError>(&result)) {
    std::int64_t lines = 1;
    for (const char c : text) lines += c == '\n';
    check(error->line >= 1 && error->line <= lines);
    check(!error->message.empty());
  } else {
    for (const auto& [key, value] : std::get<mox::TOMLTable>(result)) {
      check(ovix::utf8::is_valid(key));
      check_value(value, 0);
    }
  }
  const std::string_view first_line = text.substr(0, text.find('\n'));
  if (ovix::utf8::is_valid(first_line)) {
    const std::string_view stripped = mox::TOML::stripComment(first_line);
    check(first_line.starts_with(stripped));
  }
  return 0;
}
