#include "core/project/project_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <utility>

#include "base/paths.h"
#include "base/text/collate.h"
#include "base/whole_file.h"

namespace mox::ProjectTree {
namespace {

struct Listed {
  std::string name;
  bool isDir = false;
};

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FolderId& o) const { return std::tie(dev, ino) < std::tie(o.dev, o.ino); }
};

// The names in a folder with whether each is a folder (links followed). False when the folder
// cannot be opened, or when `entered` is given and already holds the folder (which it then
// gains otherwise).
bool list_folder(const std::string& dir, std::vector<Listed>& out, std::set<FolderId>* entered) {
  out.clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  const int fd = ::dirfd(d);
  if (entered != nullptr) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !entered->insert(FolderId{st.st_dev, st.st_ino}).second) {
      ::closedir(d);
      return false;
    }
  }
  while (const dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    Listed item{n, false};
    if (e->d_type == DT_DIR) {
      item.isDir = true;
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      item.isDir = ::fstatat(fd, n, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(item));
  }
  ::closedir(d);
  return true;
}

// Folders first, then files; each by name ignoring case, ties in byte order, so a listing sorts
// the same whatever order the system lists it in.
void sort_entries(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.isDir != b.isDir) return a.isDir;
    return ovix::text::compare_ignoring_case(a.name, b.name) < 0;
  });
}

std::string relative(std::string_view path, std::size_t root_length) {
  std::string_view rel = path.size() > root_length ? path.substr(root_length) : std::string_view();
  if (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  return std::string(rel);
}

// The children of a folder whose path is already standardized (the walk's folders).
std::vector<Entry> children_of(const std::string& dir, std::size_t root_length,
                               const IgnoreRules& rules, bool showIgnored,
                               std::vector<Listed>& scratch, std::set<FolderId>* entered,
                               bool standardize) {
  std::vector<Entry> entries;
  if (!list_folder(dir, scratch, entered)) return entries;
  for (Listed& item : scratch) {
    if (IgnoreRules::isNever(item.name)) continue;
    Entry e;
    e.url = ovix::paths::join(dir, item.name);
    const std::string rel = relative(standardize ? standardized(e.url) : e.url, root_length);
    e.ignored = rules.ignored(rel, item.isDir);
    if (e.ignored && !showIgnored) continue;
    e.name = std::move(item.name);
    e.isDir = item.isDir;
    entries.push_back(std::move(e));
  }
  sort_entries(entries);
  return entries;
}

// The name with " <n>" put before its extension.
std::string numbered(std::string_view stem, std::int64_t n, std::string_view suffix) {
  return std::string(stem) + " " + std::to_string(n) + std::string(suffix);
}

}  // namespace

std::string standardized(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

std::vector<Entry> children(std::string_view dir, std::string_view root, const IgnoreRules& rules,
                            bool showIgnored) {
  std::vector<Listed> scratch;
  return children_of(std::string(dir), standardized(root).size(), rules, showIgnored, scratch,
                     nullptr, true);
}

Walk walk(std::string_view root, const IgnoreRules& rules, bool showIgnored, std::int64_t limit) {
  Walk result;
  const std::string top = standardized(root);
  std::vector<std::string> stack{top};
  std::set<FolderId> entered;
  std::vector<Listed> scratch;
  while (!stack.empty()) {
    const std::string dir = std::move(stack.back());
    stack.pop_back();
    // A folder seen before (through a link back up the tree, or two links to one place) is not
    // walked again: its files are listed once, and a cycle ends.
    std::vector<Entry> entries =
        children_of(dir, top.size(), rules, showIgnored, scratch, &entered, false);
    for (Entry& e : entries) {
      if (e.isDir) {
        stack.push_back(std::move(e.url));
        continue;
      }
      if (limit <= 0 || static_cast<std::int64_t>(result.files.size()) >= limit) {
        result.truncated = true;
        return result;
      }
      result.files.push_back(relative(e.url, top.size()));
    }
  }
  return result;
}

std::string untitled(std::string_view ext, const std::set<std::string, std::less<>>& existing) {
  const std::string suffix = ext.empty() ? "" : "." + std::string(ext);
  std::string name = "untitled" + suffix;
  for (std::int64_t n = 2; existing.count(name) != 0; ++n) name = numbered("untitled", n, suffix);
  return name;
}

std::string freeName(std::string_view name, const std::set<std::string, std::less<>>& existing) {
  if (existing.count(name) == 0) return std::string(name);
  const auto dot = name.rfind('.');
  const bool has_ext = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = has_ext ? name.substr(0, dot) : name;
  const std::string_view suffix = has_ext ? name.substr(dot) : std::string_view();
  std::string out;
  for (std::int64_t n = 2;; ++n) {
    out = numbered(stem, n, suffix);
    if (existing.count(out) == 0) return out;
  }
}

ovix::Result<std::string> create(std::string_view dir, std::string_view kind,
                                 const std::optional<std::string>& name,
                                 const std::optional<std::string>& body) {
  if (name && (name->empty() || *name == "." || *name == ".." ||
               name->find('/') != std::string::npos || name->find('\0') != std::string::npos)) {
    return ovix::Error{"not a file name: " + *name};
  }
  const Kind* row = &kinds[1];
  for (const Kind& k : kinds) {
    if (k.kind == kind) {
      row = &k;
      break;
    }
  }
  std::set<std::string, std::less<>> existing;
  std::vector<Listed> listed;
  if (list_folder(std::string(dir), listed, nullptr)) {
    for (Listed& item : listed) existing.insert(std::move(item.name));
  }
  const std::string content = body ? *body : std::string(row->body);
  const bool executable = row->kind == "sh";

  // A name taken between the listing and the create moves on to the next number; the bound only
  // stops a folder that keeps refusing for a reason the listing cannot see.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string file = name ? freeName(*name, existing) : untitled(row->ext, existing);
    const std::string path = ovix::paths::join(dir, file);
    // Appears whole under a name nobody took; a shell file is 0755 whatever the umask, any other
    // gets the mode the user's umask gives new files.
    const ovix::files::WholeFile how{.mode = executable ? 0755u : 0666u,
                                     .umask_applies = !executable,
                                     .keep_existing = true};
    if (!ovix::files::write_whole(path, content, how)) {
      if (errno == EEXIST) {
        existing.insert(file);
        continue;
      }
      return ovix::Error{"cannot write " + path + ": " + std::strerror(errno)};
    }
    return path;
  }
  return ovix::Error{"no free name in " + std::string(dir)};
}

}  // namespace mox::ProjectTree
