#include "listen/refusal_ration.h"

#include <cmath>

namespace mox {

std::string foldedWords(std::int64_t count) {
  return "folded: " + std::to_string(count) + " more refusals this minute";
}

AccessAudit::Entry foldedAudit(const RefusalRation<AccessAudit::Entry>::Folded& folded) {
  AccessAudit::Entry line = folded.first;
  line.op = "refused";
  line.session = "-";
  line.project = "-";
  line.view = "-";
  line.bytes = 0;
  line.lines = 0;
  line.scrubbed = 0;
  const double lasted = folded.lastAt - folded.first.at;
  line.seconds = lasted > 0 ? static_cast<std::int64_t>(std::floor(lasted)) : 0;
  line.ended = foldedWords(folded.count);
  return line;
}

}  // namespace mox
