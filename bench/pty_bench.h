// What the benchmarks of programs on pseudo-terminals share: a command in a new pseudo-terminal,
// a large file of ordinary text lines for a session to print, order statistics of timings, the
// ovix-hold to measure and the CPU time of a process.
// Header only: each benchmark program is one source file.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstddef>
#include <string>
#include <vector>

namespace ovix::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The sample below which a share `p` (0 to 1) of the samples lie; the median is p = 0.5.
inline double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
}

inline double median(std::vector<double> samples) { return percentile(std::move(samples), 0.5); }

// The ovix-hold to measure: OVIX_BENCH_HOLD, else the one beside this build.
inline std::string hold_program() {
  if (const char* other = std::getenv("OVIX_BENCH_HOLD")) return other;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "ovix-hold")
      .string();
}

// A fresh folder under /tmp ("/tmp/<prefix>.XXXXXX"), removed with everything in it at the end.
struct Scratch {
  std::string dir;
  explicit Scratch(const std::string& prefix = "ob") {
    std::string tmpl = "/tmp/" + prefix + ".XXXXXX";
    dir = ::mkdtemp(tmpl.data());
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// Starts the ovix-hold to measure as the holder of session `id` running `command`, with its
// sessions folder at `sessions`; the holder's process id.
inline pid_t start_holder(const std::string& sessions, const std::string& id,
                          const std::vector<std::string>& command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("MOX_SESSIONS_DIR", sessions.c_str(), 1);
    std::vector<std::string> words = {hold_program(), "--id", id, "--"};
    words.insert(words.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Reaps a holder that was asked to end; one that is still there after 2 seconds (it never got
// the request) is ended by SIGKILL.
inline void reap_holder(pid_t holder) {
  int status;
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(holder, &status, WNOHANG) == holder) return;
    ::usleep(10000);
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, &status, 0);
}

// The CPU time a process has used so far, in seconds (the scheduler's count, to the nanosecond).
inline double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  in >> ns;
  return static_cast<double>(ns) / 1e9;
}

// Runs `argv` (searched on PATH) in a new pseudo-terminal of `cols` by `rows`, as its session
// leader; `attrs` are the terminal's first modes (the system's defaults when null). The master
// side is returned in `master`; the child's id is returned, -1 when the fork failed.
inline pid_t start_in_pty(const std::vector<std::string>& argv_words, int& master,
                          unsigned short cols = 100, unsigned short rows = 30,
                          const termios* attrs = nullptr) {
  std::vector<std::string> words = argv_words;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  winsize size{rows, cols, 0, 0};
  const pid_t pid = ::forkpty(&master, nullptr, attrs, &size);
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Writes `bytes` of text lines, as a build log or `cat` of a source file would print them, to a
// new file at `path`; false when the file could not be written whole.
inline bool make_text_file(const std::string& path, std::size_t bytes) {
  std::string block;
  while (block.size() < (1u << 20)) {
    block += "line " + std::to_string(block.size()) + " of a large file, as a build log or cat would print it\n";
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < bytes) {
    const std::size_t n = std::min(block.size(), bytes - written);
    const ssize_t put = ::write(fd, block.data(), n);
    if (put <= 0) break;
    written += static_cast<std::size_t>(put);
  }
  ::close(fd);
  return written == bytes;
}

}  // namespace ovix::bench
