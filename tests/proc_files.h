// What /proc tells of another process, for tests that check what a child was started with.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <map>
#include <string>

namespace ovix::test {

// The fields of /proc/<pid>/status, name to value ("SigIgn" -> "0000000000001000").
inline std::map<std::string, std::string> proc_status_fields(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::map<std::string, std::string> fields;
  for (std::string l; std::getline(status, l);) {
    const auto colon = l.find(':');
    const auto value = l.find_first_not_of(" \t", colon + 1);
    if (colon != std::string::npos && value != std::string::npos) {
      fields[l.substr(0, colon)] = l.substr(value);
    }
  }
  return fields;
}

// The open descriptors of a process, number to what it names ("2" -> "/tmp/ov.x/log").
inline std::map<std::string, std::string> open_descriptors(pid_t pid) {
  std::map<std::string, std::string> fds;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[PATH_MAX] = {};
      const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
      fds[e->d_name] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
    }
    ::closedir(d);
  }
  return fds;
}

}  // namespace ovix::test
