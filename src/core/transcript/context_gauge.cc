#include "core/transcript/context_gauge.h"

namespace mox::ContextGauge {

std::string projectSlug(std::string_view cwd) {
  std::string out(cwd);
  for (char& c : out) {
    if (c == '/' || c == '.') c = '-';
  }
  return out;
}

}  // namespace mox::ContextGauge
