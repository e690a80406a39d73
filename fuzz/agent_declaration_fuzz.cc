// An agent declaration as read back from storage: any bytes decode or are refused, and a
// declaration that decodes encodes to bytes that decode to the same declaration.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/activity/agent_declaration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto declaration = mox::AgentDeclaration::decode(bytes);
  if (!declaration) return 0;
  const auto again = mox::AgentDeclaration::decode(declaration->encoded());
  if (!again) __builtin_trap();
  auto same = *again;
  same.at = declaration->at;  // times outside the years 0001-9999 are held to them on writing
  if (!(same == *declaration)) __builtin_trap();
  (void)declaration->label();
  (void)mox::AgentDeclaration::refusal(declaration->state, declaration->summary, declaration->next,
                                       declaration->by, declaration->evidence, declaration->looked);
  (void)declaration->observe("idle");
  return 0;
}
