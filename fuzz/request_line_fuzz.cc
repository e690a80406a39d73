// A remote peer sends one request line, and Tailscale answers `whois` about it. Whatever the
// bytes, the parsers give a request or a peer that keeps their rules, or nothing, never a crash.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/access/remote_viewer.h"
#include "fuzz_check.h"

namespace {

bool is_id(const std::string& id) {
  return id.size() == 8 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool as_whois = in.ConsumeBool();
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  if (as_whois) {
    if (const auto peer = mox::RemoteViewer::peer(bytes)) {
      check(!peer->login.empty());
      check(peer->actor().starts_with("viewer:"));
    }
    return 0;
  }
  const auto request = mox::RemoteViewer::request(bytes);
  if (!request) return 0;
  check(bytes.size() <= mox::RemoteViewer::kMaxRequestLine);
  if (const auto* attach = std::get_if<mox::RemoteViewer::Attach>(&*request)) check(is_id(attach->id));
  if (const auto* follow = std::get_if<mox::RemoteViewer::Follow>(&*request)) {
    check(is_id(follow->id));
    check(follow->lines >= 1 && follow->lines <= 2000);
    check(follow->cursor.has_value() == follow->transcript.has_value());
    check(!follow->orient || follow->digest);
    if (follow->transcript) {
      check(!follow->transcript->empty() && follow->transcript->front() != '.');
      check(follow->transcript->find('/') == std::string::npos);
    }
  }
  return 0;
}
