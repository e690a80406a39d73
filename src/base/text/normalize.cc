/*
 * Brings UTF-8 text into a Unicode normalization form through ICU, and orders texts by comparing
 * their composed forms. The public functions pick a form and hand over to one routine, which
 * repairs the text, returns early if it is already normal and otherwise rebuilds it. An ICU error
 * gives the caller a text back, not a failure.
 */
#include "base/text/normalize.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include "base/text/icu_glue.h"

namespace ovix::text {
namespace {

enum class Form { nfc, nfd, nfkc };

// ICU owns the instances returned here, so callers must not delete them.
const icu::Normalizer2* instance(Form form) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = nullptr;
  switch (form) {
    case Form::nfc:
      n = icu::Normalizer2::getNFCInstance(status);
      break;
    case Form::nfd:
      n = icu::Normalizer2::getNFDInstance(status);
      break;
    case Form::nfkc:
      n = icu::Normalizer2::getNFKCInstance(status);
      break;
  }
  return U_SUCCESS(status) ? n : nullptr;
}

std::string normalize(std::string_view text, Form form) {
  const icu::Normalizer2* n = instance(form);
  if (n == nullptr || text.size() > kIcuMaxBytes) return std::string(text);
  std::string repaired;
  // `text` may view `repaired` from here on, so that string must stay alive and unchanged until
  // the return.
  text = well_formed(text, repaired);
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  if (n->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
  // ICU calls do nothing when handed a failed status, so a failed quick check must not carry over
  // into the rebuild.
  status = U_ZERO_ERROR;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  n->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace

std::string nfc(std::string_view text) { return normalize(text, Form::nfc); }
std::string nfd(std::string_view text) { return normalize(text, Form::nfd); }
std::string nfkc(std::string_view text) { return normalize(text, Form::nfkc); }

int compare_canonical(std::string_view a, std::string_view b) {
  const std::string ca = nfc(a);
  const std::string cb = nfc(b);
  // std::string compares its chars as unsigned bytes, which is scalar order for UTF-8.
  const int r = ca.compare(cb);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace ovix::text
