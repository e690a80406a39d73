/*
 * Puts on disk what a session would leave there (a JSON record, a listening socket) and supplies a
 * pid whose process has ended, with failures mostly thrown as exceptions.
 */
#include "e2e/session_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/boot_id.h"
#include "base/json_writer.h"
#include "base/unix_socket.h"

namespace ovix::test {

std::string this_boot() { return ovix::boot_id(); }

pid_t gone_pid() {
  Process p = Process::start("/bin/true", {});
  const pid_t pid = p.pid();
  if (!p.wait()) throw std::runtime_error("/bin/true did not end");
  return pid;
}

// The folder is made here first, for mode 0700: put_file would create a missing one with default
// permissions. One that already exists is kept as it is.
void put_record(const Sandbox& sandbox, const std::string& id, const nlohmann::json& record) {
  ::mkdir(sandbox.sessions.c_str(), 0700);
  put_file(sandbox.sessions + "/" + id + ".json", ovix::json::write(record).value());
}

void put_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// lstat does not follow links, so a symlink whose target is gone still counts as existing.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Nothing here accepts: clients connect into the backlog. A file already at the path makes bind
// fail, so this throws.
Listener::Listener(std::string path) : path_(std::move(path)) {
  const auto address = unix_address(path_);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || !address ||
      ::bind(fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(fd_, 64) != 0) {
    throw std::runtime_error("cannot listen on " + path_);
  }
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
}

}  // namespace ovix::test
