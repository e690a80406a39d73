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

std::optional<ExecutableKey> executable_of(const std::string& pid) {
  struct stat st {};
  // The link names the file the process runs even once that file has been replaced or removed.
  if (::stat(("/proc/" + pid + "/exe").c_str(), &st) != 0) return std::nullopt;
  return ExecutableKey{st.st_dev, st.st_ino};
}

ProcessLook look_at_process(pid_t pid) {
  ProcessLook look;
  const std::string number = std::to_string(pid);
  look.executable = executable_of(number);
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

ChildFate adopted_child_fate(const ProcessLook& look, const std::optional<ExecutableKey>& own,
                             const RecordedHolder& recorded, std::chrono::milliseconds settle) {
  const ArgList args = look.argv.empty() ? ArgList{} : ArgList(look.argv.begin() + 1, look.argv.end());
  if (is_holder_form(args)) {
    if (own && look.executable == own) return ChildFate::spare;
    if (recorded) {
      const Result<HolderFlags> flags = read_holder_flags(args, FlagEnv{});
      if (flags.ok() && recorded(flags->id)) return ChildFate::spare;
    }
  }
  // An age that cannot be read is a process that has just ended.
  if (look.age && *look.age < settle) return ChildFate::not_yet;
  return ChildFate::end;
}

RecordedHolder recorded_holder(const std::string& sessions_dir, const std::string& boot, pid_t pid) {
  return [sessions_dir, boot, pid](const std::string& id) {
    const std::optional<nlohmann::json> record = load_record(sessions_dir, id);
    return record && json::int64_field(*record, record_keys::kHolderPid) == pid &&
           record_is_live(*record, boot);
  };
}

std::function<ChildFate(pid_t)> adopted_holders_judge(std::string sessions_dir, std::string boot,
                                                      std::chrono::milliseconds settle) {
  const std::optional<ExecutableKey> own = executable_of("self");
  return [own, sessions_dir = std::move(sessions_dir), boot = std::move(boot), settle](pid_t pid) {
    return adopted_child_fate(look_at_process(pid), own, recorded_holder(sessions_dir, boot, pid),
                              settle);
  };
}

}  // namespace ovix
