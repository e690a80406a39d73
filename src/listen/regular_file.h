// Reading the files the listener watches (the agent tool's session files, transcripts) on its one
// remote queue. A fifo or device planted under a watched name would make a plain open or read
// wait for a writer, and every remote connection with it, so files are opened without blocking
// and anything but a regular file is refused (base/files.h's open_regular; session records are
// read through rude/session_record.h, which reads them the same way).
//
// Any thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/owned_fd.h"

namespace mox {

using ovix::OwnedFd;

// The JSON object in the regular file at `path`, or nothing.
std::optional<nlohmann::json> readObject(const std::string& path);

}  // namespace mox
