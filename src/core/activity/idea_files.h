// The file side of a project's idea queue (ideas.h): finding the project a folder belongs to,
// loading "<root>/.sorl/IDEAS.md", changing it by read-modify-write, and promoting an idea to a
// spec file under "<root>/.sorl/specs/" with a scaffold to fill in.
//
// Every change goes through `update` (or `promote`), which holds an exclusive lock on
// "<root>/.sorl/IDEAS.md.lock" from reading to writing, so two processes or threads changing
// one queue at once both see their change land. The queue is replaced atomically (a temporary
// file, then a rename): readers, who take no lock, see the old file or the new one. It is
// rewritten only when its rendering changes, so a change that is no change leaves the file's
// bytes, layout and modification time alone.
//
// A queue file that is there but cannot be read (not permitted, not a regular file, a symbolic
// link, not UTF-8) is never written over: `update` and `promote` fail with a message and leave
// it as it is. `load` reads it as an empty queue. The queue file itself is never followed through
// a symbolic link, so a project cannot make us copy another file into its queue.
//
// An idea's stored spec path is trusted only when it has the form `specPath` makes
// ("specs/<id>[-<slug>].md", see `isOwnSpecPath`): any other value, such as "../../.ssh/config"
// in a cloned project, counts as no spec and is never opened or written.
//
// Folders and files made here get the platform's default permissions, but for the lock file,
// which only this user may open (base/file_lock.h: a lock file of someone else's is refused, and
// a lock held elsewhere is waited for ten seconds at most); a rewritten queue keeps the
// permissions of the file it replaces. The current time is never read here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/activity/ideas.h"

namespace mox::Ideas {

// The value of a change or promotion, or why the queue could not be read or written.
template <typename T>
struct Outcome {
  std::optional<T> value;  // absent on failure
  std::string error;       // an English message, when there is no value
  bool ok() const { return value.has_value(); }
};

// The project root of a folder: the path made absolute (from the current folder) and
// standardised ("." and ".." resolved, no trailing "/", symbolic links not resolved), then the
// nearest folder from it upwards that holds an entry ".qiv", ".git" or ".sorl" (of any kind). The
// file-system root is never examined; when no folder qualifies, the standardised path itself.
std::string projectRoot(std::string_view path);

// "<root>/.sorl/IDEAS.md".
std::string file(std::string_view root);

// The queue of a project with every idea numbered: ideas without a number, and the later of two
// ideas sharing one, get fresh numbers in memory (they reach the file with the next write). A
// missing or unreadable file is an empty document.
Doc load(const std::string& root);

// Runs `change` once on the loaded queue, under the queue's lock, and writes the result when
// its rendering differs from what was loaded, or when there was no queue file (an update of a
// project without one always writes one, making "<root>/.sorl" as needed). The change's value
// on success; an error when the queue cannot be read, the folder made or the file written.
// Nothing is written on failure, and the change does not run when the queue cannot be read.
Outcome<std::monostate> applyUpdate(const std::string& root, const std::function<void(Doc&)>& change);

template <typename Change>
auto update(const std::string& root, Change&& change) {
  using R = std::invoke_result_t<Change&, Doc&>;
  using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  Outcome<V> out;
  std::optional<V> value;
  Outcome<std::monostate> done = applyUpdate(root, [&](Doc& doc) {
    if constexpr (std::is_void_v<R>) {
      change(doc);
      value.emplace();
    } else {
      value.emplace(change(doc));
    }
  });
  if (done.ok()) {
    out.value = std::move(value);
  } else {
    out.error = std::move(done.error);
  }
  return out;
}

// The slug of an idea's text: lower-cased; each character that is one ASCII letter or digit
// kept, every run of other characters one "-"; no "-" at either end; at most 50 characters (cut,
// then again no "-" at the end). Empty when the text has no ASCII letter or digit.
std::string slugify(std::string_view text);

// "specs/<id>-<slug>.md", or "specs/<id>.md" when the slug is empty.
std::string specPath(std::int64_t id, std::string_view text);

// Whether a stored spec path has the form `specPath` makes: "specs/", an optional "-" and
// decimal digits, then any number of "-" followed by lower-case ASCII letters and digits, then
// ".md". Such a path always names a file directly inside the project's ".sorl/specs" folder.
bool isOwnSpecPath(std::string_view spec);

// The first content of a spec file: the idea's text as its title, where it came from (with
// `date` as given), its status, and the empty sections to fill in.
std::string scaffold(std::int64_t id, std::string_view text, std::string_view date);

struct PromoteResult {
  enum class Kind {
    promoted,  // `spec` is the path just given to the idea
    already,   // the idea had a spec, `spec`; nothing changed
    missing,   // no idea has that number, or there is no queue file
  };
  Kind kind = Kind::missing;
  std::string spec;  // empty for missing

  bool operator==(const PromoteResult&) const = default;
};

// Gives idea `id` a spec and moves it to the promoted section, under the queue's lock: the
// scaffold is written to "<root>/.sorl/<specPath>" unless something is there already (which is
// then kept as it is and becomes the idea's spec), then the queue is rewritten. An idea with a
// spec of its own form is `already` promoted, whatever its section. Without a queue file the
// result is `missing` and nothing is made. Fails when the queue cannot be read, or a folder or
// file cannot be made or written; the spec file is written first, so promoting again after a
// failure in between keeps it and completes the promotion.
Outcome<PromoteResult> promote(const std::string& root, std::int64_t id, std::string_view date);

}  // namespace mox::Ideas
