// Two processes that save one file over and over while this one reads it as fast as it can: what
// a writer of whole files must survive. Each version is a document that says which writer made it
// and which save it was, padded to about 10 KiB with text that follows from both, so a reader that
// met an empty, cut or mixed file (half of one version and half of another) knows it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/files.h"

namespace ovix::test {

// A folder on a memory file system when there is one, for races of many read-change-saves under
// one lock: there syncing to disk costs nothing, so they take little time even on a busy machine.
// A race that looks for torn reads runs on disk instead (/tmp), where a write lasts long enough
// for a reader to meet it half done.
inline std::string race_folder() {
  struct stat st {};
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return "/tmp";
}

// The document of save `n` of writer `writer`.
inline std::string race_document(int writer, int n) {
  std::string pad;
  const std::string piece = std::to_string(writer) + ":" + std::to_string(n) + ";";
  while (pad.size() < 10 * 1024) pad += piece;
  return nlohmann::json{{"writer", writer}, {"n", n}, {"pad", pad}}.dump();
}

// Whether `text` is exactly one version that race_document makes.
inline bool race_document_whole(std::string_view text) {
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object() || !value.contains("writer") || !value.contains("n")) return false;
  const nlohmann::json& writer = value["writer"];
  const nlohmann::json& n = value["n"];
  if (!writer.is_number_integer() || !n.is_number_integer()) return false;
  return text == race_document(writer.get<int>(), n.get<int>());
}

struct RaceOutcome {
  int reads = 0;            // reads that found the file
  int faults = 0;           // of them, reads that found no whole version
  std::string first_fault;  // what the first of those found, cut short
  bool vanished = false;    // the file was missing after it had been there
  bool writers_ok = false;  // both writers exited 0, every save reported success
};

// Forks two writers that each call `save(writer, n)` for n = 0 .. saves-1 (writer 0 and 1); reads
// `path` until both have exited, checking each read with `whole`. The writers end with status 0
// only when every save returned true.
inline RaceOutcome race_writers(const std::string& path, const std::function<bool(int, int)>& save,
                                const std::function<bool(std::string_view)>& whole, int saves = 300) {
  RaceOutcome out;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    if (writers[w] == 0) {
      for (int n = 0; n < saves; ++n) {
        if (!save(w, n)) ::_exit(1);
      }
      ::_exit(0);
    }
  }
  bool seen = false;
  int running = (writers[0] > 0) + (writers[1] > 0);
  bool ok = running == 2;
  while (running > 0) {
    for (pid_t& pid : writers) {
      if (pid <= 0) continue;
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        pid = 0;
        --running;
      }
    }
    const std::optional<std::string> text = files::read_all(path);
    if (!text) {
      if (seen && errno == ENOENT) out.vanished = true;
      continue;
    }
    seen = true;
    ++out.reads;
    if (!whole(*text)) {
      if (++out.faults == 1) out.first_fault = text->substr(0, 80) + " (" + std::to_string(text->size()) + " bytes)";
    }
  }
  out.writers_ok = ok;
  return out;
}

}  // namespace ovix::test
