// Every number the library writes into a text for people or into a document keeps its full stop
// whatever the locale: under a locale with a decimal comma the texts are byte for byte those of
// the C locale. One table over the library's writers of fractional numbers.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "base/numbers.h"
#include "comma_locale.h"
#include "core/desk/memory_pressure.h"
#include "core/transcript/context_gauge.h"
#include "core/vendors/auth_fleet.h"
#include "core/vendors/auth_watch.h"
#include "core/vendors/cloudflare_meters.h"
#include "core/vendors/cloudflare_texts.h"
#include "core/voice/brak_plan.h"

namespace mox {
namespace {

// 1024 cubed, held as a double so that a product such as 2.1 * kGiB keeps its fraction.
constexpr double kGiB = 1'073'741'824;

// A row holds a function and not a finished text, because the test runs each one twice, once
// before and once after the locale changes. `write` is a plain function pointer, so a row's lambda
// can capture nothing and must build its input itself.
struct Written {
  const char* what;
  std::string (*write)();
  const char* want;
};

const Written kWritten[] = {
    {"memory swap line",
     [] {
       MemoryPressure::Reading r;
       r.swapUsed = 2.1 * kGiB;
       r.swapInPerSec = 12;
       r.swapOutPerSec = 3;
       r.ratesReady = true;
       return MemoryPressure::swapLine(r);
     },
     "SWAP 2.1 GB \u00B7 12 IN 3 OUT P/S"},
    {"memory headline",
     [] {
       MemoryPressure::Reading r;
       // The headline tells the used share: 100 - 63 available gives the 37% expected below.
       r.availablePercent = 63;
       return MemoryPressure::headline(24 * kGiB, 64 * kGiB, r);
     },
     "24 GB OF 64 GB \u00B7 PRESSURE 37%"},
    {"memory in MB", [] { return MemoryPressure::memSize(512.4 * 1'048'576); }, "512 MB"},
    {"cloudflare count", [] { return Cloudflare::count(1234); }, "1.2K"},
    {"cloudflare bytes", [] { return Cloudflare::bytes(1500); }, "1.5 KB"},
    {"cloudflare dollars", [] { return Cloudflare::dollars(0.015); }, "0.015"},
    {"cloudflare dollars, whole cents", [] { return Cloudflare::dollars(4.5); }, "4.50"},
    {"cloudflare over-use cost",
     [] {
       // 12,000,000 reads against 10,000,000 leave 2,000,000 over; the expected $1.00 is thus 0.50
       // for each million.
       const Cloudflare::Meter m{"KV", "READS", 12'000'000, 10'000'000, "MONTH",
                                 Cloudflare::Meter::Unit::count, Cloudflare::Rates::kvRead};
       return m.cost();
     },
     "\u2248$1.00"},
    {"context gauge", [] { return ContextGauge::compact(1'500'000); }, "1.5M"},
    {"settings tool summary",
     [] { return BrakPlan::summary(R"({"verdict":"verified","after":{"summary":{"volume":0.5}}})"); },
     "\u2713 verified \u00B7 volume 0.50"},
    {"JSON document",
     [] { return *ovix::json::write({{"days_left", 7.1}, {"ratio", 1e-7}}, ovix::json::kLibrary); },
     R"({"days_left":7.1,"ratio":1e-07})"},
    {"sign-in report",
     [] {
       // 7.1 days are 613,440 seconds. The one added keeps the quotient just above 7.1, so that
       // rounding and cutting to one decimal agree.
       AuthWatch::Snapshot s{"mac", 0, {AuthWatch::Provider::make("grok", true, 7.1 * 86400 + 1, 0, "src", "fix")}};
       const std::string text = AuthWatch::human(s.json());
       // The search stops at "(7", before the decimal mark, so a wrong "(7,1 d)" would still be
       // found and shown by the comparison. The 7 characters taken are exactly "(7.1 d)".
       return text.substr(text.find("(7"), 7);
     },
     "(7.1 d)"},
};

TEST(NumbersUnderACommaLocale, TextsAndDocumentsKeepTheFullStop) {
  // These texts must be written before the comma locale is put in force below, or they would not
  // stand for the C locale.
  std::vector<std::string> plain;
  for (const Written& w : kWritten) plain.push_back(w.write());

  ovix::test::CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << comma.why();
  ovix::test::CommaLocale::Use use(comma);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.1);
  ASSERT_STREQ(probe, "2,1") << "the comma locale is not in force, so this test would prove nothing";

  // `plain` was filled in table order, so index i names the same row in both. Each text is
  // compared with `want` and not just with its twin, which also catches a mistake common to both
  // locales.
  for (std::size_t i = 0; i < std::size(kWritten); ++i) {
    const Written& w = kWritten[i];
    EXPECT_EQ(w.write(), w.want) << w.what;
    EXPECT_EQ(plain[i], w.want) << w.what << " (C locale)";
  }
  // A number above a thousand shows that no grouping mark slips in either.
  EXPECT_EQ(ovix::text::format_fixed(1234.5, 2), "1234.50");
  EXPECT_EQ(ovix::text::parse_double("2.5"), 2.5);
  // Reading the 2 and stopping at the comma would not do: the whole text has to be a number.
  EXPECT_EQ(ovix::text::parse_double("2,5"), std::nullopt);
}

}  // namespace
}  // namespace mox
