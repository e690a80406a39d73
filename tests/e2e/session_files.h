// Session files written by the tests themselves, so the verbs can be met with every kind of
// record: live ones (naming a process of the test), dead ones (naming a process that has ended),
// records of this boot, of another boot, or with no boot at all.
#pragma once

#include <sys/types.h>

#include <string>

#include <nlohmann/json.hpp>

#include "e2e/harness.h"

namespace ovix::test {

// The identity of this boot, as the holders write it.
std::string this_boot();
// A boot identity that is not this boot's.
inline const std::string kOtherBoot = "boottime:1.000000";

// A process id that named a process of this test that has ended and been reaped.
pid_t gone_pid();

// Writes `<sessions>/<id>.json` (the sessions folder made when missing, mode 0700).
void put_record(const Sandbox& sandbox, const std::string& id, const nlohmann::json& record);
// Writes a file with `text`, making its folder when missing.
void put_file(const std::string& path, const std::string& text);
bool exists(const std::string& path);

// A socket that listens at `path` and never accepts: what a live holder's socket looks like to
// the test of liveness (a connection is taken into the backlog). Closed and unlinked on
// destruction.
class Listener {
 public:
  explicit Listener(std::string path);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace ovix::test
