/*
 * Orders UTF-8 texts through ICU collators kept per thread. Both entry points hand their own
 * collator to one shared comparison, which answers by byte order when ICU cannot be used.
 */
#include "base/text/collate.h"

#include <memory>

#include <unicode/ucol.h>

#include "base/text/icu_glue.h"

namespace ovix::text {
namespace {

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// A null result is a valid outcome: compare_with takes it as the signal to compare bytes.
Collator make_collator(bool numeric) {
  UErrorCode status = U_ZERO_ERROR;
  Collator c(ucol_open("", &status));
  if (U_FAILURE(status)) return nullptr;
  // Secondary strength: base letters and accents count, case does not.
  ucol_setStrength(c.get(), UCOL_SECONDARY);
  if (numeric) ucol_setAttribute(c.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  if (U_FAILURE(status)) return nullptr;
  return c;
}

// string_view::compare may give any magnitude, so this brings the byte-order answers to the same
// -1, 0 and 1 as the ICU path.
int sign(int r) { return (r > 0) - (r < 0); }

int compare_with(UCollator* c, std::string_view a, std::string_view b) {
  // Without a collator, or for texts beyond ICU's lengths, byte order still gives a total order.
  if (c == nullptr || a.size() > kIcuMaxBytes || b.size() > kIcuMaxBytes) return sign(a.compare(b));
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      ucol_strcollUTF8(c, a.data(), static_cast<int32_t>(a.size()), b.data(),
                       static_cast<int32_t>(b.size()), &status);
  if (U_FAILURE(status)) return sign(a.compare(b));
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace

int compare_ignoring_case(std::string_view a, std::string_view b) {
  // Built on the thread's first call and reused without a lock; a failed build stays null for that
  // thread and is not retried.
  thread_local Collator collator = make_collator(false);
  return compare_with(collator.get(), a, b);
}

int compare_standard(std::string_view a, std::string_view b) {
  thread_local Collator collator = make_collator(true);
  return compare_with(collator.get(), a, b);
}

}  // namespace ovix::text
