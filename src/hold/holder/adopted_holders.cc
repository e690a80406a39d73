#include "hold/holder/adopted_holders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "base/files.h"
#include "base/json_fields.h"
#include "base/paths.h"
#include "hold/holder/holder_flags.h"
#include "rude/session_record.h"

namespace ovix {

namespace {

// The arguments a process was started with, its program's name left out.
ArgList arguments_of(const ProcessLook& look) {
  return look.argv.empty() ? ArgList{} : ArgList(look.argv.begin() + 1, look.argv.end());
}

}  // namespace

bool ProgramFile::same_program(const ProgramFile& other) const {
  return (key && key == other.key) || (path && path == other.path);
}

ProgramFile program_of(const std::string& pid) {
  ProgramFile program;
  const std::string link = "/proc/" + pid + "/exe";
  struct stat st {};
  // The link names the file the process runs even once that file has been replaced or removed.
  if (::stat(link.c_str(), &st) == 0) program.key = ExecutableKey{st.st_dev, st.st_ino};
  program.path = files::link_target(link);
  return program;
}

ProcessLook look_at_process(pid_t pid) {
  ProcessLook look;
  const std::string number = std::to_string(pid);
  look.program = program_of(number);
  if (const std::optional<std::string> text = files::read_all("/proc/" + number + "/cmdline")) {
    std::size_t from = 0;
    while (from < text->size()) {
      std::size_t nul = text->find('\0', from);
      if (nul == std::string::npos) nul = text->size();
      look.argv.push_back(text->substr(from, nul - from));
      from = nul + 1;
    }
  }
  look.age = process_age(pid);
  return look;
}

ChildFate adopted_child_fate(const ProcessLook& look, const ProgramFile& own,
                             const RecordedHolder& recorded, std::chrono::milliseconds settle) {
  const ArgList args = arguments_of(look);
  if (is_holder_form(args)) {
    if (look.program.same_program(own)) return ChildFate::spare;
    if (recorded) {
      const Result<HolderFlags> flags = read_holder_flags(args, FlagEnv{});
      if (flags.ok() && recorded(flags->id)) return ChildFate::spare;
    }
  }
  // An age that cannot be read is a process that has just ended.
  if (look.age && *look.age < settle) return ChildFate::not_yet;
  return ChildFate::end;
}

bool holds_session(const ProcessLook& look, const ProgramFile& own, const std::string& id,
                   const std::function<bool(const std::string&)>& names_own) {
  const auto names_session = [&id](const ArgList& args) {
    if (!is_holder_form(args)) return false;
    const Result<HolderFlags> flags = read_holder_flags(args, FlagEnv{});
    return flags.ok() && flags->id == id;
  };
  if (look.argv.empty()) return false;
  if (look.program.same_program(own) && names_session(arguments_of(look))) return true;
  for (std::size_t k = 1; k + 1 < look.argv.size(); ++k) {
    if (names_session(ArgList(look.argv.begin() + static_cast<std::ptrdiff_t>(k) + 1, look.argv.end())) &&
        names_own(look.argv[k])) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> environ_value(std::string_view environ, std::string_view name) {
  while (!environ.empty()) {
    const std::size_t nul = environ.find('\0');
    const std::string_view entry = environ.substr(0, nul);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    if (nul == std::string_view::npos) break;
    environ.remove_prefix(nul + 1);
  }
  return std::nullopt;
}

std::optional<ExecutableKey> file_run_as(const std::string& word, const std::string& folder,
                                         const std::optional<std::string>& search_path) {
  const auto key_of = [&folder](const std::string& path) -> std::optional<ExecutableKey> {
    const std::string file = path.starts_with('/') ? path : paths::join(folder, path);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ExecutableKey{st.st_dev, st.st_ino};
  };
  if (word.empty()) return std::nullopt;
  if (word.find('/') != std::string::npos) return key_of(word);
  // No PATH: the search of the C library, which looks in /bin and /usr/bin.
  const std::string_view dirs = search_path ? std::string_view(*search_path) : "/bin:/usr/bin";
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', from);
    const std::string_view dir =
        dirs.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from);
    if (std::optional<ExecutableKey> key = key_of(paths::join(dir.empty() ? "." : dir, word))) return key;
    if (colon == std::string_view::npos) return std::nullopt;
    from = colon + 1;
  }
}

SessionHolders holders_of_session(const std::string& id, const std::string& sessions_dir) {
  const ProgramFile own = program_of("self");
  const pid_t self = ::getpid();
  SessionHolders found;
  for (const pid_t pid : processes_of_user(::getuid())) {
    if (pid == self) continue;
    const ProcessLook look = look_at_process(pid);
    // No arguments: a process in the middle of an exec, with its new program but not yet its
    // arguments, or one that has ended since it was listed (a `setsid` that forked the holder
    // after the list was read, say); a kernel thread has neither arguments nor a program file.
    if (look.argv.empty() && (look.program.path || !process_runs(pid))) found.some_changing = true;
    const std::string proc = "/proc/" + std::to_string(pid);
    // Read only for a process that may be a holder; unreadable, the folder it serves, and the
    // files its words name, cannot be known.
    std::optional<std::optional<std::string>> environ;
    const auto environment = [&]() -> const std::optional<std::string>& {
      if (!environ) environ = files::read_all(proc + "/environ");
      return *environ;
    };
    const auto names_own = [&](const std::string& word) {
      return own.key && environment() &&
             file_run_as(word, proc + "/cwd", environ_value(*environment(), "PATH")) == own.key;
    };
    if (holds_session(look, own, id, names_own) && environment() &&
        paths::sessions_dir_of_user(environ_value(*environment(), "MOX_SESSIONS_DIR"),
                                    environ_value(*environment(), "HOME")) == sessions_dir) {
      found.holders.push_back(pid);
    }
  }
  return found;
}

RecordedHolder recorded_holder(const std::string& sessions_dir, const std::string& boot,
                               pid_t pid) {
  return [sessions_dir, boot, pid](const std::string& id) {
    const std::optional<nlohmann::json> record = load_record(sessions_dir, id);
    return record && json::int64_field(*record, record_keys::kHolderPid) == pid &&
           record_is_live(*record, boot);
  };
}

std::function<ChildFate(pid_t)> adopted_holders_judge(std::string sessions_dir, std::string boot,
                                                      std::chrono::milliseconds settle) {
  // Read at start: once its file is replaced (a newer build), the link names it as deleted.
  const ProgramFile own = program_of("self");
  return [own, sessions_dir = std::move(sessions_dir), boot = std::move(boot), settle](pid_t pid) {
    return adopted_child_fate(look_at_process(pid), own, recorded_holder(sessions_dir, boot, pid),
                              settle);
  };
}

}  // namespace ovix
