/*
 * Loads and saves the ledger document at a path the caller names, leaving locking and file
 * replacement to DocumentFile and the format to LedgerDocument.
 */
#include "core/sessions/ledger_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "core/sessions/ledger_document.h"

namespace mox::LedgerFile {

Load load(const std::string& path) {
  Load out;
  struct stat st {};
  // Only ENOENT means missing. Any other failure goes on to the read, so that a file which exists
  // but cannot be reached is not taken for an absent one.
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

namespace {

bool decodes(std::string_view text) { return LedgerDocument::read(text).has_value(); }

}  // namespace

Saved save(const std::string& path, const SessionLedger& ledger, double now) {
  return DocumentFile::save(path, LedgerDocument::write(ledger), 0600, decodes, now);
}

Saved update(const std::string& path, const std::function<void(SessionLedger&)>& change, double now) {
  const ovix::Result<DocumentFile::Lock> held = DocumentFile::lock(path);
  // Without the lock nothing is loaded and `change` is not called.
  if (!held.ok()) return {false, held.error().message, std::nullopt};
  // Loading must come after locking; a ledger read earlier could lack entries another process
  // saved in between.
  Load loaded = load(path);
  change(loaded.ledger);
  return DocumentFile::save(*held, path, LedgerDocument::write(loaded.ledger), 0600, decodes, now);
}

}  // namespace mox::LedgerFile
