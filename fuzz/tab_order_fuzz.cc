// The tab-order file is edited by hand. Whatever it holds, reading gives a record without a crash,
// and that record is one the writer can always write back: reading the written text gives the
// same record, and writing it again gives the same text, so a hand edit never leaves the file in
// a state that resets the user's order on the next read.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/project/tab_order.h"
#include "fuzz_check.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const mox::TabOrder::Config read = mox::TabOrder::parse(text);
  const std::string written = mox::TabOrder::render(read);
  const mox::TabOrder::Config again = mox::TabOrder::parse(written);
  check(again == read);
  check(mox::TabOrder::render(again) == written);
  return 0;
}
