// Link cards from arbitrary pages. parse and unescape give exactly what the patterns as written
// give with ICU's search (for short pages, where that search is quick), every field is UTF-8
// within its length, and the other readers (first link, image type, addresses, card JSON, the
// video request) take any bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tests/core/text/card_reference.h"
#include "base/text/graphemes.h"
#include "base/utf8.h"
#include "core/text/url_card.h"
#include "fuzz_check.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const mox::URLCard::Fields f = mox::URLCard::parse(text);
  check(ovix::utf8::is_valid(f.title) && ovix::utf8::is_valid(f.description) &&
        ovix::utf8::is_valid(f.site) && ovix::utf8::is_valid(f.image));
  check(!ovix::text::has_graphemes(f.title, 201) && !ovix::text::has_graphemes(f.site, 61));
  if (size <= 4096) {
    check(f == mox::card_reference::parse(text));
    check(mox::URLCard::unescape(text) == mox::card_reference::unescape(text));
  }
  if (auto link = mox::URLCard::firstURL(text)) {
    check(ovix::utf8::is_valid(*link) && ovix::text::has_graphemes(*link, 11));
    mox::URLCard::youtubeOEmbed(*link);
  }
  mox::URLCard::imageExt(text);
  // A public IPv4 address is four numbers and three dots, nothing else: never a name.
  if (mox::URLCard::isPublic(text) && text.find(':') == std::string::npos) {
    check(text.find_first_not_of("0123456789.") == std::string::npos);
    check(std::count(text.begin(), text.end(), '.') == 3);
  }
  if (auto card = mox::URLCard::decode(text)) {
    if (auto again = mox::URLCard::encode(*card)) check(mox::URLCard::decode(*again) == card);
  }
  return 0;
}
