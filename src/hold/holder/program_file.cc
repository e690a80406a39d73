/*
 * Tells whether a file or a running process is this program by comparing one ELF section with a
 * fixed mark, and works out which file a command word would run. The process check is the file
 * check applied to the link the pid gives. The word lookup stands apart from both and relies on
 * stat alone.
 */
#include "hold/holder/program_file.h"

#include <sys/stat.h>

#include <string_view>

#include "base/elf_section.h"
#include "base/paths.h"
#include "base/proc_exe.h"

namespace ovix {

bool is_this_program(const std::string& path) {
  // sizeof counts the closing NUL, which a view made from the pointer alone would leave out.
  const std::string_view mark(kProgramMark, sizeof kProgramMark);
  return read_elf_section(path, kProgramMarkSection, mark.size()) == mark;
}

bool runs_this_program(pid_t pid) { return is_this_program(executable_link(pid)); }

std::optional<std::string> file_run_as(const std::string& word, const std::string& folder,
                                       const std::optional<std::string>& search_path) {
  const auto regular = [&folder](const std::string& path) -> std::optional<std::string> {
    std::string file = path.starts_with('/') ? path : paths::join(folder, path);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return file;
  };
  if (word.empty()) return std::nullopt;
  if (word.find('/') != std::string::npos) return regular(word);
  // No PATH: the search of the C library, which looks in /bin and /usr/bin.
  const std::string_view dirs = search_path ? std::string_view(*search_path) : "/bin:/usr/bin";
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', from);
    // An empty entry means the process's folder: "/bin::/opt" yields "/bin", then "." (which
    // `regular` joins to `folder`), then "/opt".
    const std::string_view dir =
        dirs.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from);
    if (std::optional<std::string> file = regular(paths::join(dir.empty() ? "." : dir, word))) return file;
    if (colon == std::string_view::npos) return std::nullopt;
    from = colon + 1;
  }
}

}  // namespace ovix
