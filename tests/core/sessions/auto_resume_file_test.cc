/*
 * Saves and loads the AutoResume record through a file in a fresh temporary folder, and passes
 * what was loaded to AutoResume::decide. A saved record makes its boot count as handled; a damaged
 * one loads as no record, which makes the boot a first run. The next save then moves the damaged
 * file aside before the new record takes its place.
 */
#include "core/sessions/auto_resume_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../../temp_dir.h"
#include "base/files.h"

namespace mox {
namespace {

using AutoResume::Record;

constexpr double kBoot = 1714000000;

TEST(AutoResumeFile, KeepsTheRecordBetweenRuns) {
  ovix::test::TempDir dir;
  const std::string path = dir / "auto-resume.json";
  EXPECT_EQ(AutoResumeFile::load(path), std::nullopt) << "no file yet";

  // The fractional time and the non-ASCII title must survive the file unchanged, as the whole
  // record is compared.
  const Record record(kBoot, kBoot + 90.25, "resume", {"4f1c77e2-0b1a-4c0e-9d55-1e2f3a4b5c6d", "hold:ab12"},
                      {{"hold:cd34", "WEB \u00B7 INTENT 12", "the holder can't resume it"}});
  const DocumentFile::Saved saved = AutoResumeFile::save(path, record, kBoot + 91);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(AutoResumeFile::load(path), record);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A later run of the same boot finds it handled.
  EXPECT_EQ(AutoResume::decide(kBoot, AutoResumeFile::load(path), true, {}, std::vector<HolderRecovery::Row>{},
                               {}, kBoot + 500, [](const SessionLedger::Entry&) { return std::nullopt; }),
            AutoResume::Decision(AutoResume::AlreadyHandled{}));
}

TEST(AutoResumeFile, AnUnreadableRecordResumesNothingAndIsKeptAside) {
  ovix::test::TempDir dir;
  const std::string path = dir / "auto-resume.json";
  const std::string whole = AutoResume::write(Record(kBoot - 86400, kBoot - 86000, "resume", {"a"}));
  // Half a document, valid JSON without the other fields, and a byte that is not UTF-8. The last
  // one stays on disk for the steps below.
  for (const std::string& bad : {whole.substr(0, whole.size() / 2), std::string("{\"boot\":1}"), std::string("\xff")}) {
    { std::ofstream(path, std::ios::trunc) << bad; }
    EXPECT_EQ(AutoResumeFile::load(path), std::nullopt) << bad;
  }

  // Without a record the boot is a first run: nothing is resumed, however much was lost.
  SessionLedger::Entry lost;
  lost.sessionId = "a";
  // Lost in this very restart, so it would be a candidate if a record had been readable.
  lost.lostInRestart = kBoot;
  const AutoResume::Decision d =
      AutoResume::decide(kBoot, AutoResumeFile::load(path), true, {lost}, std::vector<HolderRecovery::Row>{}, {},
                         kBoot + 90, [](const SessionLedger::Entry&) { return std::nullopt; });
  ASSERT_TRUE(std::holds_alternative<AutoResume::Claim>(d));
  const Record first = std::get<AutoResume::Claim>(d).record;
  EXPECT_EQ(first.outcome, "first_run");
  EXPECT_TRUE(first.resumed.empty());

  const DocumentFile::Saved saved = AutoResumeFile::save(path, first, kBoot + 90);
  ASSERT_TRUE(saved.ok) << saved.error;
  ASSERT_TRUE(saved.setAside);
  // The suffix is the time of the save in whole seconds: kBoot + 90.
  EXPECT_EQ(*saved.setAside, path + ".bad-1714000090");
  EXPECT_EQ(ovix::files::read_all(*saved.setAside), "\xff");
  EXPECT_EQ(AutoResumeFile::load(path), first);
}

}  // namespace
}  // namespace mox
