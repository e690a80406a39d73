#include "hold/holder/adopted_holders.h"

#include <sys/stat.h>

#include <cstdint>
#include <utility>

#include "base/files.h"
#include "base/json_fields.h"
#include "hold/entry.h"
#include "hold/holder/holder_flags.h"
#include "rude/session_record.h"

namespace ovix {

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
  const ArgList args =
      look.argv.empty() ? ArgList{} : ArgList(look.argv.begin() + 1, look.argv.end());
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
