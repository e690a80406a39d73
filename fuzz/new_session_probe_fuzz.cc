// What the shell prints for the probe of installed agent tools: any bytes give a set of names,
// and the offer holds only kinds whose executable is in that set, in menu order, ending with
// the shell.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/sessions/new_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace NewSession = mox::NewSession;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto names = NewSession::found(bytes);
  const auto offer = NewSession::offered(names);
  if (offer.empty() || offer.back() != NewSession::Kind::shell) __builtin_trap();
  for (std::size_t i = 0; i < offer.size(); ++i) {
    if (i > 0 && offer[i - 1] >= offer[i]) __builtin_trap();
    const auto binary = NewSession::binary(offer[i]);
    if (binary && !names.contains(std::string(*binary))) __builtin_trap();
  }
  for (auto kind : NewSession::allCases()) {
    (void)NewSession::plan(kind, size % 2 == 0, bytes);
    (void)NewSession::crew(kind, bytes);
  }
  (void)NewSession::hasWindroveTab({std::string(bytes)});
  (void)NewSession::fromRaw(bytes);
  return 0;
}
