// The session ledger's document as read from disk: any bytes either read as a ledger or are
// refused, and a ledger read is written back to a document that reads back to the same ledger.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/sessions/ledger_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ledger = mox::LedgerDocument::read(text);
  if (!ledger) return 0;
  const auto again = mox::LedgerDocument::read(mox::LedgerDocument::write(*ledger));
  if (!again || !(*again == *ledger)) __builtin_trap();
  // The queries and the update over whatever the document held.
  mox::SessionLedger copy = *ledger;
  (void)copy.recoverable(1714000000, 86400);
  (void)copy.lostInRestart(1714000000, 86400);
  (void)copy.recent(1714000000, 86400, 5);
  (void)copy.update({}, 1714000000, 1713990000);
  copy.prune(1714000000, 3600);
  return 0;
}
