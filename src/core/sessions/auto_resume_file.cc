/*
 * Joins the record's text form to DocumentFile's locking and saving: both writers pass decodes(),
 * built on the same reader as load(), as the test of whether the file already there is a record.
 */
#include "core/sessions/auto_resume_file.h"

#include "base/files.h"

namespace mox::AutoResumeFile {

std::optional<AutoResume::Record> load(const std::string& path) {
  const std::optional<std::string> text = ovix::files::read_all(path);
  if (!text) return std::nullopt;
  return AutoResume::read(*text);
}

namespace {

bool decodes(std::string_view text) { return AutoResume::read(text).has_value(); }

}  // namespace

DocumentFile::Saved save(const std::string& path, const AutoResume::Record& record, double now) {
  return DocumentFile::save(path, AutoResume::write(record), 0600, decodes, now);
}

Claimed claim(const std::string& path, const Decide& decide, double now) {
  Claimed out;
  const ovix::Result<DocumentFile::Lock> held = DocumentFile::lock(path);
  if (!held.ok()) {
    out.saved.error = held.error().message;
    return out;
  }
  // load() takes no lock itself, so it can run while `held` is alive; `held` is let go only on
  // return, after the store below.
  out.decision = decide(load(path));
  if (const auto* claimed = std::get_if<AutoResume::Claim>(&*out.decision)) {
    out.saved = DocumentFile::save(*held, path, AutoResume::write(claimed->record), 0600, decodes, now);
  } else {
    out.saved.ok = true;
  }
  return out;
}

}  // namespace mox::AutoResumeFile
