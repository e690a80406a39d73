/*
 * Feeds literal JSON replies to search and shown, and plain strings to safeURL and compact, then
 * compares the results with hand-written values. The two decoders give back either a value or a
 * ParseError: a missing required part or a wrong version fails the reply, while a bad field inside
 * it costs that field or its entry. The links that shown decodes come out the same way as the URLs
 * in the safeURL table, so a change to the URL rule is likely to touch both tests.
 */
#include "core/comms/mail_search.h"

#include <gtest/gtest.h>

namespace mox::MailCards {
namespace {

TEST(MailSearch, CardsAndHits) {
  // The blanks around " m-1 " and " news " are trimmed and the text "12" is read as card number
  // 12. The mail without an id and the one whose id is only blanks are dropped, while "m-2" stays
  // with every other field empty. The second card disappears without failing the reply.
  const auto s = search(R"({"v":3,
    "cards":[{"id":1,"kind":"human","lane":"people"},{"id":2,"kind":"x","lane":"lifestyle"}],
    "mail":[{"email_id":" m-1 ","subject":"Hi","from":"a@b.example","at":5,"category":" news ",
             "snippet":"s","card":"12"},
            {"subject":"no id"},{"email_id":"  "},
            {"email_id":"m-2"}]})");
  ASSERT_TRUE(s.ok()) << s.error().description();
  ASSERT_EQ(s.value().cards.size(), 1u);
  EXPECT_EQ(s.value().cards[0].id, 1);
  EXPECT_EQ(s.value().mail,
            (std::vector<MailHit>{{"m-1", "Hi", "a@b.example", 5.0, "news", "s", 12},
                                  {"m-2", "", "", std::nullopt, std::nullopt, "", std::nullopt}}));

  EXPECT_TRUE(search(R"({"v":3,"cards":[]})").value().mail.empty());
  // One element that is no object empties the whole mail list, the good "m" included, but the
  // reply still decodes. Cards are stricter: without them the result is an error.
  EXPECT_TRUE(search(R"({"v":3,"cards":[],"mail":[{"email_id":"m"},1]})").value().mail.empty());
  EXPECT_EQ(search(R"({"v":3,"mail":[]})").error(), ParseError::missing("cards"));
  // A version written as text is still read as a number here, so the error reports 1 and not an
  // unknown version.
  EXPECT_EQ(search(R"({"v":"1","cards":[]})").error(), ParseError::wrongVersion(1));
}

TEST(MailShown, EmailAndLinks) {
  // No "v" is given, and the reply is accepted all the same.
  const auto empty = shown(R"({"email":{}})");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), Shown{});

  // The raw string needs the J delimiter, because the text holds alert(1)" and a plain raw string
  // would end at that bracket and quote.
  const auto s = shown(R"J({"v":1,
    "email":{"found":true,"subject":"S","from":"F","date":" Tue ","body":"B","truncated":true,
             "notice":" n ","warning":"","reason":7},
    "links":[
      {"label":" Pay now ","url":" https://pay.example/x?y=1 ","on_sender_domain":true},
      {"url":"javascript:alert(1)"},
      {"url":"javascript:alert(1)","host":"shown.example","boilerplate":true},
      {"url":"mailto:help@shop.example"},
      {"url":"HTTP://Shop.Example/unsub","boilerplate":1}]})J");
  ASSERT_TRUE(s.ok()) << s.error().description();
  // The date keeps its blanks while the notice is trimmed. An empty warning and a numeric reason
  // both come out as absent.
  EXPECT_EQ(s.value().email, (Email{true, "S", "F", " Tue ", "B", true, "n", std::nullopt,
                                    std::nullopt}));
  const std::vector<Link>& links = s.value().links;
  ASSERT_EQ(links.size(), 5u);
  EXPECT_EQ(links[0].label, "Pay now");
  ASSERT_TRUE(links[0].url);
  EXPECT_EQ(links[0].url->text, "https://pay.example/x?y=1");
  EXPECT_EQ(links[0].host, "pay.example");
  EXPECT_FALSE(links[0].offDomain());
  EXPECT_EQ(links[1], (Link{"link", std::nullopt, "", false, false}));
  EXPECT_TRUE(links[1].offDomain());
  // A refused URL leaves the link in the list with the host named in the reply. That host does not
  // become the label, unlike the last link, whose label is taken from its URL's own host.
  EXPECT_EQ(links[2], (Link{"link", std::nullopt, "shown.example", false, true}));
  EXPECT_EQ(links[3].label, "link");  // a mailto URL has no host
  EXPECT_EQ(links[3].url->scheme, "mailto");
  EXPECT_EQ(links[4].label, "Shop.Example");
  EXPECT_FALSE(links[4].boilerplate);  // a number is no boolean

  const std::vector<Link> boiler = s.value().boilerplateLinks();
  ASSERT_EQ(boiler.size(), 1u);
  EXPECT_EQ(boiler[0].host, "shown.example");
  // Four of the five links are primary, the last one among them, since its boilerplate value of 1
  // counts as false.
  EXPECT_EQ(s.value().primaryLinks().size(), 4u);

  EXPECT_TRUE(shown(R"({"email":{},"links":{"url":"x"}})").value().links.empty());
  EXPECT_EQ(shown(R"({"email":[]})").error(), ParseError::missing("email"));
  EXPECT_EQ(shown(R"({"email":[]})").error().description(), "provider output is missing email");
  EXPECT_EQ(shown("[]").error(), ParseError::notJSON());
}

TEST(MailLinks, SafeURL) {
  // A null second member marks a text that must be refused. Accepted texts lose the blanks around
  // them and otherwise keep their spelling, upper-case schemes included.
  const std::pair<const char*, const char*> cases[] = {
      {" \n https://example.com/a?b=c#d \t", "https://example.com/a?b=c#d"},
      {"HTTPS://Example.com", "HTTPS://Example.com"},
      {"http://user@host.example:8080/p", "http://user@host.example:8080/p"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"https:///path", nullptr},  // empty host
      {"https:example.com", nullptr},  // no authority, no host
      {"javascript:alert(1)", nullptr},
      {"file:///etc/passwd", nullptr},
      {"ftp://files.example/x", nullptr},
      {"data:text/html,hi", nullptr},
      {"//example.com/x", nullptr},  // no scheme
      {"example.com", nullptr},
      {"https://exa mple.com", nullptr},
      {"https://example.com/\nx", nullptr},
      {"https://example.com:80a/", nullptr},
      {"", nullptr},
  };
  for (const auto& [text, want] : cases) {
    const auto url = safeURL(text);
    if (want == nullptr) {
      EXPECT_EQ(url, std::nullopt) << text;
    } else {
      ASSERT_TRUE(url) << text;
      EXPECT_EQ(url->text, want);
    }
  }
  // The host is the URI's own, not a look-alike in the user part.
  EXPECT_EQ(safeURL("https://bank.example@evil.example/")->host, "evil.example");
}

TEST(MailBody, Compact) {
  // Lines holding just a bracketed placeholder or invisible characters leave no text, and a run of
  // empty lines shrinks to one. In the fourth case three placeholders and an empty line between x
  // and y become a single empty line, and the empty lines at the end go.
  const std::pair<const char*, const char*> cases[] = {
      {"\nHello\n[IMAGE]\n\u200B\u200B\nWorld", "Hello\n\nWorld"},
      {"a\r\nb\r\n\r\nc", "a\nb\n\nc"},
      {"  \u00A0a\u00AD \t\n\uFEFFb\u2060", "a\nb"},
      {"x\n[Link]\n[img]\n\n[logo]\ny\n\n", "x\n\ny"},
      {"[link]\n \n\u034F", ""},
      {"", ""},
      {"one\rtwo", "one\rtwo"},  // a lone carriage return ends no line
      {"[links]", "[links]"},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(compact(body), want) << body;
}

}  // namespace
}  // namespace mox::MailCards
