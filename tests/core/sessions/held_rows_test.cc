// End to end: real `ovix-hold` holders of terminal sessions, started with the library's argument
// list in a sandboxed sessions folder and killed outright, leave lost sessions behind. The
// library reads the holder's own `list --recoverable --json` output, judges the records those
// holders left, and reads the answers of the real `dismiss` verb.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/boot_id.h"
#include "base/clock.h"
#include "base/json_writer.h"
#include "base/numbers.h"
#include "base/pid.h"
#include "core/sessions/holder_args.h"
#include "core/sessions/holder_recovery.h"
#include "core/sessions/recovery_merge.h"
#include "e2e/harness.h"
#include "e2e/holder_fixture.h"

namespace mox::held_rows_test {
namespace {

using namespace ovix::test;
using ovix::test::RunResult;
using namespace HolderRecovery;
using Json = nlohmann::json;

// A terminal holder started with HolderArgs::term and a first viewer that sends a size, so the
// program starts at once. Whatever still runs at the end is killed and reaped.
class HeldSession {
 public:
  HeldSession(Sandbox& sandbox, std::string id, const std::string& crew, const std::string& cwd,
              bool ownerOnly, bool supported)
      : sandbox_(sandbox), id_(std::move(id)) {
    Process::Options options;
    options.args = HolderArgs::term(id_, crew, cwd, {"cat"}, ownerOnly, supported);
    options.env = sandbox.env;
    options.env.set("SHELL", "/bin/sh");
    options.stderr_path = sandbox.path(id_ + ".err");
    options.cwd = sandbox.home;
    holder_.emplace(Process::start(hold_program(), options));
  }
  ~HeldSession() {
    if (program_ > 1) {
      ::kill(-program_, SIGKILL);
      kill_and_reap(program_);
    }
    holder_.reset();
    reap_exited();
  }

  std::string record_path() const { return sandbox_.sessions + "/" + id_ + ".json"; }
  std::optional<Json> record() const {
    const auto text = read_file(record_path());
    if (!text) return std::nullopt;
    Json value = Json::parse(*text, nullptr, false);
    return value.is_discarded() ? std::nullopt : std::optional<Json>(value);
  }

  // Connects the first viewer and waits for the record of the running program.
  ::testing::AssertionResult started() {
    const std::string socket = sandbox_.sessions + "/" + id_ + ".sock";
    if (!wait_for_file(socket)) {
      return ::testing::AssertionFailure()
             << id_ << ": no socket; " << read_file(sandbox_.path(id_ + ".err")).value_or("");
    }
    viewer_.emplace(socket);
    if (!viewer_->connected() || !viewer_->resize(80, 24)) {
      return ::testing::AssertionFailure() << id_ << ": cannot reach the holder";
    }
    std::optional<Json> rec;
    if (!wait_until([&] { return (rec = record()) && rec->contains("pid"); })) {
      return ::testing::AssertionFailure() << id_ << ": no record";
    }
    program_ = (*rec)["pid"].get<pid_t>();
    return ::testing::AssertionSuccess();
  }

  // Kills the holder outright and reaps it: its record stays behind, a lost session.
  ::testing::AssertionResult kill_holder() {
    const pid_t pid = holder_->pid();
    if (::kill(pid, SIGKILL) != 0) return ::testing::AssertionFailure() << "kill " << pid;
    const auto status = holder_->wait();
    if (!status || !WIFSIGNALED(*status)) return ::testing::AssertionFailure() << "not killed";
    return ::testing::AssertionSuccess();
  }

  void rewrite_record(const std::function<void(Json&)>& change) {
    Json rec = record().value();
    change(rec);
    std::filesystem::remove(record_path());
    std::ofstream(record_path()) << ovix::json::write(rec).value();
  }

 private:
  Sandbox& sandbox_;
  std::string id_;
  std::optional<Process> holder_;
  std::optional<Conn> viewer_;
  pid_t program_ = -1;
};

// The current boot time, as a front end would take it from the boot identity.
double booted_at() {
  const std::string boot = ovix::boot_id();
  return ovix::text::parse_double(boot.substr(boot.find(':') + 1)).value();
}

Outcome dismiss(const Sandbox& sandbox, const std::string& id) {
  const RunResult r = run_hold(sandbox, {"dismiss", id});
  EXPECT_TRUE(r.exit_code) << r.describe();
  return outcome(r.exit_code.value_or(-1), r.out);
}

TEST(HeldRows, RowsOfSessionsThatRealHoldersLeftBehind) {
  Sandbox sandbox;
  const std::string work = sandbox.path("work");
  const std::string doomed = sandbox.path("doomed");
  std::filesystem::create_directory(work);
  std::filesystem::create_directory(doomed);

  // The installed holder's usage text names --owner-only, so an owner-only session may start.
  const RunResult help = run_hold(sandbox, {"--help"});
  ASSERT_EQ(help.exit_code, 0) << help.describe();
  const bool supported = HolderArgs::knowsOwnerOnly(help.out + help.err);
  EXPECT_TRUE(supported);

  const double before = ovix::now_epoch_secs();
  std::map<std::string, std::unique_ptr<HeldSession>> held;
  const struct {
    const char* id;
    const char* crew;
    std::string cwd;
    bool ownerOnly;
  } made[] = {{"c1", "ALPHA", work, true},
              {"c2", "BETA", work, false},
              {"c3", "GAMMA", work, false},
              {"c4", "", doomed, false},
              {"c5", "LIVE", work, false}};
  for (const auto& m : made) {
    held[m.id] = std::make_unique<HeldSession>(sandbox, m.id, m.crew, m.cwd, m.ownerOnly, supported);
  }
  for (auto& [id, session] : held) ASSERT_TRUE(session->started());
  EXPECT_EQ(held["c1"]->record()->value("owner_only", false), true);
  EXPECT_FALSE(held["c2"]->record()->contains("owner_only"));

  // A live holder's record: alive by boot and by pid.
  const double boot = booted_at();
  EXPECT_TRUE(holderAlive(*held["c5"]->record(), boot, ovix::pid_alive));
  EXPECT_TRUE(holderAlive(*held["c5"]->record(), std::nullopt, ovix::pid_alive));

  for (const char* id : {"c1", "c2", "c3", "c4"}) ASSERT_TRUE(held[id]->kill_holder()) << id;
  const double after = ovix::now_epoch_secs();

  // The records they left name a dead holder.
  const Json left = *held["c1"]->record();
  EXPECT_FALSE(holderAlive(left, boot, ovix::pid_alive));
  EXPECT_FALSE(holderAlive(left, std::nullopt, ovix::pid_alive));
  // c2's machine "restarted" since: its record carries an earlier boot, which decides before
  // any probe. c4's record carries no boot identity; its folder goes.
  held["c2"]->rewrite_record([](Json& r) { r["boot_id"] = "boottime:1.000000"; });
  EXPECT_FALSE(holderAlive(*held["c2"]->record(), boot, [](std::int64_t) {
    ADD_FAILURE() << "probed a record of an earlier boot";
    return true;
  }));
  held["c4"]->rewrite_record([](Json& r) { r.erase("boot_id"); });
  std::filesystem::remove(doomed);

  // The real answers of `dismiss`.
  EXPECT_EQ(dismiss(sandbox, "c3"), Outcome(Dismissed{}));
  EXPECT_EQ(line(dismiss(sandbox, "c3")), "DISMISSED");
  EXPECT_EQ(dismiss(sandbox, "c3"), Outcome(Dismissed{"dismissed"}));
  EXPECT_EQ(dismiss(sandbox, "c9"), Outcome(Dismissed{"gone"}));
  EXPECT_EQ(dismiss(sandbox, "c5"), Outcome(HolderAlive{}));
  EXPECT_EQ(line(dismiss(sandbox, "c5")), "STILL RUNNING \u00B7 NOTHING TO RECOVER");
  EXPECT_EQ(dismiss(sandbox, "not-an-id"), Outcome(NoSuchSession{}));

  const RunResult list = run_hold(sandbox, {"list", "--recoverable", "--json"});
  ASSERT_EQ(list.exit_code, 0) << list.describe();
  const std::optional<std::vector<Row>> got = rows(list.out);
  ASSERT_TRUE(got) << list.out;

  // The rows come in the holder's order, one per lost session; the live one is not there.
  std::vector<std::string> ids;
  for (const Json& element : Json::parse(list.out)) ids.push_back(element["id"]);
  ASSERT_EQ(got->size(), ids.size());
  std::map<std::string, Row> by_id;
  for (std::size_t i = 0; i < got->size(); ++i) {
    EXPECT_EQ((*got)[i].id, ids[i]);
    by_id[(*got)[i].id] = (*got)[i];
  }
  ASSERT_EQ(by_id.size(), 4u) << list.out;
  EXPECT_FALSE(by_id.contains("c5"));

  const struct {
    const char* id;
    std::optional<std::string> crew;
    std::string cwd;
    Lost lost;
    bool dismissed;
    bool resumable;
    std::optional<std::string> reason;
  } want[] = {
      {"c1", "ALPHA", work, Lost::crash, false, true, std::nullopt},
      {"c2", "BETA", work, Lost::restart, false, true, std::nullopt},
      {"c3", "GAMMA", work, Lost::crash, true, true, std::nullopt},
      {"c4", "", doomed, Lost::unknown, false, false, "cwd_missing"},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.id);
    const Row& row = by_id.at(w.id);
    EXPECT_EQ(row.crew, w.crew);
    EXPECT_EQ(row.cwd, w.cwd);
    EXPECT_EQ(row.lane, "raw");
    EXPECT_EQ(row.command, (std::vector<std::string>{"cat"}));
    EXPECT_EQ(row.lost, w.lost);
    EXPECT_EQ(row.dismissed, w.dismissed);
    EXPECT_EQ(row.resumable, w.resumable);
    EXPECT_EQ(row.reason, w.reason);
    EXPECT_FALSE(row.source);
    EXPECT_FALSE(row.agentSessionId);
    ASSERT_TRUE(row.holder);
    EXPECT_TRUE(row.holder->starts_with("ovix-hold ")) << *row.holder;
    // Lost when the holder last refreshed its record, while the test ran.
    EXPECT_GE(row.lostAt, before - 1);
    EXPECT_LE(row.lostAt, after + 1);
  }
  // The restart comes first, as the holder orders them.
  EXPECT_EQ(got->front().id, "c2");

  // Terminal sessions are never offered as lost agent sessions: the merge adds none of them,
  // but their rows are found behind "hold:" ids.
  const Merged merged = merge({}, {}, got, ovix::now_epoch_secs(), 3600);
  EXPECT_TRUE(merged.all.empty());
  EXPECT_TRUE(merged.restart.empty());
  EXPECT_EQ(row("hold:c4", got)->cwd, doomed);
  EXPECT_EQ(offered(*got).size(), 3u);
  ASSERT_EQ(HolderRecovery::lostInRestart(*got).size(), 1u);
}

}  // namespace
}  // namespace mox::held_rows_test
