// The auto-resume record on disk: the caller names the file and keeps the last claimed record
// there between runs, so that a restart of the front end within one boot finds the boot handled.
//
// A save replaces the file atomically (mode 0600), and a file that is there but does not read
// as a record (cut short, edited by hand) is never overwritten: the save first moves it aside to
// "<path>.bad-<epoch seconds>" (core/common/document_file.h).
//
// Any thread, but two savers of one file must serialise their calls.
#pragma once

#include <optional>
#include <string>

#include "core/common/document_file.h"
#include "core/sessions/auto_resume.h"

namespace mox::AutoResumeFile {

// The record stored at `path`; nothing when there is no file or it cannot be read as one (then
// the next decision is a first run, which resumes nothing). Reads only.
std::optional<AutoResume::Record> load(const std::string& path);

// Writes the record to `path`, first moving aside a file there that does not read as one; `now`
// names the moved file. When the bad file cannot be moved, nothing is written.
DocumentFile::Saved save(const std::string& path, const AutoResume::Record& record, double now);

}  // namespace mox::AutoResumeFile
