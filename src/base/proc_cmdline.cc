/*
 * Reads the whole cmdline text and cuts it at its NUL bytes; a failed read gives no words.
 */
#include "base/proc_cmdline.h"

#include <optional>

#include "base/files.h"
#include "base/proc_path.h"

namespace ovix {

std::vector<std::string> split_cmdline(std::string_view text) {
  std::vector<std::string> words;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t nul = text.find('\0', from);
    if (nul == std::string_view::npos) nul = text.size();
    words.emplace_back(text.substr(from, nul - from));
    // Past a final NUL this equals text.size() and ends the loop, so "a\0\0" gives "a" and ""
    // only.
    from = nul + 1;
  }
  return words;
}

std::vector<std::string> read_cmdline(pid_t pid) {
  const std::optional<std::string> text = files::read_all(proc_path(pid, "cmdline"));
  return text ? split_cmdline(*text) : std::vector<std::string>{};
}

}  // namespace ovix
