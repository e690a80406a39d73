/*
 * Binds the command's effects to this user's files, processes, clock and standard output. live()
 * works out the home folder once and gives the closures their own copies, so the World stays
 * usable after the call returns. Files are opened when an effect is called, which is how approve()
 * sees fresh contents on its second reading, while the device name is fixed when the World is
 * made.
 */
#include "core/approvals/act_world.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "base/clock.h"
#include "base/host_name.h"
#include "base/utf8.h"
#include "core/access/access.h"
#include "core/access/roster_file.h"
#include "core/approvals/project_dir.h"
#include "core/common/user_folders.h"

namespace mox::ActCommand {

namespace {

constexpr std::size_t kMaxDevice = 128;

// This machine's name as the system reports it; empty when it has none.
std::string computerName() { return ovix::host_name(); }

}  // namespace

bool grantLiveIn(std::string_view roster, std::string_view actor, double now) {
  const Access::Roster read = Access::parse(roster, now);
  const std::string today = Access::day(now);
  for (const Access::Grant& grant : read.grants) {
    // An expired grant does not end the search, since a later grant for the same login may still
    // be live.
    if (grant.login != actor) continue;
    if (!grant.login.starts_with("tag:")) return true;
    // A tag grant without a last day is not live. Days are compared as text, which gives the right
    // order only while both have the same fixed-width, year-first form.
    const std::optional<std::string> last = Access::lastDay(grant);
    if (last && *last >= today) return true;
  }
  return false;
}

std::string deviceName(std::string_view computer) {
  std::string out;
  for (const char c : computer) {
    // Counts kept characters, not those read, so dropped ones use up none of the limit. "Studio
    // Mac (2)" becomes "studio-mac-2"; the bytes of a non-ASCII letter match no branch and vanish.
    if (out.size() == kMaxDevice) break;
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out += c;
    } else if (c == ' ') {
      out += '-';
    }
  }
  return out.empty() ? "mac" : out;
}

World live() {
  const std::string home = home_folder();
  World world;
  world.home = home;
  world.allowlist = [home] { return ActionAllowlist::load(ActionAllowlist::defaultPath(home)); };
  world.trusted = [] { return TarnelAnchor::load(std::string(TarnelAnchor::path)); };
  world.grantLive = [home](const std::string& actor) {
    // A roster that others could have written grants nothing here either.
    const Access::RosterText roster = Access::readRoster(Access::defaultPath(home));
    // No text or text that is not UTF-8 means no grant, so a roster that can't be read refuses
    // every actor.
    if (roster.text.empty() || !ovix::utf8::is_valid(roster.text)) return false;
    return grantLiveIn(roster.text, actor, ovix::now_epoch_secs());
  };
  world.sign = [home](const std::string& record) {
    return tarnelApprove(record, TarnelOptions{home, std::nullopt, kTarnelTimeout});
  };
  world.run = [home](const std::vector<std::string>& argv, const std::string& folder) {
    return runProcess(argv, folder, ActionOptions{home, std::nullopt, kActionTimeout});
  };
  world.projectDir = [home](const std::string& project) { return projectDir(project, home); };
  // Held by shared pointer, so copies of this World use the same ledger object.
  world.ledger = std::make_shared<NonceLedger>(NonceLedger::defaultPath(home));
  world.audit = [home](const AccessAudit::Entry& entry) {
    AccessAudit::append(entry, AccessAudit::defaultPath(home));
  };
  world.now = [] { return ovix::now_epoch_secs(); };
  world.device = deviceName(computerName());
  world.say = [](const std::string& line) {
    // Written by length, so a zero byte would not cut the line short. The flush puts the approval
    // lines out before the command blocks on the operator.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  return world;
}

}  // namespace mox::ActCommand
