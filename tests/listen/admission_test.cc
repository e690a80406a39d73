#include "listen/admission.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Kind = Admission::Kind;

RemoteViewer::Peer peer(const std::string& login) { return RemoteViewer::Peer{login, "mac", {}}; }

// Records which connections were carried on, and with what answer.
struct Resumed {
  std::vector<std::string> seen;
  Admission::Resume of(const std::string& name) {
    return [this, name](const Admission::Answer& answer) {
      seen.push_back(name + "=" + (answer ? answer->login : "nobody"));
    };
  }
};

void resumeAll(const Admission::Answered& answered) {
  for (const auto& resume : answered.resume) resume(std::nullopt);
}

TEST(Admission, OneRunPerAddressAndItsAnswerIsKeptTenSeconds) {
  Admission admission;
  Resumed r;
  const auto first = admission.arrive("100.64.0.3", r.of("a"), 0);
  EXPECT_EQ(first.kind, Kind::waiting);
  EXPECT_EQ(first.lookUp, "100.64.0.3");
  const auto second = admission.arrive("100.64.0.3", r.of("b"), 0.1);
  EXPECT_EQ(second.kind, Kind::waiting);
  EXPECT_EQ(second.lookUp, std::nullopt);  // the run under way serves it too
  EXPECT_EQ(admission.waiting(), 2u);

  const auto answered = admission.answered("100.64.0.3", peer("ana@example.com"), 1);
  for (const auto& resume : answered.resume) resume(peer("ana@example.com"));
  EXPECT_EQ(r.seen, (std::vector<std::string>{"a=ana@example.com", "b=ana@example.com"}));
  EXPECT_EQ(admission.waiting(), 0u);
  EXPECT_EQ(admission.running(), 0u);

  // Fresh for ten seconds from the answer: answered at once, with nothing kept to resume.
  const auto soon = admission.arrive("100.64.0.3", r.of("c"), 10.9);
  EXPECT_EQ(soon.kind, Kind::answered);
  ASSERT_TRUE(soon.answer);
  EXPECT_EQ(soon.answer->login, "ana@example.com");
  const auto stale = admission.arrive("100.64.0.3", r.of("d"), 11);
  EXPECT_EQ(stale.kind, Kind::waiting);
  EXPECT_EQ(stale.lookUp, "100.64.0.3");

  // An answer of nobody (the tool failed or hung) is kept as well.
  resumeAll(admission.answered("100.64.0.3", std::nullopt, 12));
  const auto refused = admission.arrive("100.64.0.3", r.of("e"), 13);
  EXPECT_EQ(refused.kind, Kind::answered);
  EXPECT_EQ(refused.answer, std::nullopt);
}

TEST(Admission, AtMostEightRunsAtOnceTheRestInTheOrderTheyCame) {
  Admission admission;
  Resumed r;
  for (int i = 0; i < 8; ++i) {
    const std::string address = "100.64.1." + std::to_string(i);
    EXPECT_EQ(admission.arrive(address, r.of(address), 0).lookUp, address);
  }
  EXPECT_EQ(admission.arrive("100.64.2.1", r.of("x"), 0).lookUp, std::nullopt);
  EXPECT_EQ(admission.arrive("100.64.2.2", r.of("y"), 0).lookUp, std::nullopt);
  EXPECT_EQ(admission.arrive("100.64.2.1", r.of("x2"), 0).lookUp, std::nullopt);
  EXPECT_EQ(admission.running(), 8u);

  // Each answer frees a run for the next address that waits.
  auto answered = admission.answered("100.64.1.0", std::nullopt, 1);
  EXPECT_EQ(answered.lookUp, "100.64.2.1");
  answered = admission.answered("100.64.2.1", peer("bo@example.com"), 2);
  EXPECT_EQ(answered.resume.size(), 2u);
  EXPECT_EQ(answered.lookUp, "100.64.2.2");
  answered = admission.answered("100.64.1.1", std::nullopt, 3);
  EXPECT_EQ(answered.lookUp, std::nullopt);
  EXPECT_EQ(admission.running(), 7u);
}

TEST(Admission, WaitingConnectionsAreCappedPerAddressAndInAll) {
  Admission admission;
  Resumed r;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(admission.arrive("100.64.0.6", r.of("s"), 0).kind, Kind::waiting) << i;
  }
  // The seventeenth of one address is closed; the first closure of a minute is to be logged.
  const auto over = admission.arrive("100.64.0.6", r.of("s"), 1);
  EXPECT_EQ(over.kind, Kind::closed);
  EXPECT_TRUE(over.logClosed);
  EXPECT_FALSE(admission.arrive("100.64.0.6", r.of("s"), 30).logClosed);
  EXPECT_TRUE(admission.arrive("100.64.0.6", r.of("s"), 61).logClosed);
  // Other addresses still get their turn, until 64 wait in all.
  for (int i = 0; i < 48; ++i) {
    const std::string address = "100.64.3." + std::to_string(i / 16);
    EXPECT_EQ(admission.arrive(address, r.of("o"), 62).kind, Kind::waiting) << i;
  }
  EXPECT_EQ(admission.waiting(), 64u);
  const auto full = admission.arrive("100.64.0.4", r.of("bo"), 62);
  EXPECT_EQ(full.kind, Kind::closed);
  EXPECT_TRUE(full.logClosed);
  // An address with a fresh answer is no waiter and never counts against the caps.
  resumeAll(admission.answered("100.64.0.6", std::nullopt, 63));
  EXPECT_EQ(admission.waiting(), 48u);
  EXPECT_EQ(admission.arrive("100.64.0.6", r.of("s"), 63).kind, Kind::answered);
  EXPECT_EQ(admission.arrive("100.64.0.4", r.of("bo"), 63).kind, Kind::waiting);
}

// A viewer let in a moment ago is not shut out by others filling every place: addresses admitted
// in the last ten minutes share eight places beyond the 64; the cap of one address still holds.
TEST(Admission, AddressesAdmittedLatelyHaveEightPlacesOfTheirOwn) {
  Admission admission;
  Resumed r;
  admission.admitted("100.64.0.4", 1);
  admission.admitted("100.64.0.3", 100);
  admission.admitted("100.64.0.9", 0);
  admission.admitted("100.64.1.0", 0);
  for (int i = 0; i < 64; ++i) {
    const std::string address = "100.64.1." + std::to_string(i / 16);
    ASSERT_EQ(admission.arrive(address, r.of("o"), 500).kind, Kind::waiting) << i;
  }
  const struct {
    const char* name;
    std::string address;
    double now;
    Kind kind;
  } arrivals[] = {
      {"never admitted", "100.64.0.6", 600, Kind::closed},
      {"admitted 599 s ago", "100.64.0.4", 600, Kind::waiting},
      {"admitted exactly ten minutes ago", "100.64.0.9", 600, Kind::closed},
      {"admitted lately, but its own sixteen wait already", "100.64.1.0", 600, Kind::closed},
      {"2", "100.64.0.4", 600, Kind::waiting},
      {"3", "100.64.0.4", 600, Kind::waiting},
      {"4", "100.64.0.3", 600, Kind::waiting},
      {"5", "100.64.0.3", 600, Kind::waiting},
      {"6", "100.64.0.3", 600, Kind::waiting},
      {"7", "100.64.0.3", 600, Kind::waiting},
      {"the eighth of the places", "100.64.0.4", 600, Kind::waiting},
      {"the places are full", "100.64.0.3", 600, Kind::closed},
  };
  for (const auto& a : arrivals) {
    EXPECT_EQ(admission.arrive(a.address, r.of(a.address), a.now).kind, a.kind) << a.name;
  }
  EXPECT_EQ(admission.waiting(), 72u);
  // As the others' whois answers, everybody has a place again.
  resumeAll(admission.answered("100.64.1.1", std::nullopt, 601));
  EXPECT_EQ(admission.arrive("100.64.0.6", r.of("eve"), 601).kind, Kind::waiting);
}

}  // namespace
}  // namespace mox
