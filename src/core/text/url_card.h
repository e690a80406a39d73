// Link preview cards: the pure logic around a page the front end fetched. The first web link of
// a text, the card fields read from the page's HTML (title, description, site name, image), HTML
// character references, the oEmbed request for links to the public video service, an image's
// type from its first bytes, and whether a numeric address is a public internet address, which
// a caller that fetches checks for every address a host name resolves to, before it connects and
// again on every redirect.
//
// parse() reads at most the first 524,288 characters of a page, and in time linear in them
// whatever they hold: meta tags are found by scanning for "<meta" and the ">" that closes it, the
// title by a plain search for "<title", the ">" after it and "</title>" (a page of 73,000
// unclosed "<title>" openings costs one pass), and the key and content of a tag are read by hand
// with the matches ICU's search gives for the patterns named below. The page is read as UTF-8
// (an ill-formed byte reads as U+FFFD), so every field is well-formed UTF-8.
//
// isPublic takes only numeric addresses: an IPv4 address is exactly four dot-separated pieces of
// decimal digits as inet_pton reads them (so "127.1", "0x7f.1", "010.0.0.1" and
// "8.8.8.8.attacker.example" are not addresses and not public), and text holding ":" is read as
// IPv6.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/url.h"

namespace mox::URLCard {

// One link preview. Its JSON form is an object with these six keys, all strings.
struct Card {
  std::string url;
  std::string host;
  std::string title;
  std::string description;
  std::string site;
  std::string image;
  bool operator==(const Card&) const = default;
};

// The card as a JSON object (sorted keys, the library's style); nothing when a field is not
// UTF-8.
std::optional<std::string> encode(const Card& card);
// The card of a JSON object holding all six keys as strings (other keys are ignored); nothing
// otherwise.
std::optional<Card> decode(std::string_view json);

// The first match of "https?://[^\s<>\"'`]+" (any letter case), with any of ".,;:!?)]}>" cut
// from its end one by one; nothing when there is none or it is not 11 to 2000 characters long.
std::optional<std::string> firstURL(std::string_view text);

struct Fields {
  std::string title;        // og:title, twitter:title or the title element; at most 200
  std::string description;  // og:description, twitter:description or description; at most 300
  std::string site;         // og:site_name; at most 60
  std::string image;        // og:image, og:image:url or twitter:image, as written
  bool operator==(const Fields&) const = default;
};

// The card fields of a page. Meta tags ("<meta\b[^>]*>", any case) are read in page order; a
// tag's key is the first capture of "(?:property|name)\s*=\s*[\"']?([\w:.-]+)" lower-cased, its
// value the first capture of "content\s*=\s*\"([^\"]*)\"" or else "content\s*=\s*'([^']*)'" (any
// case), unescaped; the first tag with a key wins. Title, description and site have their white
// space runs made single spaces and are cut to their lengths in characters; the image is only
// trimmed of spaces and tabs. Missing fields are empty.
Fields parse(std::string_view html);

// "&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "&#x27;", "&apos;" and "&nbsp;" replaced in that
// order (so "&amp;lt;" becomes "<"), then every "&#<decimal>;" and "&#x<hex>;" by its character;
// a reference whose digits do not read, whose value exceeds 32 bits, or that names a surrogate or
// a value above U+10FFFF stays as written.
std::string unescape(std::string_view s);

// The public video service: the host names whose links get an oEmbed request, and the host of
// its oEmbed endpoint. Settings; these are their defaults.
struct VideoService {
  std::vector<std::string> hosts;
  std::string endpointHost;
};
const VideoService& videoService();

// "https://<endpointHost>/oembed?format=json&url=" and the whole link percent-encoded (only
// letters, marks and digits left as they are), for a link whose host, lower-cased, is one of the
// service's hosts; nothing for any other link.
std::optional<URL> youtubeOEmbed(std::string_view link, const VideoService& service = videoService());

// "png", "jpg", "gif" or "webp" from the first bytes of an image; nothing otherwise.
std::optional<std::string> imageExt(std::string_view data);

// Whether a numeric IPv4 or IPv6 address is a public internet address.
bool isPublic(std::string_view host);
bool isPublicV6(std::string_view host);

}  // namespace mox::URLCard
