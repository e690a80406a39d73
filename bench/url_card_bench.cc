// Reading a link card out of a fetched page must stay well under 50 ms whatever the page holds:
// a normal page of 500 KB, and a hostile one of 73,000 "<title>" openings that are never closed
// (a search with the pattern as written tries every opening to the end of the page). Also the
// link and path finders over the same normal page, which the front end runs on shown text.
#include <benchmark/benchmark.h>

#include <string>

#include "core/text/link_finder.h"
#include "core/text/url_card.h"

namespace {

// A page such as a news site serves: a head with meta tags and scripts, then paragraphs with
// links, some text that is not ASCII, until it is about `bytes` long.
std::string normal_page(std::size_t bytes) {
  std::string page =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>Quarterly report &amp; outlook \u2014 Example News</title>\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"description\" content=\"What changed this quarter, and what comes next.\">\n"
      "<meta property=\"og:title\" content=\"Quarterly report &amp; outlook\">\n"
      "<meta property=\"og:site_name\" content=\"Example News\">\n"
      "<meta property=\"og:image\" content=\"https://cdn.example.com/img/q3.png\">\n"
      "<script>window.dataLayer = window.dataLayer || []; function gtag(){}</script>\n"
      "</head><body>\n";
  int i = 0;
  while (page.size() < bytes) {
    page += "<p class=\"para\">Paragraph " + std::to_string(i) +
            " tells of caf\u00e9s and na\u00efve plans; see <a href=\"https://example.com/story/" +
            std::to_string(i) + "?ref=home\">the story</a> or src/lib/part" + std::to_string(i) +
            ".c:12 for details.</p>\n";
    if (i % 50 == 0) page += "<meta itemprop=\"position\" content=\"" + std::to_string(i) + "\">\n";
    ++i;
  }
  return page + "</body></html>\n";
}

std::string hostile_titles() {
  std::string page;
  for (int i = 0; i < 73000; ++i) page += "<title>";
  return page;
}

void BM_ParseNormalPage(benchmark::State& state) {
  const std::string page = normal_page(500 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(mox::URLCard::parse(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParseNormalPage)->Unit(benchmark::kMillisecond);

void BM_ParseUnclosedTitles(benchmark::State& state) {
  const std::string page = hostile_titles();
  for (auto _ : state) benchmark::DoNotOptimize(mox::URLCard::parse(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParseUnclosedTitles)->Unit(benchmark::kMillisecond);

void BM_LinksOfNormalPage(benchmark::State& state) {
  const std::string page = normal_page(500 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(mox::LinkFinder::links(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_LinksOfNormalPage)->Unit(benchmark::kMillisecond);

void BM_PathsOfNormalPage(benchmark::State& state) {
  const std::string page = normal_page(500 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(mox::LinkFinder::paths(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PathsOfNormalPage)->Unit(benchmark::kMillisecond);

}  // namespace
