// Whether the listener counts a holder's session record as a live session: the record is a JSON
// object; its `boot_id`, when present, names this boot; and its `holder_pid` is an integer that
// Pid::alive accepts. A record left behind by a holder of an earlier boot is dead even when its
// pid now names some other process.
//
// An empty boot identity on either side (one that could not be read) leaves the pid to decide,
// as the holder's own verbs do; a `boot_id` that is present but not a text is not this boot.
//
// Any thread.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace mox {

bool recordIsLive(const nlohmann::json& record, std::string_view thisBoot);

}  // namespace mox
