/*
 * Judges one adopted child at a time. The judge made by adopted_holders_judge reads a child's
 * arguments and age, and hands the two dearer questions, its program and its record, to
 * adopted_child_fate as callables, which asks them only of a child in holder form.
 */
#include "hold/holder/adopted_holders.h"

#include <utility>

#include "base/json_fields.h"
#include "base/proc_cmdline.h"
#include "hold/holder/holder_flags.h"
#include "hold/holder/program_file.h"
#include "rude/session_record.h"

namespace ovix {

ChildFate adopted_child_fate(const AdoptedChild& child, const RecordedHolder& recorded,
                             std::chrono::milliseconds settle) {
  // Drops argv[0]; the test for empty matters, since begin() + 1 on an empty vector is undefined.
  const ArgList args = child.argv.empty() ? ArgList{} : ArgList(child.argv.begin() + 1, child.argv.end());
  if (is_holder_form(args)) {
    if (child.runs_this_program && child.runs_this_program()) return ChildFate::spare;
    if (recorded) {
      const std::optional<std::string> id = held_session(args);
      if (id && recorded(*id)) return ChildFate::spare;
    }
  }
  // An age that cannot be read is a process that has just ended.
  if (child.age && *child.age < settle) return ChildFate::not_yet;
  // The age test is strict: with a settle of 500 ms, a child aged 499 ms waits and one aged 500 ms
  // ends.
  return ChildFate::end;
}

RecordedHolder recorded_holder(const std::string& sessions_dir, const std::string& boot,
                               pid_t pid) {
  // Captures copies, since the returned function outlives the references it was made from.
  return [sessions_dir, boot, pid](const std::string& id) {
    const std::optional<nlohmann::json> record = load_record(sessions_dir, id);
    return record && json::int64_field(*record, record_keys::kHolderPid) == pid &&
           record_is_live(*record, boot);
  };
}

std::function<ChildFate(pid_t)> adopted_holders_judge(std::string sessions_dir, std::string boot,
                                                      std::chrono::milliseconds settle) {
  // Records are loaded anew for each child that needs one, so a record written since the last
  // judgement counts.
  return [sessions_dir = std::move(sessions_dir), boot = std::move(boot), settle](pid_t pid) {
    const AdoptedChild child{read_cmdline(pid), process_age(pid), [pid] { return runs_this_program(pid); }};
    return adopted_child_fate(child, recorded_holder(sessions_dir, boot, pid), settle);
  };
}

}  // namespace ovix
