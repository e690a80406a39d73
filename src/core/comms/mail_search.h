// MailCards: searching the mailbox and opening one mail. A search runs the provider's `cards`
// verb with a query (Args::search) and gets back matching cards and plain mail hits; opening a
// mail runs `show-email` (Args::showEmail) and gets back the mail's text and its links. This
// file decodes both replies, decides which links may be opened at all, splits a mail's links
// into those worth showing and the boilerplate, and tidies a mail body for display.
//
// A link is opened only through `url`, which is present only when `safeURL` accepted the
// provider's text: an absolute http or https URL with a host, or a mailto URL. Every other link
// is still listed, so its label can be shown, but cannot be opened. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comms/absolute_uri.h"
#include "core/comms/mail_cards.h"

namespace mox::MailCards {

// One mail that matched a search.
struct MailHit {
  std::string emailID;
  std::string subject;
  std::string from;
  std::optional<double> at;
  std::optional<std::string> category;
  std::string snippet;
  std::optional<int64_t> card;  // the card made from this mail, if any
  friend bool operator==(const MailHit&, const MailHit&) = default;
};

struct Search {
  std::vector<Card> cards;
  std::vector<MailHit> mail;
  friend bool operator==(const Search&, const Search&) = default;
};

// One mail as the provider shows it.
struct Email {
  bool found = false;  // false: the provider could not find it (not an error)
  std::string subject;
  std::string from;
  std::string date;  // as the provider words it
  std::string body;
  bool truncated = false;  // the provider cut the body short
  std::optional<std::string> notice;
  std::optional<std::string> warning;
  std::optional<std::string> reason;  // why the mail could not be shown
  friend bool operator==(const Email&, const Email&) = default;
};

// One link of a shown mail.
struct Link {
  std::string label;
  std::optional<AbsoluteURI> url;  // only when it passed safeURL
  std::string host;                // to show beside the label; may be empty
  bool onSenderDomain = false;
  bool boilerplate = false;

  bool offDomain() const { return !onSenderDomain; }
  friend bool operator==(const Link&, const Link&) = default;
};

struct Shown {
  Email email;
  std::vector<Link> links;  // in the provider's order

  // The links that are not boilerplate / that are, each in the provider's order.
  std::vector<Link> primaryLinks() const;
  std::vector<Link> boilerplateLinks() const;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// {"v":3,"cards":[...],"mail":[...]}: the version check, "cards" as a list of objects
// (missing("cards")) decoded as a page's cards; "mail" hits without a usable "email_id" are
// skipped, and a "mail" that is no list of objects gives no hits.
Decoded<Search> search(std::string_view bytes);

// {"email":{...},"links":[...]}: a JSON object (no version is checked) with an "email" object
// (missing("email")). Every link object gives one Link: its label is "label", else the URL's
// host, else "link"; its host is "host", else the URL's host, else empty.
Decoded<Shown> shown(std::string_view bytes);

// The text trimmed of white space and line breaks, when it is an absolute URL whose scheme (any
// case) is https or http with a non-empty host, or mailto. Anything else (javascript, file,
// data, ftp, an empty host, not a URL) is nothing.
std::optional<AbsoluteURI> safeURL(std::string_view text);

// A mail body tidied for display: CR LF made LF; every line trimmed of spaces, tabs and the
// invisible U+00A0, U+200B, U+200C, U+200D, U+2060, U+FEFF, U+034F and U+00AD; lines then empty
// or reading "[link]", "[image]", "[img]" or "[logo]" (any case) dropped, one empty line
// standing between kept lines where any were dropped. Never starts or ends with an empty line.
std::string compact(std::string_view body);

}  // namespace mox::MailCards
