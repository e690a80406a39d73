// The machine's boot time as the library compares it: read from the one boot identity that the
// holder writes into its session records (base/boot_id.h), so that the library's idea of "this
// boot" is the holder's, never a second reading of another clock. On Linux the identity is
// "boottime:<secs>.000000"; its boot time is the number after the last ":".
//
// Pure but current(), which reads /proc/stat; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace mox::BootTime {

// The boot time, in seconds since 1970-01-01 00:00:00 UTC, written in a boot identity: the
// number after its last ":" (trailing colons aside), or the whole text when it has none.
// Nothing for a text without such a number. The number is read as strtod reads it, so a text
// such as "boottime:inf" gives an infinite time, which lies apart from every real boot.
std::optional<double> fromId(std::string_view bootId);

// The boot time of this boot; nothing when the boot identity cannot be read.
std::optional<double> current();

}  // namespace mox::BootTime
