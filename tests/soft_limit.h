// Runs a piece of a test with one resource limit of this process lowered, then puts it back: how
// tests meet a full disk (RLIMIT_FSIZE, a write past it fails as on a full file system) or a
// process out of descriptors (RLIMIT_NOFILE) without root and without touching the machine.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace ovix::test {

template <typename Body>
void with_soft_limit(int resource, rlim_t soft, Body body) {
  rlimit before{};
  if (::getrlimit(resource, &before) != 0) throw std::runtime_error("getrlimit failed");
  rlimit lowered = before;
  lowered.rlim_cur = soft;
  // A write past the file-size limit raises SIGXFSZ, which would end the test; ignored, the
  // write fails with EFBIG instead.
  const auto old_handler = resource == RLIMIT_FSIZE ? std::signal(SIGXFSZ, SIG_IGN) : SIG_ERR;
  if (::setrlimit(resource, &lowered) != 0) throw std::runtime_error("setrlimit failed");
  body();
  ::setrlimit(resource, &before);
  if (resource == RLIMIT_FSIZE) std::signal(SIGXFSZ, old_handler);
}

}  // namespace ovix::test
