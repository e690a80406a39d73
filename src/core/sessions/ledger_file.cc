#include "core/sessions/ledger_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "core/common/saturating.h"
#include "core/sessions/ledger_document.h"

namespace mox::LedgerFile {
namespace {

// Later names for the same second are tried when an earlier bad file already took the name:
// a bad file is never moved over another.
constexpr int kAsideTries = 100;

// Moves `path` to "<path>.bad-<seconds>" without replacing anything there; the name it took, or
// nothing (errno says why).
std::optional<std::string> move_aside(const std::string& path, double now) {
  const std::int64_t seconds = saturating_int(now);
  for (int i = 0; i < kAsideTries; ++i) {
    std::string aside = path + ".bad-" + std::to_string(saturating_add(seconds, i));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return aside;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace

Load load(const std::string& path) {
  Load out;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return out;
  const std::optional<std::string> text = ovix::files::read_all(path);
  if (!text) {
    out.state = Loaded::unreadable;
    out.detail = "cannot read " + path + ": " + ovix::files::error_text(errno);
    return out;
  }
  std::optional<SessionLedger> ledger = LedgerDocument::read(*text);
  if (!ledger) {
    out.state = Loaded::unreadable;
    out.detail = path + " is not a session ledger document";
    return out;
  }
  out.ledger = std::move(*ledger);
  out.state = Loaded::read;
  return out;
}

Saved save(const std::string& path, const SessionLedger& ledger, double now) {
  Saved out;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      out.error = path + " is a folder";
      return out;
    }
    const std::optional<std::string> text = ovix::files::read_all(path);
    if (!text || !LedgerDocument::read(*text)) {
      out.setAside = move_aside(path, now);
      if (!out.setAside) {
        out.error = "cannot move the unreadable " + path + " aside: " +
                    ovix::files::error_text(errno);
        return out;
      }
    }
  } else if (errno != ENOENT) {
    out.error = "cannot look at " + path + ": " + ovix::files::error_text(errno);
    return out;
  }
  if (!ovix::files::replace_atomically(path, path + ".tmp", LedgerDocument::write(ledger), 0600)) {
    out.error = "cannot write " + path + ": " + ovix::files::error_text(errno);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace mox::LedgerFile
