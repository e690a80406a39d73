#include "listen/log.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/log_escape.h"
#include "base/private_folder.h"
#include "core/common/user_folders.h"

namespace mox {

ListenerLog::ListenerLog(std::string path) : path_(std::move(path)), queue_("mox.listen.log") {}

void ListenerLog::write(std::string_view level, std::string_view message) {
  if (waiting_.fetch_add(1) >= kMaxWaiting) {
    waiting_.fetch_sub(1);
    dropped_.fetch_add(1);
    return;
  }
  queue_.post([this, level = std::string(level), message = std::string(message)] {
    write_now(level, message);
    waiting_.fetch_sub(1);
  });
}

void ListenerLog::write_now(const std::string& level, const std::string& message) {
  if (const std::uint64_t lost = dropped_.exchange(0); lost > 0) {
    write_line(Log::line(ovix::now_epoch_secs(), "W",
                         std::to_string(lost) + " log lines lost: too many waiting"));
  }
  write_line(Log::line(ovix::now_epoch_secs(), level, message));
}

void ListenerLog::write_line(const std::string& line) {
  if (Log::appendLine(path_, line)) return;
  // The file cannot take it: the line goes where the daemon's operator can still see it.
  const std::string out = "mox-listen: could not write " + path_ + ": " + line;
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, out.data(), out.size());
}

void ListenerLog::flush() {
  queue_.sync([] {});
}

namespace Log {

namespace {

ListenerLog& daemon_log() {
  // Never destroyed: lines may still be written while the process exits.
  static ListenerLog* log = new ListenerLog(defaultPath(home_folder()));
  return *log;
}

}  // namespace

std::string defaultPath(std::string_view home) {
  return std::string(home) + "/Library/Logs/Mox/listener.log";
}

void write(std::string_view level, std::string_view message) { daemon_log().write(level, message); }

void flush() { daemon_log().flush(); }

std::string line(double now, std::string_view level, std::string_view message) {
  const auto secs = static_cast<std::time_t>(std::isfinite(now) && now > 0 ? std::floor(now) : 0);
  std::tm local{};
  ::localtime_r(&secs, &local);
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0) stamp[0] = '\0';
  std::string out = stamp;
  out.push_back(' ');
  out.append(level);
  out.push_back(' ');
  out += ovix::escape_controls(message);
  out.push_back('\n');
  return out;
}

std::string tightenedMessage(std::string_view folder) {
  return "tightened " + std::string(folder) + " to 0700: group or others could write to it";
}

bool appendLine(const std::string& path, std::string_view line) {
  const std::string folder = parent_folder(path);
  const ovix::KeptFolder kept = ovix::keep_private_folder(folder);
  if (kept == ovix::KeptFolder::unusable) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kRotateAbove) {
    const std::string older = path + ".1";
    ::unlink(older.c_str());
    ::rename(path.c_str(), older.c_str());
  }
  if (kept == ovix::KeptFolder::tightened) {
    ovix::files::append_line(path, Log::line(ovix::now_epoch_secs(), "W", tightenedMessage(folder)),
                             0600);
  }
  return ovix::files::append_line(path, line, 0600);
}

}  // namespace Log

}  // namespace mox
