// The record of a terminal session: its keys, its state words, and its atomic private file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/json_writer.h"
#include "base/whole_file.h"
#include "hold/holder/holder_loop.h"
#include "hold/holder/session_status.h"
#include "hold/holder/state_fixture.h"

namespace ovix::test {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

using SessionStatus = StateFixture;

TEST_F(SessionStatus, TerminalSessionKeys) {
  state.boot_id = "boottime:5.000000";
  state.created_at = 1700000000.25;
  term().child_pid = 4242;
  state.cols = 100;
  state.rows = 30;
  state.bytes_per_sec = 1234.9;
  term().signals = {9, -1, 0};
  add_viewer(Role::owner, false, "ann");
  add_viewer();
  add_viewer(Role::viewer, true);
  const json record = session_status_at(state, Monotonic::now(), 1700000001.5);

  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "boot_id", "bytes_per_sec", "cols", "command", "created_at", "crew", "cwd",
                      "gate", "holder", "holder_pid", "id", "lane", "last_seen", "pid", "rows",
                      "schema", "signals", "state", "verdicts", "viewer_actors", "viewers",
                      "viewers_read_only"}));
  EXPECT_EQ(record["boot_id"], "boottime:5.000000");
  EXPECT_EQ(record["bytes_per_sec"], 1234);
  EXPECT_EQ(record["command"], json({"sh", "-c", "true"}));
  EXPECT_EQ(record["created_at"], 1700000000.25);
  EXPECT_EQ(record["holder"], "ovix-hold 0.1.0+b7077b791");
  EXPECT_EQ(record["holder_pid"], ::getpid());
  EXPECT_EQ(record["lane"], "raw");
  EXPECT_EQ(record["last_seen"], 1700000001.5);
  EXPECT_EQ(record["pid"], 4242);
  EXPECT_EQ(record["schema"], 1);
  EXPECT_EQ(record["signals"], json({-1, 0, 9}));
  EXPECT_EQ(record["state"], "idle");
  EXPECT_EQ(record["gate"], json::array());
  EXPECT_EQ(record["verdicts"], json::object());
  EXPECT_EQ(record["viewers"], 3);
  EXPECT_EQ(record["viewers_read_only"], 1);
  EXPECT_EQ(record["viewer_actors"],
            json::parse(R"([{"actor":"ann","role":"owner","viewer":1},{"actor":null,"role":"viewer","viewer":3}])"));

  // Keys that appear only when they apply.
  term().exit_code = 3;
  state.last_output_at = 1700000000.5;
  state.options.owner_only = true;
  state.options.recovered_from = "beef";
  state.events = EventsLog{"ab12.events.jsonl"};
  const json more = session_status_at(state, Monotonic::now(), 0);
  EXPECT_EQ(more["exit_code"], 3);
  EXPECT_EQ(more["last_output_at"], 1700000000.5);
  EXPECT_EQ(more["owner_only"], true);
  EXPECT_EQ(more["recovered_from"], "beef");
  EXPECT_EQ(more["events_file"], "ab12.events.jsonl");
  EXPECT_EQ(more["state"], "exited");
  state.created_at = std::nan("");
  EXPECT_TRUE(session_status_at(state, Monotonic::now(), 0)["created_at"].is_null());
}

TEST_F(SessionStatus, StateWords) {
  const auto now = Monotonic::now();
  EXPECT_EQ(state_word(state, now), "idle");
  state.last_output = now - milliseconds(1200);
  EXPECT_EQ(state_word(state, now), "working");
  state.last_output = now - milliseconds(1500);
  EXPECT_EQ(state_word(state, now), "idle");
  term().gates.push_back({{{"id", "m-12345678"}}, now});  // deadline reached: not open
  EXPECT_EQ(state_word(state, now), "idle");
  term().gates.push_back({{{"id", "m-87654321"}}, now + milliseconds(1)});
  EXPECT_EQ(state_word(state, now), "waiting");
  // Only open gates show in the record.
  EXPECT_EQ(session_status_at(state, now, 0)["gate"], json::array({{{"id", "m-87654321"}}}));
  term().gates.clear();
  term().attention = true;
  EXPECT_EQ(state_word(state, now), "waiting");
  term().exit_code = 0;
  EXPECT_EQ(state_word(state, now), "exited");
}

TEST_F(SessionStatus, RecordFileIsPrivateCompactAndReplacedWhole) {
  ASSERT_TRUE(write_record(state).ok());
  struct stat first {};
  ASSERT_EQ(::stat(state.record_path.c_str(), &first), 0);
  EXPECT_EQ(first.st_mode & 0777, 0600u);
  const auto text = files::read_all(state.record_path);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("{\"boot_id\":"));
  EXPECT_TRUE(text->ends_with("}"));
  EXPECT_EQ(text->find('\n'), std::string::npos);
  EXPECT_EQ(*text, ovix::json::write(json::parse(*text)).value());  // compact, keys sorted
  EXPECT_EQ(json::parse(*text)["id"], "ab12");

  state.cols = 99;
  ASSERT_TRUE(write_record(state).ok());
  struct stat second {};
  ASSERT_EQ(::stat(state.record_path.c_str(), &second), 0);
  EXPECT_NE(first.st_ino, second.st_ino);  // a new file moved into place, not rewritten
  EXPECT_EQ(json::parse(*files::read_all(state.record_path))["cols"], 99);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary left";

  // A record that cannot be written says why, and leaves the old one.
  state.record_path = dir + "/missing/ab12.json";
  const Result<void> missing = write_record(state);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_EQ(json::parse(*files::read_all(dir + "/ab12.json"))["cols"], 99);
}

// A record that would differ from the file only in its time is not written again, until the file
// is kRecordHeartbeat old or is no longer the one written.
TEST_F(SessionStatus, ARecordWithNothingNewIsNotWrittenAgain) {
  const auto inode = [&] {
    struct stat st {};
    return ::stat(state.record_path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto seen = [&] { return json::parse(*files::read_all(state.record_path))["last_seen"]; };
  ASSERT_TRUE(write_record(state).ok());
  const auto written = inode();
  const json first_seen = seen();

  state.now.mono += std::chrono::seconds(5);
  state.now.wall += 5;
  ASSERT_TRUE(write_record(state).ok());
  EXPECT_EQ(inode(), written);
  EXPECT_EQ(seen(), first_seen);

  // Something new: written, with its time.
  state.cols = 99;
  ASSERT_TRUE(write_record(state).ok());
  EXPECT_NE(inode(), written);
  EXPECT_EQ(seen(), state.now.wall);

  // Nothing new, but the file is as old as the heartbeat.
  const auto changed = inode();
  state.now.mono += kRecordHeartbeat;
  state.now.wall += 60;
  ASSERT_TRUE(write_record(state).ok());
  EXPECT_NE(inode(), changed);
  EXPECT_EQ(seen(), state.now.wall);

  // Nothing new, but the file was removed, or another put in its place.
  ::unlink(state.record_path.c_str());
  ASSERT_TRUE(write_record(state).ok());
  EXPECT_EQ(json::parse(*files::read_all(state.record_path))["cols"], 99);
  ASSERT_TRUE(files::write_whole(state.record_path, "{}"));
  ASSERT_TRUE(write_record(state).ok());
  EXPECT_EQ(json::parse(*files::read_all(state.record_path))["cols"], 99);
}

TEST_F(SessionStatus, PublishSendsTheSameObjectToEveryViewer) {
  const auto a = add_viewer();
  const auto b = add_viewer(Role::viewer);
  publish_status(state);
  const auto to_a = replies(a);
  const auto to_b = replies(b);
  ASSERT_EQ(to_a.size(), 1u);
  ASSERT_EQ(to_b.size(), 1u);
  EXPECT_EQ(to_a[0]["viewers"], 2);
  EXPECT_FALSE(to_a[0].contains("op"));
  EXPECT_EQ(to_a[0]["id"], to_b[0]["id"]);
}

// Status frames to viewers: none when only the time moved, and at most one per kStatusGap; one
// held back is sent when its time comes, and the latest state is the one sent.
TEST_F(SessionStatus, StatusFramesAreCoalesced) {
  const auto a = add_viewer();
  publish_status(state);
  ASSERT_EQ(replies(a).size(), 1u);

  state.now.wall += 1;  // the once-a-second refresh, nothing else changed
  state.now.mono += kStatusGap;
  publish_status(state);
  EXPECT_TRUE(replies(a).empty());

  const auto start = state.now.mono;
  state.cols = 90;
  publish_status(state);
  ASSERT_EQ(replies(a).size(), 1u);
  state.cols = 91;
  state.now.mono = start + milliseconds(10);
  publish_status(state);
  state.cols = 92;
  publish_status(state);
  EXPECT_TRUE(replies(a).empty());
  EXPECT_EQ(next_wake(state, state.now.mono), start + kStatusGap);
  state.now.mono = start + kStatusGap - milliseconds(1);
  publish_due_status(state);
  EXPECT_TRUE(replies(a).empty());
  state.now.mono = start + kStatusGap;
  publish_due_status(state);
  const auto sent = replies(a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["cols"], 92);
  EXPECT_FALSE(state.status_due_at);
}

}  // namespace
}  // namespace ovix::test
