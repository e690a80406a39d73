/*
 * Decodes search results and opened mails, and prepares links and body text for display. search
 * and shown parse the bytes, insist on one required key each, and hand list entries to hit_of or
 * link_of. link_of passes the provider's URL text through safeURL, so the links it builds carry
 * only an accepted URL, and Shown later splits them by their boilerplate flag. compact stands
 * apart: shown stores the body as received, and a caller wanting the tidy form applies compact to
 * it.
 */
#include "core/comms/mail_search.h"

#include "base/json_fields.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"

namespace mox::MailCards {

using nlohmann::json;
using ProviderJSON::boolean;
using ProviderJSON::field;
using ProviderJSON::text;

namespace {

std::optional<MailHit> hit_of(const json& o) {
  std::optional<std::string> id = str(field(o, "email_id"));
  if (!id) return std::nullopt;
  // The values are positional and must follow the member order of MailHit; swapping subject and
  // from would still compile.
  return MailHit{std::move(*id),
                 text(field(o, "subject")).value_or(""),
                 text(field(o, "from")).value_or(""),
                 num(field(o, "at")),
                 str(field(o, "category")),
                 text(field(o, "snippet")).value_or(""),
                 integer(field(o, "card"))};
}

// Gives a link even when safeURL refuses the URL, so the entry keeps its place in the list.
std::optional<Link> link_of(const json& o) {
  Link l;
  l.url = safeURL(text(field(o, "url")).value_or(""));
  // An empty host counts as none, so it cannot displace "link" as the last choice of label.
  const std::optional<std::string> urlHost =
      l.url && l.url->host && !l.url->host->empty() ? l.url->host : std::nullopt;
  l.label = str(field(o, "label")).value_or(urlHost.value_or("link"));
  l.host = str(field(o, "host")).value_or(urlHost.value_or(""));
  l.onSenderDomain = boolean(field(o, "on_sender_domain")).value_or(false);
  l.boilerplate = boolean(field(o, "boilerplate")).value_or(false);
  return l;
}

std::vector<Link> links_where(const std::vector<Link>& links, bool boilerplate) {
  std::vector<Link> out;
  for (const Link& l : links) {
    if (l.boilerplate == boilerplate) out.push_back(l);
  }
  return out;
}

}  // namespace

std::vector<Link> Shown::primaryLinks() const { return links_where(links, false); }
std::vector<Link> Shown::boilerplateLinks() const { return links_where(links, true); }

Decoded<Search> search(std::string_view bytes) {
  Decoded<json> reply = versioned(bytes);
  if (!reply.ok()) return reply.error();
  // Points into reply, which must therefore live until the cards are decoded.
  const json::array_t* cards = ProviderJSON::objectList(field(reply.value(), "cards"));
  if (cards == nullptr) return ParseError::missing("cards");
  Search s;
  s.cards = cardsOf(*cards);
  s.mail = ProviderJSON::entries<MailHit>(field(reply.value(), "mail"), hit_of)
               .value_or(std::vector<MailHit>{});
  return s;
}

Decoded<Shown> shown(std::string_view bytes) {
  const std::optional<json> reply = ovix::json::parse_object(bytes);
  if (!reply) return ParseError::notJSON();
  const json* e = ProviderJSON::objectValue(field(*reply, "email"));
  if (e == nullptr) return ParseError::missing("email");
  Shown s;
  s.email.found = boolean(field(*e, "found")).value_or(false);
  s.email.subject = text(field(*e, "subject")).value_or("");
  s.email.from = text(field(*e, "from")).value_or("");
  s.email.date = text(field(*e, "date")).value_or("");
  s.email.body = text(field(*e, "body")).value_or("");
  s.email.truncated = boolean(field(*e, "truncated")).value_or(false);
  s.email.notice = str(field(*e, "notice"));
  s.email.warning = str(field(*e, "warning"));
  s.email.reason = str(field(*e, "reason"));
  s.links = ProviderJSON::entries<Link>(field(*reply, "links"), link_of)
                .value_or(std::vector<Link>{});
  return s;
}

std::optional<AbsoluteURI> safeURL(std::string_view text) {
  const std::string_view trimmed =
      ovix::text::trim(text, ovix::text::Trim::white_space_and_line_ends);
  std::optional<AbsoluteURI> uri = AbsoluteURI::parse(trimmed);
  if (!uri) return std::nullopt;
  // Accepted before the host check, since a mailto URL normally has no host and would fail it. The
  // scheme comparisons are exact, so capitals pass only if parse has lowered them.
  if (uri->scheme == "mailto") return uri;
  if (uri->scheme != "https" && uri->scheme != "http") return std::nullopt;
  if (!uri->host || uri->host->empty()) return std::nullopt;
  return uri;
}

namespace {

bool is_invisible(char32_t c) {
  switch (c) {
    case 0x00A0: case 0x200B: case 0x200C: case 0x200D:
    case 0x2060: case 0xFEFF: case 0x034F: case 0x00AD:
      return true;
    default:
      return ovix::text::in_trim_set(c, ovix::text::Trim::white_space);
  }
}

std::string_view trim_line(std::string_view line) {
  // Starting values are crossed over, so a line with nothing visible ends with begin not below end
  // and gives an empty view. For "  a b " begin becomes 2 and end 5, which leaves "a b"; invisible
  // characters between visible ones stay.
  std::size_t begin = line.size();
  std::size_t end = 0;
  ovix::text::for_each_scalar(line, [&](char32_t c, std::size_t at, std::size_t len) {
    if (is_invisible(c)) return;
    begin = std::min(begin, at);
    end = at + len;
  });
  return begin < end ? line.substr(begin, end - begin) : std::string_view();
}

bool is_placeholder(std::string_view line) {
  // Compares the whole line, so "see [image]" is kept.
  const std::string lower = ovix::text::to_lower(line);
  return lower == "[link]" || lower == "[image]" || lower == "[img]" || lower == "[logo]";
}

}  // namespace

std::string compact(std::string_view body) {
  std::string out;
  bool dropped_since_kept = false;
  std::size_t start = 0;
  // The last piece sets start one past the size, which ends the loop even when the body has no
  // final line break.
  while (start <= body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    // CR LF ends a line like LF alone.
    if (end < body.size() && line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;

    const std::string_view kept = trim_line(line);
    if (kept.empty() || is_placeholder(kept)) {
      dropped_since_kept = true;
      continue;
    }
    // Separators are written only in front of a kept line that follows another, so lines dropped
    // at either end leave no trace. "Hi", "[image]", "", "Bye" becomes "Hi", one empty line,
    // "Bye", however many lines were dropped between.
    if (!out.empty()) out += dropped_since_kept ? "\n\n" : "\n";
    out += kept;
    dropped_since_kept = false;
  }
  return out;
}

}  // namespace mox::MailCards
