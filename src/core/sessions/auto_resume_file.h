// The auto-resume record on disk: the caller names the file and keeps the last claimed record
// there between runs, so that a restart of the front end within one boot finds the boot handled.
//
// A save replaces the file atomically (mode 0600), and a file that is there but does not read
// as a record (cut short, edited by hand) is never overwritten: the save first moves it aside to
// "<path>.bad-<epoch seconds>" (core/common/document_file.h). claim() reads, decides and stores
// under the record's lock, so of two front ends that start at once after a boot only one claims
// it: the other finds the claim and is AlreadyHandled.
//
// Any thread, any process.
#pragma once

#include <functional>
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

// One decision under the record's lock: `decide` gets the stored record (as load() reads it); a
// Claim it returns is stored before the lock is let go.
struct Claimed {
  std::optional<AutoResume::Decision> decision;  // none when the lock could not be taken
  DocumentFile::Saved saved;  // the claim's save; ok, with nothing saved, for other decisions
};
using Decide = std::function<AutoResume::Decision(const std::optional<AutoResume::Record>& previous)>;
// Resume the claim's sessions only when `saved.ok`: a claim that was not stored could be made
// again by the next run.
Claimed claim(const std::string& path, const Decide& decide, double now);

}  // namespace mox::AutoResumeFile
