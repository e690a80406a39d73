// The display items of a 50 MB agent transcript, as a front end asks for a session's activity
// (the last 200 items), with time, throughput and peak heap. The synthetic session is made of
// turns as the agent tool writes them: a prompt, prose, tool calls (reads, shell commands,
// edits of a few hundred lines, whole-file writes, searches) each followed by its file-sized
// result, some thinking, an occasional question, pasted image or sub-agent hand-back.
//
// Beside it: the same items from the row list (every row parsed and held first, as the rows
// interface gives them), the feed of the same transcript, and the floor none of them can beat,
// a plain JSON parse of every line.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "core/transcript/agent_feed.h"
#include "core/transcript/agent_stream_items.h"
#include "heap_peak.h"

namespace {

using Json = nlohmann::json;

// Generates a synthetic agent session as JSON lines and measures time and peak heap for several
// ways of reading it. Session appends whole turns, each built from rows that share one clock, one
// id counter and one seeded random generator, until the wanted size is reached. transcript() keeps
// a single 50 MiB result, and measure() runs each benchmark's function over it, recording
// throughput and the highest heap peak. The benchmarks differ only in the function they pass,
// apart from one that also reports its item count.
class Session {
 public:
  // Stops only after a complete turn, so the text ends somewhat past `size`. A second call on the
  // same object would go on with the clock, ids and random sequence where the first left off.
  std::string make(std::size_t size) {
    std::string out;
    while (out.size() < size) turn(out);
    return out;
  }

 private:
  // Advances one second per row, so times rise through the file until the hour wraps at 24: a
  // clock of 90061 gives 01:01:01.061.
  std::string stamp() {
    ++clock_;
    char buf[40];
    std::snprintf(buf, sizeof buf, "2025-06-01T%02d:%02d:%02d.%03dZ", clock_ / 3600 % 24, clock_ / 60 % 60, clock_ % 60,
                  clock_ % 1000);
    return buf;
  }

  // `chars` is a lower limit in bytes, not letters, since the dash and the accented word take
  // several bytes each. About one separator in twelve is a line feed, which gives the JSON strings
  // escapes to decode.
  std::string prose(std::size_t chars) {
    static const char* kWords[] = {"the", "parser", "returns", "a", "value", "when", "input", "is", "empty", "I'll",
                                   "check", "build", "fails", "because", "header", "src/lexer.c", "now", "\u2014",
                                   "run", "tests", "fixed", "loop", "bound", "caf\u00e9", "token"};
    std::string out;
    while (out.size() < chars) {
      out += kWords[rng_() % std::size(kWords)];
      out += rng_() % 12 == 0 ? "\n" : " ";
    }
    return out;
  }

  // The token number steps by 7 modulo 13, so thirteen lines pass before one repeats. Raising the
  // seed by one has the effect of moving the text up two lines: seed 1 starts 1, 8, 2, 9 and seed
  // 2 starts 2, 9, 3.
  std::string code(int lines, int seed) {
    std::string out;
    for (int i = 0; i < lines; ++i) {
      out += "    if (tok->kind == TOKEN_" + std::to_string((i * 7 + seed) % 13) + " && depth < max) return parse(p, depth + 1);\n";
    }
    return out;
  }

  // `type` serves as both the row's type and the message's role. Line feeds inside the content are
  // escaped by dump(), so each row stays on a single line, which reading line by line relies on.
  void row(std::string& out, const char* type, const Json& content) {
    Json d = {{"parentUuid", "3f2a9c1e-0b7d-4e8f-9a6b-2c1d3e4f5a6b"}, {"isSidechain", false}, {"userType", "external"},
              {"cwd", "/Users/dev/src/app"}, {"sessionId", "7f3e0c2a-1b4d-4e8f-9a6b-2c1d3e4f5a6b"}, {"version", "2.0.14"},
              {"gitBranch", "main"}, {"type", type}, {"timestamp", stamp()},
              {"message", {{"role", type}, {"content", content}}}};
    // The std::string makes this a comparison of text; two const char pointers would be compared
    // by address.
    if (std::string(type) == "assistant") {
      d["message"]["model"] = "claude-opus-4-1-20250805";
      d["message"]["usage"] = {{"input_tokens", 4}, {"cache_read_input_tokens", 52011}, {"output_tokens", 310}};
    }
    out += d.dump();
    out += '\n';
  }

  // Writes the call and its result as neighbouring rows joined by a new id, so no call is left
  // open. Unlike the model fields, is_error is present in each result, also when false.
  void call(std::string& out, const std::string& name, const Json& input, const std::string& result, bool error = false) {
    const std::string id = "toolu_" + std::to_string(++ids_);
    row(out, "assistant", Json::array({{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}}));
    row(out, "user", Json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", result}, {"is_error", error}}}));
  }

  void turn(std::string& out) {
    Json prompt = prose(80 + rng_() % 400);
    // One prompt in fifty becomes an image row, whose 300,000 bytes of data make a single very
    // long line among the ordinary ones.
    if (rng_() % 50 == 0) {
      prompt = Json::array({{{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", std::string(300000, 'Q')}}}},
                            {{"type", "text"}, {"text", "what is wrong in this screenshot?"}}});
    }
    row(out, "user", prompt);
    // Gives 3 to 10 steps. Not each one is a tool call: two of the eight cases below write
    // thinking or text instead.
    const int calls = 3 + static_cast<int>(rng_() % 8);
    for (int c = 0; c < calls; ++c) {
      const std::string path = "/Users/dev/src/app/src/file" + std::to_string(rng_() % 40) + ".c";
      switch (rng_() % 8) {
        case 0:
        case 1:
          call(out, "Read", {{"file_path", path}}, code(40 + static_cast<int>(rng_() % 300), c));
          break;
        case 2:
          call(out, "Bash", {{"command", "make test 2>&1 | tail -40"}, {"description", "Run the test suite"}},
               prose(2000 + rng_() % 6000), rng_() % 10 == 0);
          break;
        case 3: {
          // Drawn once and used for both texts, so the old and new strings have the same number of
          // lines, from 20 to 319.
          const int lines = 20 + static_cast<int>(rng_() % 300);
          call(out, "Edit", {{"file_path", path}, {"old_string", code(lines, 1)}, {"new_string", code(lines, 2)}},
               "The file " + path + " has been updated.");
          break;
        }
        case 4:
          call(out, "Write", {{"file_path", path}, {"content", code(100 + static_cast<int>(rng_() % 600), 3)}}, "File created successfully");
          break;
        case 5:
          call(out, "Grep", {{"pattern", "parse_expr"}, {"path", "/Users/dev/src/app"}}, prose(600));
          break;
        case 6:
          row(out, "assistant", Json::array({{{"type", "thinking"}, {"thinking", prose(1500)}, {"signature", std::string(400, 's')}}}));
          break;
        default:
          row(out, "assistant", Json::array({{{"type", "text"}, {"text", prose(300 + rng_() % 1500)}}}));
      }
    }
    if (rng_() % 20 == 0) {
      call(out, "AskUserQuestion",
           {{"questions", Json::array({{{"question", "Commit?"}, {"options", Json::array({{{"label", "Yes"}}, {{"label", "No"}}})}}})}},
           "User has answered your questions: \"Commit?\"=\"Yes\".");
    }
    if (rng_() % 30 == 0) {
      // The hand-back arrives as a user row with plain string content, like a typed prompt, so
      // only the text itself tells the two apart.
      row(out, "user", "<agent-message from=\"w1\">[Subagent hand-back] The report follows:\n  " + prose(400) +
                           "\n  counts: files 3, tests 12\n  See /Users/dev/notes/plan.md\n</agent-message>");
    }
    row(out, "assistant", Json::array({{{"type", "text"}, {"text", prose(200 + rng_() % 800)}}}));
  }

  // The fixed seed starts each new Session on the same random sequence.
  std::mt19937 rng_{2025};
  int clock_ = 0;
  int ids_ = 0;
};

const std::string& transcript() {
  static const std::string text = Session().make(50u << 20);
  return text;
}

// Fetches the transcript before the loop, so neither the time to build it nor its allocation falls
// inside a measured iteration.
template <typename Fn>
void measure(benchmark::State& state, Fn&& fn) {
  const std::string& text = transcript();
  std::int64_t peak = 0;
  for (auto _ : state) {
    // A new base is taken for each iteration, so that memory already in use beforehand can be told
    // apart from what fn needs.
    const std::int64_t base = heap_peak::start();
    fn(text);
    // By now fn has returned and its local results are freed, so the figure has to come from a
    // high-water mark, not from current use. The largest of the iterations is kept.
    peak = std::max(peak, heap_peak::since(base));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
}

// Floor: every line parsed as JSON and nothing more.
void BM_PlainJsonParse(benchmark::State& state) {
  measure(state, [](const std::string& text) {
    std::size_t objects = 0;
    // has_value() adds 1 for a line that parses as an object and 0 otherwise. The sum gives the
    // parse a visible result.
    mox::AgentStream::forEachLine(text, [&](std::string_view line) { objects += ovix::json::parse_object(line).has_value(); });
    benchmark::DoNotOptimize(objects);
  });
}
BENCHMARK(BM_PlainJsonParse)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ItemsFromJSONL(benchmark::State& state) {
  // Lives outside the lambda because measure() passes on nothing that fn computes. It holds the
  // count of the last iteration, at most 200 if the limit is kept to.
  std::size_t count = 0;
  measure(state, [&](const std::string& text) {
    const auto items = mox::AgentStream::items(text, 200);
    count = items.size();
    benchmark::DoNotOptimize(items.data());
  });
  state.counters["items"] = static_cast<double>(count);
}
BENCHMARK(BM_ItemsFromJSONL)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ItemsFromRows(benchmark::State& state) {
  measure(state, [](const std::string& text) {
    // The row list is a temporary that lives until items() has returned, so the memory for all
    // rows counts towards the peak of this variant.
    const auto items = mox::AgentStream::items(mox::AgentStream::rows(text), 200);
    benchmark::DoNotOptimize(items.data());
  });
}
BENCHMARK(BM_ItemsFromRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Feed(benchmark::State& state) {
  measure(state, [](const std::string& text) {
    const auto feed = mox::AgentFeed::entries(text, 200);
    benchmark::DoNotOptimize(feed.entries.data());
  });
}
BENCHMARK(BM_Feed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
