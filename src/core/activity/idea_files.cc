#include "core/activity/idea_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "base/file_lock.h"
#include "base/files.h"
#include "base/text/case_map.h"
#include "base/text/graphemes.h"
#include "base/text/regex.h"
#include "base/utf8.h"
#include "base/whole_file.h"

namespace mox::Ideas {
namespace {

constexpr std::size_t kSlugMax = 50;

std::string sorl_folder(std::string_view root) { return std::string(root) + "/.sorl"; }

std::string errno_text() { return ovix::files::error_text(errno); }

bool entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The folder and its missing parents; an error message, or nothing.
std::optional<std::string> make_folder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return "cannot create " + path + ": " + ec.message();
  return std::nullopt;
}

// The queue file as read: missing, its text, or why it cannot be used.
struct QueueText {
  bool exists = false;
  std::string text;
  std::optional<std::string> error;
  mode_t mode = 0666;  // the permissions a rewrite keeps
};

QueueText read_queue(const std::string& path) {
  QueueText out;
  // Not through a link (a project could point its queue at any file of ours), and without
  // waiting on a pipe someone put in its place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return out;
    out.exists = true;
    out.error = errno == ELOOP ? path + " is a symbolic link; it is left as it is"
                               : "cannot read " + path + ": " + errno_text();
    return out;
  }
  out.exists = true;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    out.error = path + " is not a regular file; it is left as it is";
    ::close(fd);
    return out;
  }
  out.mode = st.st_mode & 07777;
  std::optional<std::string> text = ovix::files::read_rest(fd);
  if (!text) out.error = "cannot read " + path + ": " + errno_text();
  ::close(fd);
  if (out.error) return out;
  if (!ovix::utf8::is_valid(*text)) {
    out.error = path + " is not UTF-8 text; it is left as it is";
    return out;
  }
  out.text = std::move(*text);
  return out;
}

// The document of a queue's text, every idea with a number of its own.
Doc numbered(std::string_view text) {
  Doc doc = parse(text);
  doc.assignMissingIDs();
  doc.renumberDuplicates();
  return doc;
}

// The queue as loaded under its lock, for one read-modify-write.
struct Queue {
  std::string path;
  bool exists = false;
  mode_t mode = 0666;
  Doc doc;
  std::string before;  // the rendering of what was loaded

  // Writes the document when its rendering changed or there was no file; an error, or nothing.
  std::optional<std::string> save() const {
    const std::string after = render(doc);
    if (exists && after == before) return std::nullopt;
    if (auto failed = make_folder(sorl_folder_of())) return failed;
    // A queue that is there keeps its permissions exactly; a new one gets them as the user's
    // umask shapes any new file of theirs. Either is a file of the user's project.
    if (!ovix::files::write_whole(path, after, {.mode = mode, .umask_applies = !exists, .in_project = true})) {
      return "cannot write " + path + ": " + errno_text();
    }
    return std::nullopt;
  }

  std::string sorl_folder_of() const { return path.substr(0, path.rfind('/')); }
};

// Runs `work` on the project's queue while holding its lock. An error when the lock cannot be
// taken or the queue read; `work` then does not run.
std::optional<std::string> with_queue(const std::string& root,
                                      const std::function<std::optional<std::string>(Queue&)>& work) {
  Queue queue;
  queue.path = file(root);
  const ovix::Result<ovix::files::FileLock> lock = ovix::files::FileLock::take(queue.path);
  if (!lock.ok()) return lock.error().message;
  QueueText read = read_queue(queue.path);
  if (read.error) return read.error;
  queue.exists = read.exists;
  queue.mode = read.mode;
  queue.doc = numbered(read.text);
  queue.before = render(queue.doc);
  return work(queue);
}

// Writes the scaffold at the spec path unless something is there; an error, or nothing.
std::optional<std::string> place_scaffold(const std::string& root, const std::string& relative,
                                          std::int64_t id, std::string_view text,
                                          std::string_view date) {
  const std::string full = sorl_folder(root) + "/" + relative;
  struct stat st {};
  if (::lstat(full.c_str(), &st) == 0) return std::nullopt;  // kept as it is
  if (errno != ENOENT) return "cannot look at " + full + ": " + errno_text();
  const std::string specs = sorl_folder(root) + "/specs";
  if (auto failed = make_folder(specs)) return failed;
  // The spec must land inside the project: a "specs" that is a link to elsewhere is refused.
  if (::lstat(specs.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return specs + " is not a folder";
  }
  // Placed only where nothing stands, so a spec written meanwhile is never replaced.
  if (!ovix::files::write_whole(full, scaffold(id, text, date),
                                {.mode = 0666, .umask_applies = true, .keep_existing = true}) &&
      errno != EEXIST) {
    return "cannot write " + full + ": " + errno_text();
  }
  return std::nullopt;
}

}  // namespace

std::string projectRoot(std::string_view path) {
  std::string absolute;
  if (!path.starts_with('/')) {
    std::error_code ec;
    absolute = std::filesystem::current_path(ec).string();
    absolute.push_back('/');
  }
  absolute.append(path);

  std::vector<std::string_view> parts;
  const std::string_view all = absolute;
  std::size_t from = 0;
  while (from <= all.size()) {
    const std::size_t slash = all.find('/', from);
    const std::string_view part =
        all.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  if (parts.empty()) return "/";

  std::string standard;
  for (std::string_view part : parts) {
    standard.push_back('/');
    standard.append(part);
  }
  for (std::size_t depth = parts.size(); depth > 0; --depth) {
    std::string folder;
    for (std::size_t i = 0; i < depth; ++i) {
      folder.push_back('/');
      folder.append(parts[i]);
    }
    for (const char* marker : {"/.qiv", "/.git", "/.sorl"}) {
      if (entry_exists(folder + marker)) return folder;
    }
  }
  return standard;
}

std::string file(std::string_view root) { return sorl_folder(root) + "/IDEAS.md"; }

Doc load(const std::string& root) {
  const QueueText read = read_queue(file(root));
  if (read.error) return {};
  return numbered(read.text);
}

Outcome<std::monostate> applyUpdate(const std::string& root,
                                    const std::function<void(Doc&)>& change) {
  Outcome<std::monostate> out;
  if (auto failed = make_folder(sorl_folder(root))) {
    out.error = *failed;
    return out;
  }
  const std::optional<std::string> failed = with_queue(root, [&](Queue& queue) {
    change(queue.doc);
    return queue.save();
  });
  if (failed) {
    out.error = *failed;
  } else {
    out.value.emplace();
  }
  return out;
}

std::string slugify(std::string_view text) {
  const std::string lower = ovix::text::to_lower(text);
  std::string slug;
  for (std::string_view character : ovix::text::graphemes(lower)) {
    const char c = character.size() == 1 ? character[0] : '\0';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug.push_back(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  const auto trim_dashes = [&] {
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
  };
  trim_dashes();
  if (slug.size() > kSlugMax) {
    slug.resize(kSlugMax);
    trim_dashes();
  }
  return slug;
}

std::string specPath(std::int64_t id, std::string_view text) {
  const std::string slug = slugify(text);
  return "specs/" + std::to_string(id) + (slug.empty() ? "" : "-" + slug) + ".md";
}

bool isOwnSpecPath(std::string_view spec) {
  static const ovix::text::Regex kOwn =
      ovix::text::Regex::fixed("specs/-?[0-9]+(?:-[a-z0-9]+)*\\.md");
  return kOwn.matches(spec);
}

std::string scaffold(std::int64_t id, std::string_view text, std::string_view date) {
  std::string out = "# ";
  out.append(text);
  out.append("\n\n**Promoted from:** idea #");
  out.append(std::to_string(id));
  out.append(" \u00B7 ");
  out.append(date);
  out.append(
      "\n**Status:** draft spec \u2014 fill in the sections below, then refine into a plan.\n"
      "\n## Goal\n\n## Background / what exists\n\n## Approaches\n\n## Design\n\n## Non-goals\n");
  return out;
}

Outcome<PromoteResult> promote(const std::string& root, std::int64_t id, std::string_view date) {
  Outcome<PromoteResult> out;
  // Without a queue there is nothing to promote, and nothing is made (not even the lock).
  if (!entry_exists(file(root))) {
    out.value.emplace();
    return out;
  }
  PromoteResult result;
  const std::optional<std::string> failed =
      with_queue(root, [&](Queue& queue) -> std::optional<std::string> {
        if (!queue.exists) return std::nullopt;
        const std::optional<Idea> idea = queue.doc.idea(id);
        if (!idea) return std::nullopt;
        if (idea->spec && isOwnSpecPath(*idea->spec)) {
          result = {PromoteResult::Kind::already, *idea->spec};
          return std::nullopt;
        }
        const std::string relative = specPath(id, idea->text);
        if (auto placed = place_scaffold(root, relative, id, idea->text, date)) return placed;
        for (Idea& held : queue.doc.ideas) {
          if (held.id != id) continue;
          held.status = Status::promoted;
          held.spec = relative;
          break;
        }
        if (auto saved = queue.save()) return saved;
        result = {PromoteResult::Kind::promoted, relative};
        return std::nullopt;
      });
  if (failed) {
    out.error = *failed;
  } else {
    out.value = result;
  }
  return out;
}

}  // namespace mox::Ideas
