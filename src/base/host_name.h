// This machine's name as the system reports it (gethostname), shown in listings, logs and
// approvals. Any thread.
#pragma once

#include <string>

namespace ovix {

// The name, or the empty text when the system has none or cannot say.
std::string host_name();

}  // namespace ovix
