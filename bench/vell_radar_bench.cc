// Reading the messaging tool's radar document: the front end polls it every few seconds, so a
// large document (1 and 4 MiB of busy channels) must read in time proportional to its bytes, and
// the needs and asks taken from it must cost little beside the read.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "core/voice/asks.h"
#include "core/voice/vell_needs.h"
#include "core/voice/vell_radar.h"

namespace {

// One busy channel: listeners, claims, decisions, requests, recent envelopes and seats.
std::string channel(int i) {
  const std::string n = std::to_string(i);
  std::string c = R"({"channel":"chan-)" + n + R"(","status":")" + (i % 9 == 0 ? "unknown" : "ok") +
                  R"(","last_seq":)" + n + R"(,"last_ts":"2026-12-17T10:00:00.)" + std::to_string(i % 1000 / 100) +
                  R"(Z","listeners":[)";
  for (int k = 0; k < 4; ++k) {
    if (k) c += ',';
    c += R"({"actor":"agent:worker-)" + std::to_string(k) + R"(","claim_id":"c)" + n +
         R"(","state":"held","age_s":42,"ttl_s":600})";
  }
  c += R"(],"claims":[{"claim_id":"c)" + n + R"(","holder":"agent:worker-1","state":")" +
       (i % 5 == 0 ? "conflict" : "active") + R"(","note":"editing src/core/file_)" + n + R"(.cc"}],)";
  c += R"("decisions_pending":[{"nonce":"0a1b2c)" + n + R"(","title":"Ship build )" + n +
       R"(?","authority":"release","choices":["approve","reject"],"escalated_to_caller":)" +
       (i % 3 == 0 ? "true" : "false") + "}],";
  c += R"("requests_open":[{"req_id":"r)" + n + R"(","title":"Need a reviewer for the change","seconders":2}],)";
  c += R"("recent":[)";
  for (int k = 0; k < 6; ++k) {
    if (k) c += ',';
    c += R"({"seq":)" + std::to_string(k) + R"(,"kind":"post","actor":"person:sam","title":"status update number )" +
         std::to_string(k) + R"( with some words"})";
  }
  c += R"(],"seat_status":[{"actor":"agent:worker-2","state":")" + std::string(i % 7 == 0 ? "blocked" : "ok") +
       R"(","on":"chan-)" + n + R"(","age_s":5,"ttl_s":60}]})";
  return c;
}

std::string document(std::size_t bytes) {
  std::string doc = R"({"shape_version":3,"as_of":"2026-12-17T10:00:00.000Z",)"
                    R"("identity":{"id":"person:sam","authorities":["release"]},"channels":[)";
  for (int i = 0; doc.size() < bytes; ++i) {
    if (i) doc += ',';
    doc += channel(i);
  }
  doc += "]}";
  return doc;
}

void BM_RadarRead(benchmark::State& state) {
  const std::string doc = document(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    mox::Vell::Radar radar = mox::Vell::radar(doc);
    if (!std::holds_alternative<mox::Vell::Snapshot>(radar)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(radar);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RadarRead)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// What the front end takes of a snapshot on each poll: needs, seats, asks and the chip.
void BM_RadarViews(benchmark::State& state) {
  const std::string doc = document(static_cast<std::size_t>(state.range(0)) << 20);
  const mox::Vell::Snapshot snapshot = std::get<mox::Vell::Snapshot>(mox::Vell::radar(doc));
  for (auto _ : state) {
    auto needs = mox::Vell::needs(snapshot);
    auto seats = mox::Vell::seats(snapshot);
    auto asks = mox::Asks::vell(snapshot);
    auto pill = mox::Asks::pillText(0, static_cast<std::int64_t>(asks.size()),
                                    mox::Asks::VellState::read(mox::Asks::unknownChannels(snapshot)));
    benchmark::DoNotOptimize(needs.data());
    benchmark::DoNotOptimize(seats.data());
    benchmark::DoNotOptimize(pill);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RadarViews)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
