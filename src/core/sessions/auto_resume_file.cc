#include "core/sessions/auto_resume_file.h"

#include "base/files.h"

namespace mox::AutoResumeFile {

std::optional<AutoResume::Record> load(const std::string& path) {
  const std::optional<std::string> text = ovix::files::read_all(path);
  if (!text) return std::nullopt;
  return AutoResume::read(*text);
}

DocumentFile::Saved save(const std::string& path, const AutoResume::Record& record, double now) {
  return DocumentFile::save(
      path, AutoResume::write(record), 0600,
      [](std::string_view text) { return AutoResume::read(text).has_value(); }, now);
}

}  // namespace mox::AutoResumeFile
