/*
 * Builds a list of glob patterns from built-in lines and a project's two ignore files, then tests
 * relative paths against it. `load` collects the lines in order, `linesOf` splitting each file's
 * text, and `fromLines` turns them into patterns with their flags. `ignored` walks those patterns
 * until one matches. A file that can't be used contributes no lines, so the built-in ones still
 * apply.
 */
#include "core/project/ignore_rules.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text/char_class.h"
#include "base/utf8.h"

namespace mox {
namespace {

// An ignore file larger than this is not a hand-written list of rules; it is not read.
constexpr off_t kMaxIgnoreFile = off_t{4} << 20;

std::string read_small_file(const std::string& path) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang here; this way the open
  // returns and the S_ISREG check turns the pipe down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st {};
  std::string out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxIgnoreFile) {
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      // The file can grow after fstat gave its size, so the limit is checked again on the bytes
      // read; passing it drops everything rather than keeping a cut-off list.
      if (out.size() > static_cast<std::size_t>(kMaxIgnoreFile)) {
        out.clear();
        break;
      }
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

bool IgnoreRules::isNever(std::string_view name) {
  for (const std::string_view n : never) {
    if (n == name) return true;
  }
  return false;
}

IgnoreRules IgnoreRules::fromLines(const std::vector<std::string>& lines) {
  IgnoreRules rules;
  for (const std::string& raw : lines) {
    std::string_view line = ovix::text::trim(raw, ovix::text::Trim::white_space);
    if (line.empty() || line.front() == '#' || line.front() == '!') continue;
    // fnmatch reads C strings: a NUL would cut the glob short and widen what it matches.
    if (line.find('\0') != std::string_view::npos) continue;
    Pattern p;
    // The trailing "/" has to go before the search for an inner one: "build/" then stays
    // unanchored and matches at any depth, while "src/gen/" is anchored.
    if (line.back() == '/') {
      line.remove_suffix(1);
      p.dirOnly = true;
    }
    if (!line.empty() && line.front() == '/') {
      line.remove_prefix(1);
      p.anchored = true;
    } else {
      p.anchored = line.find('/') != std::string_view::npos;
    }
    // Lines such as "/" and "//" have nothing left once their slashes are removed.
    if (line.empty()) continue;
    p.glob = std::string(line);
    rules.patterns.push_back(std::move(p));
  }
  return rules;
}

std::vector<std::string> IgnoreRules::linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t at, std::size_t len) {
    if (!ovix::text::is_line_end(c)) return;
    lines.emplace_back(text.substr(start, at - start));
    start = at + len;
  });
  // The rest after the last line end is always added, so a final line without one is kept, and an
  // empty text gives one empty line.
  lines.emplace_back(text.substr(start));
  return lines;
}

IgnoreRules IgnoreRules::load(std::string_view root) {
  std::vector<std::string> lines(defaults.begin(), defaults.end());
  for (const char* file : {"/.gitignore", "/.qivignore"}) {
    const std::string text = read_small_file(std::string(root) + file);
    if (text.empty() || !ovix::utf8::is_valid(text)) continue;
    for (std::string& line : linesOf(text)) lines.push_back(std::move(line));
  }
  return fromLines(lines);
}

bool IgnoreRules::ignored(std::string_view rel, bool isDir) const {
  if (patterns.empty()) return false;
  // fnmatch needs a terminated string, which a view doesn't promise; `name` points into this copy.
  const std::string path(rel);
  const auto slash = path.rfind('/');
  const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  for (const Pattern& p : patterns) {
    // Only the entry itself is tested, not its parents: "target/" hides the folder target but
    // doesn't match the file "target/a.o", which stays out of a listing only when the caller
    // doesn't enter the folder.
    if (p.dirOnly && !isDir) continue;
    if (::fnmatch(p.glob.c_str(), p.anchored ? path.c_str() : name, 0) == 0) return true;
  }
  return false;
}

}  // namespace mox
