// The boot identity: a text that every process of one boot computes alike, stored in session
// records so a record left over from an earlier boot is never taken for a live one. On Linux it
// is the kernel's boot time from /proc/stat ("btime"), written as "boottime:<secs>.000000".
// Readers that compare boots by time (the library's) read the time back out of the identity, so
// that their idea of "this boot" is the holder's, never a second reading of another clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovix {

// The identity from the text of /proc/stat; "" when it holds no usable btime line.
std::string boot_id_from_proc_stat(std::string_view proc_stat);

// The identity of this boot; "" when /proc/stat cannot be read.
std::string boot_id();

// The boot time, in seconds since 1970-01-01 00:00:00 UTC, written in a boot identity: the
// number after its last ":" (trailing colons aside), or the whole text when it has none.
// Nothing for a text without such a number. The number is read as strtod reads it, so a text
// such as "boottime:inf" gives an infinite time, which lies apart from every real boot.
std::optional<double> boot_time_of(std::string_view boot_id);

// The boot time of this boot; nothing when the boot identity cannot be read.
std::optional<double> this_boot_time();

}  // namespace ovix
