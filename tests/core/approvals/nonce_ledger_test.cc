/*
 * Tests a ledger file that remembers used pairs of request id and nonce, one JSON line per pair,
 * so that a pair can be consumed once. The state that counts is in the file: instances, threads
 * and processes that share a path see each other's uses. consume() checks and records together and
 * returns true to one caller, while consumed() and the static holds() just look. A pair that
 * cannot be written down and read back must be refused, because a use without a trace could be
 * repeated.
 */
#include "core/approvals/nonce_ledger.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "approvals_fixture.h"
#include "file_text.h"

namespace mox {
namespace {

using ovix::test::file_text;

TEST(NonceLedger, ConsumesOnceMakingFolderAndPrivateFile) {
  ovix::test::TempDir dir;
  const std::string path = dir / "a/b/approvals-consumed.jsonl";
  NonceLedger ledger(path);
  // Neither the folders nor the file exist yet, and a missing ledger reads as one without uses.
  EXPECT_FALSE(ledger.consumed("D1", "n1"));
  EXPECT_TRUE(ledger.consume("D1", "n1"));
  EXPECT_EQ(file_text(path), "{\"d\":\"D1\",\"n\":\"n1\"}\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_FALSE(ledger.consume("D1", "n1"));
  // A refused second use leaves the file byte for byte as it was.
  EXPECT_EQ(file_text(path), "{\"d\":\"D1\",\"n\":\"n1\"}\n");
  EXPECT_TRUE(ledger.consumed("D1", "n1"));
  // A new instance knows the pair, so the answer comes from the file and not from the first
  // object's memory.
  EXPECT_TRUE(NonceLedger(path).consumed("D1", "n1"));
  EXPECT_FALSE(NonceLedger(path).consume("D1", "n1"));

  // Same request with another nonce, same nonce for another request: other pairs.
  EXPECT_FALSE(ledger.consumed("D1", "n2"));
  EXPECT_TRUE(ledger.consume("D1", "n2"));
  EXPECT_TRUE(ledger.consume("D2", "n1"));
  EXPECT_EQ(ovix::test::lines_of(file_text(path)).size(), 3u);
}

TEST(NonceLedger, LineIsCompactWithSlashUnescaped) {
  EXPECT_EQ(NonceLedger::line("a/b", "c\"d"), "{\"d\":\"a/b\",\"n\":\"c\\\"d\"}\n");
  // A lone ff byte is not UTF-8 and has no JSON form; the empty line tells consume() that there is
  // nothing to write.
  EXPECT_EQ(NonceLedger::line("\xff", "n"), "");
  ovix::test::TempDir dir;
  NonceLedger ledger(dir / "l.jsonl");
  EXPECT_FALSE(ledger.consume("\xff", "n"));  // a pair that cannot be written is refused
  // The id alone fills kMaxLine, so the line would be longer than that. Readers skip such lines,
  // and the use would be forgotten as soon as it was written.
  EXPECT_FALSE(ledger.consume(std::string(NonceLedger::kMaxLine, 'd'), "n"));
  EXPECT_TRUE(ledger.consume("a/b", "c\"d"));
  EXPECT_TRUE(ledger.consumed("a/b", "c\"d"));
}

TEST(NonceLedger, DamagedLinesCostOnlyThemselves) {
  ovix::test::TempDir dir;
  const std::string path = dir / "l.jsonl";
  // Good pairs stand between damaged lines, and the text ends in the middle of a line, as after an
  // interrupted write.
  test::writeFile(path,
                  "garbage\n"
                  "\n"
                  "{\"d\":5,\"n\":\"x\"}\n"
                  "{\"d\":\"A\",\"n\":\"1\"}\n"
                  "{\"d\":\"\xff\xfe\",\"n\":\"bad utf-8\"}\n"
                  "{\"d\":\"B\",\"n\":\"2\",\"note\":7}\n"
                  "{\"n\":\"3\",\"d\":\"C\"}\n"
                  "{\"d\":\"C\",\"n\":\"4\"}\n"
                  "{\"d\":\"D\",\"n\":");
  NonceLedger ledger(path);
  EXPECT_TRUE(ledger.consumed("A", "1"));
  EXPECT_FALSE(ledger.consumed("B", "2"));  // a value that is no string spoils its line
  EXPECT_TRUE(ledger.consumed("C", "3"));
  EXPECT_TRUE(ledger.consumed("C", "4"));
  // The number 5 in the file is not turned into the text "5".
  EXPECT_FALSE(ledger.consumed("5", "x"));
  EXPECT_FALSE(ledger.consume("A", "1"));

  // The cut last line is ended before the new line, so the new one reads on its own.
  EXPECT_TRUE(ledger.consume("D", "5"));
  // Joined to the cut line, the new pair would give {"d":"D","n":{"d":"D","n":"5"} with a brace
  // missing, and the use would be lost.
  const std::string text = file_text(path);
  EXPECT_TRUE(text.ends_with("{\"d\":\"D\",\"n\":\n{\"d\":\"D\",\"n\":\"5\"}\n")) << text;
  EXPECT_TRUE(NonceLedger(path).consumed("D", "5"));
}

TEST(NonceLedger, ReadsEveryJsonSpellingOfAPair) {
  // Each spelling decodes to the pair a/b and x, so lines must be parsed and not compared as text.
  // Where "d" appears twice the last value counts, and further keys are allowed if their values
  // are strings.
  const char* spellings[] = {
      R"({"d":"a/b","n":"x"})",
      R"({"d":"a\/b","n":"x"})",
      R"({"n":"x","d":"a/b"})",
      R"( { "d" : "a/b" , "n" : "x" } )",
      R"({"d":"\u0061/b","n":"x"})",
      R"({"d":"zz","n":"x","d":"a/b"})",
      R"({"d":"a/b","n":"x","by":"ana"})",
      "{\"d\":\"a/b\",\"n\":\"x\"}\r",
  };
  for (const char* line : spellings) {
    EXPECT_TRUE(NonceLedger::holds(std::string(line) + "\n", "a/b", "x")) << line;
    EXPECT_TRUE(NonceLedger::holds(line, "a/b", "x")) << line;  // as a last line without "\n"
    EXPECT_FALSE(NonceLedger::holds(line, "a/b", "y")) << line;
  }
  // These lack a key, are no object, carry a value that is no string, are cut short, or have more
  // text behind the object.
  const char* not_pairs[] = {
      R"({"d":"a/b"})",
      R"(["a/b","x"])",
      R"({"d":"a/b","n":"x","m":1})",
      R"({"d":"a/b","n":"x")",
      R"({"d":"a/b","n":"x"}{})",
  };
  for (const char* line : not_pairs) EXPECT_FALSE(NonceLedger::holds(line, "a/b", "x")) << line;
  // A line far longer than any pair is skipped, and the lines after it still count.
  const std::string huge = "{\"d\":\"" + std::string(NonceLedger::kMaxLine, 'q') + "\",\"n\":\"x\"}\n";
  EXPECT_TRUE(NonceLedger::holds(huge + "{\"d\":\"a/b\",\"n\":\"x\"}\n", "a/b", "x"));
}

TEST(NonceLedger, FindsPairsAcrossReadBoundaries) {
  // The file is read in pieces of 256 KiB: pairs whose lines straddle a piece's end still count,
  // and so does the pair after an over-long line that straddles one.
  ovix::test::TempDir dir;
  const std::string path = dir / "l.jsonl";
  auto id = [](int i) {
    char text[16];
    // The fixed seven digits make all these lines equally long, so the line at a given byte offset
    // can be computed.
    std::snprintf(text, sizeof text, "D%07d", i);
    return std::string(text);
  };
  std::string text;
  const std::size_t length = NonceLedger::line(id(0), "n").size();
  // A line is 25 bytes, so 786432 / 25 gives 31457 lines. They end at byte 786425, and the
  // over-long line then starts 7 bytes before the third boundary and runs across it.
  const int count = static_cast<int>(3 * 256 * 1024 / length);
  for (int i = 0; i < count; ++i) text += NonceLedger::line(id(i), "n");
  text += "{\"d\":\"" + std::string(NonceLedger::kMaxLine + 10, 'q') + "\",\"n\":\"n\"}\n";
  text += NonceLedger::line("after-the-long-one", "n");
  test::writeFile(path, text);
  NonceLedger ledger(path);
  for (const std::size_t boundary : {std::size_t{256 * 1024}, std::size_t{512 * 1024}}) {
    const int straddling = static_cast<int>(boundary / length);
    for (int i = straddling - 1; i <= straddling + 1; ++i) EXPECT_TRUE(ledger.consumed(id(i), "n")) << i;
  }
  EXPECT_TRUE(ledger.consumed(id(count - 1), "n"));
  EXPECT_TRUE(ledger.consumed("after-the-long-one", "n"));
  EXPECT_FALSE(ledger.consumed(id(count), "n"));
  EXPECT_FALSE(ledger.consumed(std::string(NonceLedger::kMaxLine + 10, 'q'), "n"));
}

TEST(NonceLedger, RefusesWhatItCannotKeep) {
  ovix::test::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  EXPECT_FALSE(NonceLedger(dir / "folder").consume("D", "n"));
  // The target does not exist, so a consume() that followed the link would create it and succeed.
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(NonceLedger(dir / "link").consume("D", "n"));
  // A folder that others may write could lose the ledger and with it every use.
  ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0777), 0);
  // mkdir() lets the umask take bits away; chmod() sets the open mode for certain.
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 0777), 0);
  EXPECT_FALSE(NonceLedger(dir / "shared/l.jsonl").consume("D", "n"));
}

TEST(NonceLedger, RacingProcessesGiveOneSuccess) {
  ovix::test::TempDir dir;
  const std::string path = dir / "l.jsonl";
  constexpr int kRounds = 10;
  constexpr int kRacers = 4;
  for (int round = 0; round < kRounds; ++round) {
    const std::string nonce = "n" + std::to_string(round);
    // The pipe is the starting gate: racers block reading it until its last write end is closed.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> racers;
    for (int i = 0; i < kRacers; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(go[1]);
        // The child has closed its own copy of the write end; had it stayed open, the end of file
        // would never arrive. read() then returns 0 and ends the loop, which repeats only on an
        // error such as an interrupted call.
        char c;
        while (::read(go[0], &c, 1) < 0) {
        }
        // Each racer makes its ledger after the fork, so nothing but the file connects them.
        // _exit() hands the result over as a status without running destructors or exit handlers
        // copied from the parent.
        NonceLedger ledger(path);
        ::_exit(ledger.consume("D", nonce) ? 0 : 1);
      }
      racers.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // end of file releases every racer at once
    int winners = 0;
    for (const pid_t pid : racers) {
      int st = 0;
      ASSERT_EQ(::waitpid(pid, &st, 0), pid);
      // A crashed racer must fail the test and not pass for a loser.
      ASSERT_TRUE(WIFEXITED(st));
      if (WEXITSTATUS(st) == 0) ++winners;
    }
    EXPECT_EQ(winners, 1) << nonce;
  }
  // One line per round shows that the losers wrote nothing.
  EXPECT_EQ(ovix::test::lines_of(file_text(path)).size(), static_cast<std::size_t>(kRounds));
}

TEST(NonceLedger, RacingThreadsAndInstancesGiveOneSuccess) {
  ovix::test::TempDir dir;
  const std::string path = dir / "l.jsonl";
  // Even-numbered threads use one instance and odd ones the other, so both races are covered:
  // within an object and between two objects of one process. POSIX record locks belong to the
  // whole process and would not keep these apart.
  NonceLedger shared(path);
  NonceLedger second(path);
  for (int round = 0; round < 20; ++round) {
    const std::string nonce = "n" + std::to_string(round);
    std::atomic<int> winners{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      // i is captured by value because the loop goes on changing it; the rest is by reference,
      // which holds because the threads are joined within the round.
      threads.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        if ((i % 2 == 0 ? shared : second).consume("D", nonce)) ++winners;
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1) << nonce;
  }
}

}  // namespace
}  // namespace mox
