#include "core/common/document_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../../temp_dir.h"
#include "base/files.h"
#include "concurrent_writers.h"
#include "held_lock.h"
#include "core/activity/idea_sidecar.h"
#include "core/sessions/auto_resume_file.h"
#include "core/sessions/ledger_document.h"
#include "core/sessions/ledger_file.h"

namespace mox {
namespace {

constexpr double kNow = 1714000000;

// The files in `dir` whose names begin with `prefix`.
std::vector<std::string> files_named(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

// Two processes saving one document 300 times each while a third reads it: every read finds one
// whole version, and no save ever takes a good document for a bad one and moves it aside.
TEST(DocumentFile, TwoProcessesSavingNeverShowAPartOrMoveAGoodDocumentAside) {
  ovix::test::TempDir dir;
  const std::string path = dir / "doc.json";
  const auto decodes = [](std::string_view text) { return ovix::test::race_document_whole(text); };
  const ovix::test::RaceOutcome race = ovix::test::race_writers(
      path,
      [&](int w, int n) { return DocumentFile::save(path, ovix::test::race_document(w, n), 0600, decodes, kNow).ok; },
      ovix::test::race_document_whole);
  EXPECT_TRUE(race.writers_ok);
  EXPECT_GT(race.reads, 0);
  EXPECT_EQ(race.faults, 0) << race.first_fault;
  EXPECT_FALSE(race.vanished);
  EXPECT_EQ(files_named(dir.path(), "doc.json.bad"), std::vector<std::string>{});
}

// Users that change what they read (the ledger, the idea sidecar) do it under the document's lock:
// two processes adding 100 entries each keep all 200, and a reader meanwhile meets only whole
// documents.
TEST(DocumentFile, ChangesOfTwoProcessesAreNeverLost) {
  constexpr int kAdds = 100;
  struct User {
    std::string name;
    std::function<bool(const std::string& path, const std::string& key)> add;
    std::function<std::optional<std::size_t>(std::string_view text)> count;  // nothing: no document
  };
  const std::vector<User> users = {
      {"ledger",
       [](const std::string& path, const std::string& key) {
         return LedgerFile::update(path, [&](SessionLedger& ledger) {
           SessionLedger::Entry entry;
           entry.sessionId = key;
           ledger.entries[key] = entry;
         }, kNow).ok;
       },
       [](std::string_view text) -> std::optional<std::size_t> {
         const auto ledger = LedgerDocument::read(text);
         if (!ledger) return std::nullopt;
         return ledger->entries.size();
       }},
      {"idea sidecar",
       [](const std::string& path, const std::string& key) {
         return IdeaSidecar::update(path, [&](IdeaSidecar& sidecar) { sidecar.entries[key].partner = "lane"; }, kNow).ok;
       },
       [](std::string_view text) -> std::optional<std::size_t> {
         const auto sidecar = IdeaSidecar::decode(text);
         if (!sidecar) return std::nullopt;
         return sidecar->entries.size();
       }},
  };
  for (const User& user : users) {
    SCOPED_TRACE(user.name);
    ovix::test::TempDir dir(ovix::test::race_folder());
    const std::string path = dir / "doc.json";
    const ovix::test::RaceOutcome race = ovix::test::race_writers(
        path, [&](int w, int n) { return user.add(path, std::to_string(w) + "/" + std::to_string(n)); },
        [&](std::string_view text) { return user.count(text).has_value(); }, kAdds);
    EXPECT_TRUE(race.writers_ok);
    EXPECT_EQ(race.faults, 0) << race.first_fault;
    EXPECT_EQ(user.count(ovix::files::read_all(path).value_or("")), 2u * kAdds);
    EXPECT_EQ(files_named(dir.path(), "doc.json.bad"), std::vector<std::string>{});
  }
}

// A save waits for a lock another process holds, but not for ever: after ten seconds it fails and
// the document is as it was.
TEST(DocumentFile, ASaveGivesUpOnALockHeldElsewhereAfterTenSeconds) {
  ovix::test::TempDir dir;
  const std::string path = dir / "doc.json";
  const auto decodes = [](std::string_view) { return true; };
  ASSERT_TRUE(DocumentFile::save(path, "old", 0600, decodes, kNow).ok);
  const ovix::test::HeldLock elsewhere(path);
  ASSERT_TRUE(elsewhere.held());
  const DocumentFile::Saved saved = DocumentFile::save(path, "new", 0600, decodes, kNow);
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.error, "cannot lock " + path + ": held by another process for 10 s");
  EXPECT_EQ(ovix::files::read_all(path), "old");
}

// Two front ends starting at once after a boot: one claims it and stores the claim, the other finds
// it handled, every time.
TEST(DocumentFile, OnlyOneOfTwoProcessesClaimsABoot) {
  ovix::test::TempDir dir;
  for (int round = 0; round < 20; ++round) {
    const std::string path = dir / ("auto-resume-" + std::to_string(round) + ".json");
    pid_t children[2];
    for (pid_t& child : children) {
      child = ::fork();
      if (child == 0) {
        const AutoResumeFile::Claimed claimed = AutoResumeFile::claim(
            path,
            [](const std::optional<AutoResume::Record>& previous) {
              return AutoResume::decide(kNow, previous, true, {}, std::vector<HolderRecovery::Row>{}, {}, kNow + 90,
                                        [](const SessionLedger::Entry&) { return std::nullopt; });
            },
            kNow + 90);
        if (!claimed.decision || !claimed.saved.ok) ::_exit(1);
        if (std::holds_alternative<AutoResume::Claim>(*claimed.decision)) ::_exit(10);
        ::_exit(std::holds_alternative<AutoResume::AlreadyHandled>(*claimed.decision) ? 11 : 2);
      }
    }
    std::multiset<int> outcomes;
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      outcomes.insert(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    EXPECT_EQ(outcomes, (std::multiset<int>{10, 11})) << "round " << round;
  }
}

}  // namespace
}  // namespace mox
