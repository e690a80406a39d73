/*
 * Exercises, through tables of inputs and expected values, the code that turns a shell command
 * into build, test and deploy stages and a tool's output into a verdict. The lower steps are
 * tested on their own too: cutting a command into segments, stripping a segment down to its words,
 * naming the script it runs, and collecting script bodies that heredocs write. classify draws
 * these together, so a change in one of the steps can show up in its table as well. The output
 * side, said and exitCode, works on text alone and shares no state with the command side.
 */
#include "core/activity/pipeline_stages.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mox::AgentPipeline {
namespace {

using Stages = std::vector<Stage>;
// An empty list is the answer for a command with no recognised stage; there is no separate error
// value.
const Stages none{};
const Stages build{Stage::build};
const Stages test{Stage::test};
const Stages deploy{Stage::deploy};

// Stages come back in build, test, deploy order, not in the order of the command: "cargo test;
// cargo build" still gives build first.
TEST(PipelineStages, ClassifyCommands) {
  struct Case {
    std::string command;
    Stages want;
  };
  // Several rows pin where recognition stops. Text inside quotes is not opened, so bash -c 'cargo
  // test' gives nothing, and tarnel needs its "--" before the wrapped command counts. A package
  // manager's "run" needs a script name after it, and gradle and vite need a further word. Letter
  // case does not matter for Deploy.sh or for the TEST action of xcodebuild.
  const Case cases[] = {
      {"cd app && npm run build", build},
      {"FOO=1 sudo make test", test},
      {"timeout 600 cargo test --workspace", test},
      {"timeout 10s gtimeout -k 5 go test ./...", test},
      {"caffeinate -i make", build},
      {"make -j8", none},
      {"git commit -m 'run tests; deploy'", none},
      {"bash -c 'cargo test'", none},
      {"npx playwright test", test},
      {"bash scripts/run-tests.sh", test},
      {"./scripts/deploy-prod.sh", deploy},
      {"Deploy.sh", deploy},
      {"./tools/compile-all", build},
      {"./node_modules/.bin/jest --ci", test},
      {"vercel --prod", deploy},
      {"netlify dev", none},
      {"netlify deploy --prod", deploy},
      {"python -m unittest discover", test},
      {"uv run pytest -q", test},
      {"python3 manage.py runserver", none},
      {"xcodebuild -scheme App archive", deploy},
      {"xcodebuild -scheme App", build},
      {"xcodebuild -scheme App TEST", test},
      {"tarnel run -- cargo test", test},
      {"tarnel run cargo test", none},
      {"cargo clippy && cargo nextest run && cargo publish", {Stage::build, Stage::test, Stage::deploy}},
      {"cargo test; cargo build", {Stage::build, Stage::test}},
      {"npm test", test},
      {"pnpm run test:unit", test},
      {"yarn typecheck", build},
      {"bun run deploy:staging", deploy},
      {"npm run", none},
      {"npm install", none},
      {"node --test", test},
      {"docker buildx build .", build},
      {"docker push img", deploy},
      {"./gradlew assembleDebug", build},
      {"gradle connectedAndroidTest", test},
      {"gradle", none},
      {"wrangler pages deploy dist", deploy},
      {"gh release create v1", deploy},
      {"qiv gate run unit", test},
      {"env time nice nohup ctest", test},
      {"vite build", build},
      {"vite", none},
      {"swift build 2>&1 | tail -5", build},
      {"   ", none},
      {"", none},
      {"echo done \\; make test", none},  // an escaped ";" separates nothing
      {"(cd web && npm run e2e)", test},
      {"npx npx npx tsc", build},
  };
  // The command is streamed into the failure message because the rows share one assertion, which
  // would otherwise not tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(classify(c.command), c.want) << c.command;
}

TEST(PipelineStages, ScriptWrittenByHeredocIsFollowed) {
  const std::string command =
      "cat > ci.sh <<'EOF'\n"
      "cargo build\n"
      "cargo test\n"
      "EOF\n"
      "chmod +x ci.sh && ./ci.sh";
  // The last segment, ./ci.sh, names the file that the first one wrote, so the stages come from
  // the two cargo lines of its body.
  EXPECT_EQ(classify(command), (Stages{Stage::build, Stage::test}));
  // Body lines are joined by line feeds with none after the last, and the closing EOF line is left
  // out.
  EXPECT_EQ(scriptsWritten(command), (std::vector<WrittenScript>{{"ci.sh", "cargo build\ncargo test"}}));
  // The body is never read as segments of the command itself.
  EXPECT_EQ(segments(command), (std::vector<std::string>{"cat > ci.sh <<'EOF'", "chmod +x ci.sh", "./ci.sh"}));
  // Written but not run: the body does not count.
  EXPECT_EQ(classify("cat > ci.sh <<EOF\ncargo build\nEOF"), none);
}

TEST(PipelineStages, ScriptsWrittenForms) {
  // With "<<-" a tab-indented closing tag is accepted, yet the body keeps its own tabs. The target
  // may also stand after the heredoc opener.
  EXPECT_EQ(scriptsWritten("cat <<-EOF >run.sh\n\tmake test\n\tEOF\n"),
            (std::vector<WrittenScript>{{"run.sh", "\tmake test"}}));
  // The path loses its quotes and leading "./", which lets it match the name that executedScript
  // returns. The body has two lines, "npm test" and an empty one, hence the single line feed at
  // its end.
  EXPECT_EQ(scriptsWritten("tee -a \"./t.sh\" <<X\nnpm test\n\nX"), (std::vector<WrittenScript>{{"t.sh", "npm test\n"}}));
  EXPECT_EQ(scriptsWritten("cat <<EOF\nno file\nEOF"), std::vector<WrittenScript>{});
  // Without a closing tag there is no telling where the body ends, so nothing is reported as
  // written.
  EXPECT_EQ(scriptsWritten("cat > a.sh <<EOF\nnever closed"), std::vector<WrittenScript>{});
  // Appending with ">>" counts like writing, and the file name needs no script extension.
  EXPECT_EQ(scriptsWritten("cat >> log <<EOF\nx\nEOF"), (std::vector<WrittenScript>{{"log", "x"}}));
}

TEST(PipelineStages, HereStringIsNoHeredoc) {
  // A "<<<" feeds one word to the command: the lines after it are commands, not a body.
  const std::string command = "grep -q x <<< \"$out\"\ncargo test\nEOF";
  EXPECT_EQ(classify(command), test);
  EXPECT_EQ(segments(command), (std::vector<std::string>{"grep -q x <<< \"$out\"", "cargo test", "EOF"}));
  // Taken for a heredoc, this text would report a.sh with the body "make test", because a matching
  // EOF line follows.
  EXPECT_EQ(scriptsWritten("cat > a.sh <<<EOF\nmake test\nEOF\n./a.sh"), std::vector<WrittenScript>{});
  // A here-string and a real heredoc later on the line: the heredoc counts.
  const std::vector<std::string_view> lines{"cat <<< x; cat <<END", "body", "END", "after"};
  // The closing tag goes together with the body, while the line that opens the heredoc stays.
  EXPECT_EQ(withoutHeredocBodies(lines), (std::vector<std::string_view>{"cat <<< x; cat <<END", "after"}));
}

TEST(PipelineStages, SegmentsAndWords) {
  // Quotes and a backslash shield separators, so the first piece stays whole despite its ";", "|"
  // and "&". Parentheses cut like the other separators, "||" leaves no empty piece, and a
  // backslash at the very end is kept.
  EXPECT_EQ(segments("a 'b;c' \"d|e\" f\\&g; h || i & j (k) l\\"),
            (std::vector<std::string>{"a 'b;c' \"d|e\" f\\&g", "h", "i", "j", "k", "l\\"}));
  // Inside single quotes a backslash is an ordinary character, so the quote closes right after it
  // and the ";" does separate.
  EXPECT_EQ(segments("echo 'a\\'; b"), (std::vector<std::string>{"echo 'a\\'", "b"}));
  // CR LF makes one break without an empty segment between, and U+2028 ends a line too.
  EXPECT_EQ(segments("a\r\nb\u2028c"), (std::vector<std::string>{"a", "b", "c"}));
  // Leading assignments and wrappers are stripped in a mixed run, and the ideographic space U+3000
  // separates words like a blank.
  EXPECT_EQ(words("A=1 B_2=x time sudo \u3000 make\ttest"), (std::vector<std::string_view>{"make", "test"}));
  EXPECT_EQ(words("timeout -s KILL 5 make"), (std::vector<std::string_view>{"KILL", "5", "make"}));
  // Everything up to the first "--" belongs to the wrapper; a later "--" is part of the wrapped
  // command and stays.
  EXPECT_EQ(words("tarnel a -- b -- c"), (std::vector<std::string_view>{"b", "--", "c"}));
  // A variable name cannot start with a digit, so this word is no assignment and nothing is
  // stripped.
  EXPECT_EQ(words("1A=2 make"), (std::vector<std::string_view>{"1A=2", "make"}));
  EXPECT_EQ(words("env"), std::vector<std::string_view>{});
}

TEST(PipelineStages, ExecutedScript) {
  using W = std::vector<std::string_view>;
  // After a shell name the flags are skipped, then the quotes and the leading "./" are removed
  // from the path.
  EXPECT_EQ(executedScript(W{"bash", "-x", "'./ci.sh'"}), "ci.sh");
  EXPECT_EQ(executedScript(W{".", "env.sh"}), "env.sh");
  EXPECT_EQ(executedScript(W{"source", "-v"}), std::nullopt);
  // Without an interpreter, it is the slash that marks the first word as a script path; a bare
  // "make" has none and gives no script.
  EXPECT_EQ(executedScript(W{"bin/run"}), "bin/run");
  EXPECT_EQ(executedScript(W{"make"}), std::nullopt);
  EXPECT_EQ(executedScript(W{}), std::nullopt);
}

TEST(PipelineStages, Verdicts) {
  using V = std::optional<std::pair<State, std::string>>;
  struct Case {
    std::string output;
    Stage stage;
    V want;
  };
  // Wraps the pair explicitly so that the table rows hold an engaged optional, distinct from the
  // std::nullopt of output that settles nothing.
  const auto v = [](State s, std::string text) { return V(std::pair(s, std::move(text))); };
  // Failure outranks success wherever the two stand: "Finished" before an error and "ok" before
  // "FAILED" both give failed. A pytest summary must start its line, where CR and U+2028 also
  // begin a new line. The stage selects which phrases apply, so BUILD SUCCEEDED says nothing about
  // a test.
  const Case cases[] = {
      {"error: could not compile `app`", Stage::build, v(State::failed, "cargo: could not compile")},
      {"x\nSources/A.swift:3:9: error: nope", Stage::build, v(State::failed, "swiftc: error")},
      {"** BUILD FAILED **", Stage::build, v(State::failed, "xcodebuild: BUILD FAILED")},
      {"   Compiling a\n    Finished `dev` profile", Stage::build, v(State::passed, "cargo: Finished")},
      {"[5/5] Build complete! (3s)", Stage::build, v(State::passed, "swift: Build complete!")},
      {"** BUILD SUCCEEDED **", Stage::build, v(State::passed, "xcodebuild: BUILD SUCCEEDED")},
      {"    Finished `dev`\nerror: could not compile", Stage::build, v(State::failed, "cargo: could not compile")},
      {"test result: ok. 3 passed\ntest result: FAILED. 1 failed", Stage::test,
       v(State::failed, "cargo: test result FAILED")},
      {"Executed 12 tests, with 2 failures (0 unexpected)", Stage::test, v(State::failed, "XCTest: failures")},
      {"Executed 1 test, with 0 failures", Stage::test, v(State::passed, "XCTest: 0 failures")},
      {"\u2718 Test run with 4 tests failed after 0.1 seconds", Stage::test, v(State::failed, "swift-testing: failed")},
      {"\u2714 Test run with 4 tests passed after 0.1 seconds", Stage::test, v(State::passed, "swift-testing: passed")},
      {"** TEST FAILED **", Stage::test, v(State::failed, "xcodebuild: TEST FAILED")},
      {"** TEST SUCCEEDED **", Stage::test, v(State::passed, "xcodebuild: TEST SUCCEEDED")},
      {"===== 2 failed, 8 passed in 1.2s =====", Stage::test, v(State::failed, "pytest: failed")},
      {"x\n===== 8 passed in 1.2s =====\n", Stage::test, v(State::passed, "pytest: passed")},
      {"test result: ok. 1 passed", Stage::test, v(State::passed, "cargo: test result ok")},
      {"log\r===== 2 failed in 1s =====", Stage::test, v(State::failed, "pytest: failed")},
      {"log\u2028===== 4 passed in 1s =====", Stage::test, v(State::passed, "pytest: passed")},
      {"x ===== 4 passed in 1s =====", Stage::test, std::nullopt},
      {"test result: ok 1 passed", Stage::test, std::nullopt},
      {"** BUILD SUCCEEDED **", Stage::test, std::nullopt},
      {"test result: FAILED", Stage::deploy, std::nullopt},
      {"", Stage::build, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(said(c.output, c.stage), c.want) << c.output;
}

TEST(PipelineStages, LargeOutputsStayBounded) {
  // About 64 KiB of output built to make the pytest failure row backtrack through every
  // " 1 failed" of its line: the row gives up at its step limit, and the success row of the
  // next line is still found.
  std::string output = "= ";
  // 7,000 copies of a 9-byte text make 63,000 bytes on a single line.
  for (int i = 0; i < 7000; ++i) output += "1 failed ";
  output += "x\n===== 3 passed in 0.1s =====";
  EXPECT_EQ(said(output, Stage::test), (std::optional<std::pair<State, std::string>>{{State::passed, "pytest: passed"}}));
  // One unbroken line without any known phrase must end in no verdict. The local name hides the
  // function words within this test.
  std::string words(64 * 1024, 'a');
  EXPECT_EQ(said(words, Stage::build), std::nullopt);
  EXPECT_EQ(classify(std::string(64 * 1024, '<')), none);
}

TEST(PipelineStages, ExitCode) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  };
  // The prefix is matched exactly, with its capital letter and one space. Digits must be ASCII, so
  // the Arabic-Indic one, U+0661, is refused. A space or line feed may follow the number, but
  // "1-2" is rejected whole. A value beyond 64 bits gives no result instead of being clamped.
  const Case cases[] = {
      {"Exit code 1\nboom", 1}, {"Exit code -1", -1}, {"Exit code 137 killed", 137}, {"Exit code abc", std::nullopt},
      {"exit code 1", std::nullopt}, {"Exit code  1", std::nullopt}, {"Exit code 1-2", std::nullopt},
      {"Exit code -", std::nullopt}, {"Exit code \u0661", std::nullopt}, {"Exit code 99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(exitCode(c.text), c.want) << c.text;
}

TEST(PipelineStages, RawValues) {
  EXPECT_EQ(rawValue(Stage::deploy), "deploy");
  EXPECT_EQ(rawValue(State::stopped), "stopped");
  EXPECT_EQ(stageFrom("test"), Stage::test);
  // Parsing a raw value is case-sensitive, so text in another case must be lowered before it gets
  // here.
  EXPECT_EQ(stateFrom("Passed"), std::nullopt);
}

}  // namespace
}  // namespace mox::AgentPipeline
