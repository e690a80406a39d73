#include "core/access/access_audit.h"

#include <fstream>
#include <map>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/whole_file.h"
#include "base/text/internet_time.h"
#include "file_text.h"
#include "temp_dir.h"

namespace mox::AccessAudit {
namespace {

double at(const char* iso) { return *ovix::text::parse_internet_time(iso, ovix::text::Fraction::none); }

Entry sample() {
  Entry e;
  e.at = at("2025-03-01T09:30:05Z");
  e.seconds = 42;
  e.actor = "driver:ana@studio";
  e.login = "ana@example.com";
  e.kind = "person";
  e.op = "attach";
  e.session = "0a1b2c3d";
  e.project = "a/b";
  e.view = "terminal";
  e.bytes = 1234;
  e.lines = 0;
  e.scrubbed = 3;
  e.ended = "closed";
  return e;
}

using ovix::test::lines_of;

std::string read(const std::string& path) { return ovix::test::file_text(path); }

TEST(AccessAuditLine, ExactBytesAndRoundTrip) {
  const std::string expected =
      R"({"actor":"driver:ana@studio","at":"2025-03-01T09:30:05Z","bytes":1234,"ended":"closed",)"
      R"("kind":"person","lines":0,"login":"ana@example.com","op":"attach","project":"a\/b",)"
      R"("schema":"mox.access.audit\/1","scrubbed":3,"seconds":42,"session":"0a1b2c3d",)"
      R"("view":"terminal"})"
      "\n";
  EXPECT_EQ(line(sample()), expected);
  const auto back = parse(expected.substr(0, expected.size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample());
  EXPECT_EQ(back->project, "a/b");

  // Fractions of a second are not written; control characters are escaped; bad UTF-8 becomes
  // U+FFFD rather than losing the entry.
  Entry odd = sample();
  odd.at += 0.75;
  odd.ended = "line\nbreak\x01";
  odd.actor = "bad \xFF byte";
  const std::string written = line(odd);
  EXPECT_NE(written.find(R"("at":"2025-03-01T09:30:05Z")"), std::string::npos);
  EXPECT_NE(written.find(R"("ended":"line\nbreak\u0001")"), std::string::npos);
  EXPECT_EQ(parse(written.substr(0, written.size() - 1))->actor, "bad \uFFFD byte");
}

TEST(AccessAuditParse, WhatReadsAndWhatDoesNot) {
  const std::string good = line(sample()).substr(0, line(sample()).size() - 1);
  const auto with = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  EXPECT_FALSE(parse(with("audit\\/1", "audit\\/2")));
  EXPECT_FALSE(parse(with(R"("at":"2025-03-01T09:30:05Z",)", "")));
  EXPECT_FALSE(parse(with("09:30:05Z", "09:30:05.250Z")));
  EXPECT_FALSE(parse(with("09:30:05Z", "9:30:05Z")));
  EXPECT_FALSE(parse("[1]"));
  EXPECT_FALSE(parse("not json"));
  EXPECT_EQ(parse(with("09:30:05Z", "10:30:05+01:00"))->at, sample().at);

  EXPECT_EQ(parse(with(R"("bytes":1234)", R"("bytes":"12")"))->bytes, 0);
  EXPECT_EQ(parse(with(R"("bytes":1234)", R"("bytes":12.0)"))->bytes, 12);
  EXPECT_EQ(parse(with(R"("bytes":1234)", R"("bytes":12.5)"))->bytes, 0);
  EXPECT_EQ(parse(with(R"("bytes":1234)", R"("bytes":1e300)"))->bytes, INT64_MAX);
  EXPECT_EQ(parse(with(R"("bytes":1234)", R"("bytes":18446744073709551615)"))->bytes, INT64_MAX);
  EXPECT_EQ(parse(with(R"("bytes":1234)", R"("bytes":-5)"))->bytes, -5);
  EXPECT_EQ(parse(with(R"("ended":"closed",)", ""))->ended, "");
  EXPECT_EQ(parse(with(R"("ended":"closed")", R"("ended":7)"))->ended, "");
}

TEST(AccessAuditAppend, FirstAppendMakesAPrivateFolderAndFile) {
  ovix::test::TempDir dir;
  const std::string path = defaultPath(dir.path());
  EXPECT_EQ(path, dir.path() + "/Library/Logs/Mox/access-audit.jsonl");
  append(sample(), path);
  EXPECT_EQ(read(path), line(sample()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir.path() + "/Library/Logs/Mox").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  append(sample(), path);
  EXPECT_EQ(read(path), line(sample()) + line(sample()));
}

TEST(AccessAuditAppend, RefusesLinksAndTightensAnOpenFolderOfOurs) {
  ovix::test::TempDir dir;
  const std::string target = dir / "target";
  ASSERT_EQ(::symlink(target.c_str(), (dir / "audit.jsonl").c_str()), 0);
  const Appended linked = append(sample(), dir / "audit.jsonl");
  EXPECT_FALSE(linked.written);
  EXPECT_NE(linked.error, "");
  EXPECT_EQ(read(target), "<none>");

  // A folder of ours that others could write to is made private, and the line goes in.
  ASSERT_EQ(::mkdir((dir / "open").c_str(), 0777), 0);
  for (const mode_t mode : {0777, 0770, 0720}) {
    ASSERT_EQ(::chmod((dir / "open").c_str(), mode), 0);
    const Appended appended = append(sample(), dir / "open/audit.jsonl");
    EXPECT_TRUE(appended.written) << appended.error;
    EXPECT_TRUE(appended.tightened);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "open").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(read(dir / "open/audit.jsonl"), line(sample()) + line(sample()) + line(sample()));
  const Appended again = append(sample(), dir / "open/audit.jsonl");
  EXPECT_TRUE(again.written);
  EXPECT_FALSE(again.tightened);

  // A folder that is a link is no private folder, and the result says so.
  ASSERT_EQ(::symlink((dir / "open").c_str(), (dir / "linked").c_str()), 0);
  const Appended through = append(sample(), dir / "linked/audit.jsonl");
  EXPECT_FALSE(through.written);
  EXPECT_EQ(through.error, (dir / "linked") + " is not a private folder of yours");
}

// Fills a file to `size` bytes of whole lines of `width` bytes (the last one shorter when needed).
std::string filler(std::size_t size, std::size_t width) {
  std::string out;
  while (out.size() < size) {
    const std::size_t n = std::min(width, size - out.size());
    out.append(n - 1, 'x');
    out.push_back('\n');
  }
  return out;
}

TEST(AccessAuditAppend, TrimsPastTwoMebibytesToWholeNewestLines) {
  ovix::test::TempDir dir;
  const std::string path = dir / "audit.jsonl";
  const std::string entry = line(sample());

  // Exactly 2 MiB after the append: kept as it is.
  const std::string exact = filler(static_cast<std::size_t>(maxBytes) - entry.size(), 1000);
  ASSERT_TRUE(ovix::files::write_whole(path, exact));
  append(sample(), path);
  EXPECT_EQ(read(path).size(), static_cast<std::size_t>(maxBytes));

  // One byte more: cut to at most 1 MiB that starts right after a line feed.
  const std::string over = filler(static_cast<std::size_t>(maxBytes) - entry.size() + 1, 1000);
  ASSERT_TRUE(ovix::files::write_whole(path, over));
  append(sample(), path);
  const std::string kept = read(path);
  EXPECT_LE(kept.size(), 1'048'576u);
  EXPECT_GT(kept.size(), 1'048'576u - 1000);
  const std::string whole = over + entry;
  EXPECT_EQ(whole.substr(whole.size() - kept.size()), kept);
  EXPECT_EQ(whole[whole.size() - kept.size() - 1], '\n');
  EXPECT_TRUE(kept.ends_with(entry));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A line longer than what is kept goes whole: the file starts with the entry after it.
  const std::string long_line = std::string(static_cast<std::size_t>(maxBytes) - 1, 'y') + "\n";
  ASSERT_TRUE(ovix::files::write_whole(path, long_line));
  append(sample(), path);
  EXPECT_EQ(read(path), entry);
}

TEST(AccessAuditRecent, NewestEntriesOldestFirst) {
  ovix::test::TempDir dir;
  const std::string path = dir / "audit.jsonl";
  EXPECT_TRUE(recent(5, path).empty());
  std::string text;
  for (int i = 1; i <= 5; ++i) {
    Entry e = sample();
    e.seconds = i;
    text += line(e);
    if (i == 2) text += "\n\n";
    if (i == 3) text += "{\"schema\":\"other\"}\ntruncated line\n";
  }
  ASSERT_TRUE(ovix::files::write_whole(path, text));
  const auto seconds_of = [](const std::vector<Entry>& entries) {
    std::vector<std::int64_t> out;
    for (const auto& e : entries) out.push_back(e.seconds);
    return out;
  };
  EXPECT_EQ(seconds_of(recent(3, path)), (std::vector<std::int64_t>{3, 4, 5}));
  EXPECT_EQ(seconds_of(recent(99, path)), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(recent(0, path).empty());
  EXPECT_TRUE(recent(-3, path).empty());
}

// Appends `count` entries whose `seconds` number them, from a child process; returns its pid.
pid_t appender(const std::string& path, const std::string& who, int count, std::size_t pad,
               std::int64_t cap) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    Entry e = sample();
    e.actor = who;
    e.ended = std::string(pad, 'p');
    for (int i = 0; i < count; ++i) {
      e.seconds = i;
      append(e, path, cap);
    }
    ::_exit(0);
  }
  return pid;
}

void wait_for(pid_t pid) {
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What two writers left: for each, the numbers of its entries in file order. Every line must be
// a whole entry.
std::map<std::string, std::vector<std::int64_t>> written_by(const std::string& path) {
  std::map<std::string, std::vector<std::int64_t>> out;
  for (const std::string& l : lines_of(read(path))) {
    const auto entry = parse(l);
    EXPECT_TRUE(entry) << "torn line: " << l.substr(0, 80);
    if (entry) out[entry->actor].push_back(entry->seconds);
  }
  return out;
}

TEST(AccessAuditAppend, TwoProcessesAppendingAtOnceLoseNoLine) {
  ovix::test::TempDir dir;
  const std::string path = dir / "audit.jsonl";
  const pid_t a = appender(path, "a", 1000, 0, maxBytes);
  const pid_t b = appender(path, "b", 1000, 0, maxBytes);
  wait_for(a);
  wait_for(b);
  std::vector<std::int64_t> all(1000);
  for (int i = 0; i < 1000; ++i) all[static_cast<std::size_t>(i)] = i;
  const auto by = written_by(path);
  EXPECT_EQ(by.at("a"), all);
  EXPECT_EQ(by.at("b"), all);
}

// Four writers append about 2.5 MB in all, so the file is trimmed once, at the cap, while the
// other writers wait for the trimmer's lock. Each writer's surviving entries must be its newest
// ones with no gap: a writer that waited on the replaced file appends to the new one, and the trim
// loses no line written after the lines it keeps.
TEST(AccessAuditAppend, ATrimWhileOthersAppendKeepsWholeNewestLines) {
  ovix::test::TempDir dir;
  const std::string path = dir / "audit.jsonl";
  std::vector<pid_t> writers;
  for (const char* who : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
    writers.push_back(appender(path, who, 500, 300, maxBytes));
  }
  for (const pid_t pid : writers) wait_for(pid);
  EXPECT_LE(static_cast<std::int64_t>(read(path).size()), maxBytes);
  const auto by = written_by(path);
  ASSERT_FALSE(by.empty());
  for (const auto& [who, numbers] : by) {
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), 499) << who;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
      ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << who << " lost a line";
    }
  }
}

}  // namespace
}  // namespace mox::AccessAudit
