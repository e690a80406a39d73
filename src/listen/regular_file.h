// Reading the files the listener watches (session records, the agent tool's session files,
// transcripts) on its one remote queue. A fifo or device planted under a watched name would make
// a plain open or read wait for a writer, and every remote connection with it, so files are
// opened without blocking and anything but a regular file is refused.
//
// Any thread.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/owned_fd.h"

namespace mox {

using ovix::OwnedFd;

// The regular file at `path` opened for reading (its status in `st`), or -1.
int openRegular(const std::string& path, struct stat& st);

// The JSON object in the regular file at `path`, or nothing.
std::optional<nlohmann::json> readObject(const std::string& path);

}  // namespace mox
