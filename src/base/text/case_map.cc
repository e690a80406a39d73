/*
 * Maps letter case for whole texts and for single scalars. The three whole-text functions share
 * map_case, which handles ASCII itself and hands other text, once repaired, to ICU's UTF-8
 * mapping. The simple mappings ask ICU about the one scalar, while upper_of encodes its scalar and
 * goes through to_upper, so its result can hold several.
 */
#include "base/text/case_map.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include "base/text/icu_glue.h"
#include "base/utf8.h"

namespace ovix::text {
namespace {

enum class Mapping { upper, lower, fold };

std::string map_case(std::string_view text, Mapping mapping) {
  if (all_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (mapping == Mapping::upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      } else if (c >= 'A' && c <= 'Z') {
        // Lower-casing and folding agree on ASCII, so both come here.
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return out;
  }
  // ICU measures texts in 32-bit lengths; nothing the library reads comes near that.
  if (text.size() > kIcuMaxBytes) return std::string(text);
  std::string repaired;
  text = well_formed(text, repaired);
  std::string out;
  // Mappings can lengthen a text; the spare eighth only saves regrowth and is no limit.
  out.reserve(text.size() + text.size() / 8);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  switch (mapping) {
    case Mapping::upper:
      icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
      break;
    case Mapping::lower:
      icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
      break;
    case Mapping::fold:
      icu::CaseMap::utf8Fold(0, piece, sink, nullptr, status);
      break;
  }
  // By now `text` is the repaired text, so a failure gives it back unmapped and drops any partial
  // output.
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, Mapping::upper); }
std::string to_lower(std::string_view text) { return map_case(text, Mapping::lower); }
std::string fold_case(std::string_view text) { return map_case(text, Mapping::fold); }

char32_t simple_upper(char32_t c) {
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

char32_t simple_lower(char32_t c) {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string upper_of(char32_t c) {
  std::string one;
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so they are replaced before encoding.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  utf8::append(one, c);
  return to_upper(one);
}

}  // namespace ovix::text
