#include "base/host_name.h"

#include <limits.h>
#include <unistd.h>

namespace ovix {

std::string host_name() {
  // One byte more than the longest name, so the text always ends even when the system cut it.
  char name[HOST_NAME_MAX + 2] = {};
  if (::gethostname(name, HOST_NAME_MAX + 1) != 0) return {};
  return name;
}

}  // namespace ovix
