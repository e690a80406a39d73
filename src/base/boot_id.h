// The boot identity: a text that every process of one boot computes alike, stored in session
// records so a record left over from an earlier boot is never taken for a live one. On Linux it
// is the kernel's boot time from /proc/stat ("btime"), written as "boottime:<secs>.000000".
#pragma once

#include <string>
#include <string_view>

namespace ovix {

// The identity from the text of /proc/stat; "" when it holds no usable btime line.
std::string boot_id_from_proc_stat(std::string_view proc_stat);

// The identity of this boot; "" when /proc/stat cannot be read.
std::string boot_id();

}  // namespace ovix
