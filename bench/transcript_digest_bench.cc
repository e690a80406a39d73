// The follow stream's digest view over a 200 MB synthetic agent transcript of realistic lines
// (prompts, prose with some non-ASCII, tool calls, file-sized tool results, thinking blocks, an
// occasional pasted image and secret), read in 1 MiB batches from a byte cursor as the listener
// reads it. Beside it, the two floors it cannot beat: a plain read of the file, and a plain JSON
// parse of its lines. Bytes/second is megabytes of transcript per second on one core.
//
// Also the start of the last 2000 lines of a 10 MB and of a 2 GB file of event-log lines (the
// 2 GB one sparse before its last 10 MB): read backwards, it should cost the same at both sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/transcript/remote_follow.h"
#include "core/transcript/transcript_digest.h"

namespace {

using Json = nlohmann::json;

// Builds the filler text for every synthetic file here from the caller's random engine. Each
// random draw moves that engine on, so the text depends on the order of calls: adding or dropping
// one draw changes all that follows.
class Words {
 public:
  explicit Words(std::mt19937& rng) : rng_(rng) {}

  // Appends whole words, each with a separator, until at least `chars` bytes are there, so the
  // result can run over by part of a word. The count is in bytes, so a three-byte dash counts as
  // three. Zero gives an empty string.
  std::string prose(std::size_t chars, bool unicode) {
    static const char* kWords[] = {
        "the", "parser", "function", "returns", "a", "value", "when", "input", "is", "empty",
        "I'll", "check", "test", "build", "fails", "because", "of", "missing", "header", "in",
        "/Users/dev/src/app/main.c", "src/lexer.c", "let", "me", "look", "at", "this", "file",
        "error:", "expected", "`int`", "found", "`str`", "Now", "run", "make", "and", "see",
        "##", "Summary", "-", "1.", "fixed", "the", "loop", "bound", "so", "it", "stops",
    };
    static const char* kUnicode[] = {"\u2014", "\u2019", "\u2026", "\u2192", "\u00e9t\u00e9",
                                     "\xF0\x9F\x9A\x80", "\u2713"};
    std::string out;
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<std::size_t> uni(0, std::size(kUnicode) - 1);
    std::uniform_int_distribution<int> pct(0, 99);
    while (out.size() < chars) {
      // With `unicode` false the percentage is not drawn at all, so the flag alters the later
      // random sequence as well as this text. With it true about 3 words in 100 come from the
      // non-ASCII list.
      if (unicode && pct(rng_) < 3) {
        out += kUnicode[uni(rng_)];
      } else {
        out += kWords[word(rng_)];
      }
      out += pct(rng_) < 8 ? "\n" : " ";
    }
    return out;
  }

  // Takes nothing from the engine: equal sizes give equal text. A line with a one-digit number is
  // 100 bytes, so 300 yields three lines and 320 yields four, which is how an Edit's old and new
  // strings come to differ.
  std::string code(std::size_t chars) {
    std::string out;
    int n = 1;
    while (out.size() < chars) {
      out += "    " + std::to_string(n++) + "\u2192  if (token->kind == TOKEN_IDENT && depth < max_depth) { return parse_expr(p, depth + 1); }\n";
    }
    return out;
  }

  std::string id(std::size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    std::uniform_int_distribution<int> hex(0, 15);
    for (std::size_t i = 0; i < n; ++i) out += kHex[hex(rng_)];
    return out;
  }

 private:
  // A reference, so the engine must outlive this object. A copy would start from the same state as
  // the caller's engine and repeat its draws.
  std::mt19937& rng_;
};

// One draw picks the kind of line by cumulative bounds: 10% prompts, 20% assistant text, 10%
// thinking, 25% tool calls, 30% tool results, 4% system lines and 1% images. `n` sets only the
// time and the password suffix; the rest comes from the engine.
std::string synthetic_line(std::mt19937& rng, Words& words, int n) {
  std::uniform_int_distribution<int> pct(0, 99);
  const int kind = pct(rng);
  char stamp[40];
  // `n` is taken as seconds, so 3661 gives 01:01:01.661. The hour wraps after 86400 lines while
  // the date stays, so stamps are not increasing over a longer file.
  std::snprintf(stamp, sizeof stamp, "2025-03-01T%02d:%02d:%02d.%03dZ", n / 3600 % 24, n / 60 % 60,
                n % 60, n % 1000);
  Json entry = {{"parentUuid", words.id(32)}, {"isSidechain", false}, {"userType", "external"},
                {"cwd", "/Users/dev/src/app"}, {"sessionId", "7f3e0c2a-1b4d-4e8f-9a6b-2c1d3e4f5a6b"},
                {"version", "2.0.14"}, {"gitBranch", "main"}, {"uuid", words.id(32)},
                {"timestamp", stamp}};
  const bool unicode = pct(rng) < 30;
  std::string secret;
  // True for n = 0 as well. Only the prompt and assistant text branches append the suffix; for
  // other kinds it is dropped, though its 28 draws have still been used.
  if (n % 997 == 0) secret = " password=" + words.id(28);
  if (kind < 10) {
    entry["type"] = "user";
    entry["message"] = {{"role", "user"}, {"content", words.prose(50 + pct(rng) * 4, unicode) + secret}};
  } else if (kind < 30) {
    entry["type"] = "assistant";
    entry["message"] = {{"id", "msg_" + words.id(24)}, {"type", "message"}, {"role", "assistant"},
                        {"model", "claude-sonnet-4"},
                        {"content", {{{"type", "text"}, {"text", words.prose(200 + pct(rng) * 18, unicode) + secret}}}},
                        {"usage", {{"input_tokens", 4}, {"output_tokens", 310}, {"cache_read_input_tokens", 52011}}}};
  } else if (kind < 40) {
    entry["type"] = "assistant";
    entry["message"] = {{"role", "assistant"},
                        {"content", {{{"type", "thinking"}, {"thinking", words.prose(500 + pct(rng) * 25, unicode)},
                                      {"signature", words.id(400)}}}}};
  } else if (kind < 65) {
    static const char* kTools[] = {"Read", "Bash", "Edit", "Grep", "Write", "TodoWrite"};
    const std::string tool = kTools[pct(rng) % 6];
    Json input = {{"file_path", "/Users/dev/src/app/src/file" + std::to_string(pct(rng)) + ".c"}};
    if (tool == "Bash") input = {{"command", "make test 2>&1 | tail -40"}, {"description", "Run the test suite"}};
    // The comma operator keeps both assignments under the one `if`. Edit adds to the file path set
    // above, while Bash replaces the whole input.
    if (tool == "Edit") input["old_string"] = words.code(300), input["new_string"] = words.code(320);
    entry["type"] = "assistant";
    entry["message"] = {{"role", "assistant"},
                        {"content", {{{"type", "tool_use"}, {"id", "toolu_" + words.id(24)}, {"name", tool}, {"input", input}}}}};
  } else if (kind < 95) {
    // From 1000 to 15850 bytes, rounded up to whole code lines. The same text is stored again
    // under `toolUseResult`, so the line is about twice this size.
    const std::string content = words.code(1000 + static_cast<std::size_t>(pct(rng)) * 150);
    entry["type"] = "user";
    entry["message"] = {{"role", "user"},
                        {"content", {{{"tool_use_id", "toolu_" + words.id(24)}, {"type", "tool_result"},
                                      {"content", content}, {"is_error", pct(rng) < 5}}}}};
    entry["toolUseResult"] = {{"type", "text"}, {"file", {{"filePath", "/Users/dev/src/app/x.c"}, {"content", content}}}};
  } else if (kind < 99) {
    entry["type"] = "system";
    entry["subtype"] = "informational";
    entry["content"] = words.prose(100, false);
  } else {
    // Rare but heavy: one line in 100 with 600000 digits averages some 6000 bytes per line over
    // the file. It still fits within one 1 MiB batch.
    entry["type"] = "user";
    entry["message"] = {{"role", "user"},
                        {"content", {{{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", "image/png"},
                                                                      {"data", words.id(600000)}}}},
                                     {{"type", "text"}, {"text", "what is wrong in this screenshot?"}}}}};
  }
  // Without an indent argument `dump` writes a single line and escapes newlines inside strings,
  // which keeps one entry to one line of the file.
  return entry.dump();
}

// Writes the synthetic transcript once per process; `size` bytes of complete lines at least.
const std::string& transcript(std::size_t size, const std::string& name) {
  // Keyed by name alone, so a second call with the same name returns the first file whatever
  // `size` it asks for. Map nodes do not move on insertion, so returned references stay valid.
  static std::map<std::string, std::string> made;
  if (auto it = made.find(name); it != made.end()) return it->second;
  const std::string path = "/tmp/mox_bench_" + name + ".jsonl";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A fixed seed gives the same transcript on each run with the same standard library, so timings
  // can be compared.
  std::mt19937 rng(2025);
  Words words(rng);
  std::size_t written = 0;
  for (int n = 0; written < size; ++n) {
    const std::string line = synthetic_line(rng, words, n) + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    written += line.size();
  }
  std::fclose(f);
  return made.emplace(name, path).first->second;
}

constexpr std::size_t kBig = 200u << 20;
constexpr int kBudget = 1 << 20;

std::uint64_t file_size(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return static_cast<std::uint64_t>(n);
}

// Floor 1: the bytes, read in 1 MiB pieces.
void BM_PlainRead(benchmark::State& state) {
  // Fetched before the timed loop, so writing the file is not measured.
  const std::string& path = transcript(kBig, "200mb");
  std::string buf(1 << 20, '\0');
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += static_cast<std::uint64_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  // Uses the real length, because the last line carries the file past the requested size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size(path)));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// Floor 2: the same batches, each line parsed as JSON and nothing more.
void BM_PlainJsonParse(benchmark::State& state) {
  const std::string& path = transcript(kBig, "200mb");
  for (auto _ : state) {
    std::uint64_t cursor = 0, objects = 0;
    for (;;) {
      const auto batch = mox::RemoteFollow::read(path, cursor, kBudget);
      // At the end of the file the cursor no longer moves; without this test the loop would not
      // end.
      if (!batch || batch->next == cursor) break;
      for (const std::string& line : batch->lines) {
        // With exceptions off, a malformed line parses to a discarded value, which is not an
        // object and adds 0.
        objects += Json::parse(line, nullptr, false).is_object();
      }
      cursor = batch->next;
    }
    benchmark::DoNotOptimize(objects);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size(path)));
}
BENCHMARK(BM_PlainJsonParse)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the listener does for a digest follow: batches from the cursor, each line digested.
void BM_Digest(benchmark::State& state) {
  const std::string& path = transcript(kBig, "200mb");
  // Summed over all iterations and divided by their number below, so the counters show one pass
  // over the file.
  std::uint64_t lines_out = 0, scrubbed = 0;
  for (auto _ : state) {
    std::uint64_t cursor = 0;
    for (;;) {
      const auto batch = mox::RemoteFollow::read(path, cursor, kBudget);
      if (!batch || batch->next == cursor) break;
      for (const std::string& line : batch->lines) {
        const auto c = mox::TranscriptDigest::counted(line, "/Users/dev");
        lines_out += c.lines.size();
        scrubbed += static_cast<std::uint64_t>(c.scrubbed);
      }
      cursor = batch->next;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size(path)));
  state.counters["digest_lines"] = static_cast<double>(lines_out / state.iterations());
  state.counters["scrubbed"] = static_cast<double>(scrubbed / state.iterations());
}
BENCHMARK(BM_Digest)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10 MB of event-log lines (a lane's deltas, tool calls and results, a few hundred bytes each),
// so that 2000 lines lie well within it.
const std::string& ten_mb() {
  static const std::string path = [] {
    const std::string out = "/tmp/mox_bench_10mb.jsonl";
    std::FILE* f = std::fopen(out.c_str(), "wb");
    std::mt19937 rng(7);
    Words words(rng);
    std::size_t written = 0;
    for (int n = 0; written < (10u << 20); ++n) {
      // Every fifth line is a tool result of about 300 bytes of prose and the others carry about
      // 60, so 2000 lines take well under 1 MB.
      const Json e = n % 5 == 4 ? Json{{"v", 2}, {"type", "tool_result"}, {"ts", "2025-03-01T09:00:00.000Z"},
                                        {"session_id", "lane"}, {"output", {{"content", words.prose(300, false)}}}}
                                : Json{{"v", 2}, {"type", "assistant_text"}, {"ts", "2025-03-01T09:00:00.000Z"},
                                        {"session_id", "lane"}, {"delta", words.prose(60, true)}};
      const std::string line = e.dump() + "\n";
      std::fwrite(line.data(), 1, line.size(), f);
      written += line.size();
    }
    std::fclose(f);
    return out;
  }();
  return path;
}

// The last 2000 lines of the 10 MB file and of a 2 GB one (a hole, then the same 10 MB).
const std::string& two_gb() {
  static const std::string path = [] {
    const std::string& ten = ten_mb();
    std::string tail;
    {
      std::FILE* f = std::fopen(ten.c_str(), "rb");
      char buf[1 << 16];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) tail.append(buf, n);
      std::fclose(f);
    }
    const std::string out = "/tmp/mox_bench_2gb.jsonl";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The tail ends exactly at 2 GiB: a 10485760-byte tail starts at 2136997888. The `LL` matters,
    // since 2048 << 20 does not fit in a 32-bit int.
    const off_t hole = (2048LL << 20) - static_cast<off_t>(tail.size());
    // The newline just before the tail closes the run of zero bytes, so the first event line does
    // not become part of it. Writing at these offsets leaves the earlier range unwritten.
    if (::pwrite(fd, "\n", 1, hole - 1) != 1 || ::pwrite(fd, tail.data(), tail.size(), hole) < 0) std::abort();
    ::close(fd);
    return out;
  }();
  return path;
}

void BM_StartOffset(benchmark::State& state) {
  const std::string& path = state.range(0) == 0 ? ten_mb() : two_gb();
  std::uint64_t at = 0;
  for (auto _ : state) {
    at = mox::RemoteFollow::startOffset(path, 2000);
    benchmark::DoNotOptimize(at);
  }
  state.SetLabel(state.range(0) == 0 ? "10 MB" : "2 GB");
  // Distance from the found offset to the end, in MiB. Both files end in the same bytes, so the
  // two figures can be compared directly.
  state.counters["from_end_MB"] = static_cast<double>(file_size(path) - at) / (1 << 20);
}
BENCHMARK(BM_StartOffset)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
