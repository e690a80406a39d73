/*
 * Checks how transcript rows become the list of items that a front end shows: prompts, slash
 * commands, replies, tool calls, questions, subagent reports and edit summaries. Rows are built as
 * JSON and mostly go through itemsOf(), which feeds them in as text and as parsed rows and expects
 * equal items. Row order matters, because a tool result or command output changes an item made by
 * an earlier row. Calls are matched by their tool id; items without one are named by row number
 * and, inside a content list, block index.
 */
#include "core/transcript/agent_stream_items.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace mox::AgentStream {
namespace {

using Json = nlohmann::json;
using Op = CodeChange::Line::Op;

constexpr double kTime = 1748773230.123;  // 2025-06-01T10:20:30.123Z

Json user(const Json& content, const char* stamp = "2025-06-01T10:20:30.123Z") {
  Json d = {{"type", "user"}, {"message", {{"role", "user"}, {"content", content}}}};
  if (stamp != nullptr) d["timestamp"] = stamp;
  return d;
}

Json assistant(const Json& content) {
  return {{"type", "assistant"}, {"timestamp", "2025-06-01T10:20:30.123Z"}, {"message", {{"role", "assistant"}, {"content", content}}}};
}

Json text(const std::string& t) { return {{"type", "text"}, {"text", t}}; }
Json imageBlock(const std::string& data) { return {{"type", "image"}, {"source", {{"type", "base64"}, {"data", data}}}}; }
// A null id or name leaves the key out, so tests can build a call that lacks it. The input may be
// any JSON, not just an object.
Json use(const char* id, const char* name, const Json& input) {
  Json b = {{"type", "tool_use"}, {"input", input}};
  if (id != nullptr) b["id"] = id;
  if (name != nullptr) b["name"] = name;
  return b;
}
Json result(const char* id, const Json& content, const Json& isError = false) {
  return {{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}, {"is_error", isError}};
}
Json edit(const char* id, const char* path, const std::string& before, const std::string& after) {
  return use(id, "Edit", {{"file_path", path}, {"old_string", before}, {"new_string", after}});
}

// The items of the rows given, numbered from 1; the row form and the text form must agree.
std::vector<Item> itemsOf(const std::vector<Json>& given, std::int64_t limit = 1000) {
  std::string jsonl;
  for (const Json& d : given) jsonl += d.dump() + "\n";
  std::vector<Item> fromText = items(jsonl, limit);
  EXPECT_EQ(items(rows(jsonl), limit), fromText);
  return fromText;
}

// Builds a closed item. The last argument is the open flag, which is true only for a call or
// question still waiting for its result.
Item item(std::string id, Kind kind, std::string tag, std::string text, std::optional<double> at = kTime) {
  return Item(std::move(id), kind, std::move(tag), at, std::move(text), std::nullopt, {}, false, false);
}

std::vector<std::string> ids(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& i : items) out.push_back(i.id);
  return out;
}

// Gives no item but still counts as a row, so it moves the ids of later items: two fillers put the
// next prompt at "l3".
const Json kFiller = {{"type", "system"}};

TEST(AgentStreamItems, Prompts) {
  EXPECT_EQ(itemsOf({kFiller, kFiller, user("  fix the build \n")}),
            std::vector<Item>{item("l3", Kind::sarn, "SARN", "fix the build")});
  // None of these rows gives an item: texts that start with "<", an image without any words, and
  // text that is only white space.
  EXPECT_EQ(itemsOf({user("<task-notification>build finished</task-notification>"), user(Json::array({text("<reminder> x")})),
                     user(Json::array({imageBlock("QUJD")})), user(Json::array({text("  \n")}))}),
            std::vector<Item>{});

  // The row's images go with its first prompt only.
  std::vector<Item> got = itemsOf({kFiller, kFiller, kFiller, kFiller, kFiller, kFiller,
                                   user(Json::array({imageBlock("QUJD"), text("look at this"), text("and this"), imageBlock("REVG")}))});
  // The block index counts every block, so the image at index 0 makes the first text "l7.1".
  // Images from before and after the text are both collected.
  Item first = item("l7.1", Kind::sarn, "SARN", "look at this");
  first.images = {"QUJD", "REVG"};
  EXPECT_EQ(got, (std::vector<Item>{first, item("l7.2", Kind::sarn, "SARN", "and this")}));

  // Prompt texts are clipped; replies too, and replies are not filtered on "<".
  got = itemsOf({user(std::string(16001, 'p')), assistant(Json::array({text("\n\n<b>Done.</b>\n"), text("  ")}))});
  ASSERT_EQ(got.size(), 2u);
  // The limit for a message is 16000 characters, so one of the 16001 is cut, and the note states
  // how many are gone.
  EXPECT_TRUE(got[0].text.ends_with("[+1 more characters \u2014 the full message is in the session transcript]"));
  EXPECT_EQ(got[1], item("l2.0", Kind::says, "SAYS", "<b>Done.</b>"));
}

TEST(AgentStreamItems, SlashCommands) {
  const Json command = user("<command-name>/model</command-name>\n<command-args>opus</command-args>");
  const Json output = user("<local-command-stdout>Set model to opus</local-command-stdout>");
  const Json second = user("<local-command-stdout>Again</local-command-stdout>");
  Item expected = item("l5", Kind::cmd, "CMD", "/model opus");
  expected.detail = "Set model to opus";
  // The first output comes before any command and is dropped. The next one fills the command's
  // detail, and "Again" does not replace it, unlike tool results, where the latest one counts.
  EXPECT_EQ(itemsOf({output, kFiller, kFiller, kFiller, command, output, second}), std::vector<Item>{expected});
  // Output finds the newest command even past other items; a command without arguments.
  const std::vector<Item> got =
      itemsOf({user("<command-name>/clear</command-name><command-args> </command-args>"), user("hello"), output});
  ASSERT_EQ(got.size(), 2u);
  // Arguments that are only white space are left out, with no trailing space after the command.
  EXPECT_EQ(got[0].text, "/clear");
  EXPECT_EQ(got[0].detail, "Set model to opus");
}

TEST(AgentStreamItems, ToolCallsAndResults) {
  std::vector<Item> got = itemsOf({kFiller, kFiller, kFiller, kFiller, kFiller, kFiller, kFiller,
                                   assistant(Json::array({text("\n\nDone.\n"), use("tu1", "Bash", {{"command", "make"}})}))});
  // The item takes the tool's own id instead of a row number, since that id is what a later result
  // refers to.
  Item call("tu1", Kind::tool, "BASH", kTime, "make", std::nullopt, {}, false, true);
  EXPECT_EQ(got, (std::vector<Item>{item("l8.0", Kind::says, "SAYS", "Done."), call}));

  got = itemsOf({assistant(Json::array({use("tu1", "Bash", {{"command", "make"}})})),
                 user(Json::array({result("tu1", "make: *** error 2", true)}))});
  // The result makes no item of its own. It closes the call and sets its failure and detail in
  // place.
  call.open = false;
  call.failed = true;
  call.detail = "make: *** error 2";
  EXPECT_EQ(got, std::vector<Item>{call});

  // A later result replaces the preview but never clears the failure; images of the result are
  // added; a result for an unknown call changes nothing.
  got = itemsOf({assistant(Json::array({use("tu1", "Read", {{"file_path", "/a/b.png"}})})),
                 user(Json::array({result("tu1", "first", true), result("nobody", "x", true)})),
                 user(Json::array({result("tu1", Json::array({imageBlock("SU1H"), text("second\nline")}), false)})),
                 user(Json::array({result("tu1", 42, false)}))});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].failed);
  EXPECT_FALSE(got[0].open);
  // The last result is the number 42, which has no text, so it clears the detail that "second" had
  // set. The failure from the first result and the image from the second both stay.
  EXPECT_EQ(got[0].detail, std::nullopt);
  EXPECT_EQ(got[0].images, std::vector<std::string>{"SU1H"});

  // Calls without an id or a name; a later call with the same id takes the id over.
  got = itemsOf({kFiller, kFiller, kFiller, kFiller, kFiller, kFiller, kFiller, kFiller,
                 assistant(Json::array({text(""), use(nullptr, nullptr, "not an object")})),
                 assistant(Json::array({use("d", "Grep", {{"pattern", "one"}}), use("d", "Grep", {{"pattern", "two"}})})),
                 user(Json::array({result("d", "done")}))});
  ASSERT_EQ(got.size(), 3u);
  // The empty text at index 0 gives no item but keeps its place, so the call in row 9 is "l9.1".
  // With neither id nor name, the call gets "TOOL" as its tag and as its text.
  EXPECT_EQ(got[0].id, "l9.1");
  EXPECT_EQ(got[0].tag, "TOOL");
  EXPECT_EQ(got[0].text, "TOOL");
  // Both calls use the id "d", and the result goes to the later one. The earlier call can no
  // longer be reached by that id and stays open.
  EXPECT_TRUE(got[1].open);
  EXPECT_FALSE(got[2].open);
  EXPECT_EQ(got[2].detail, "done");
}

TEST(AgentStreamItems, Questions) {
  // Only the first question of the list is shown, and the label 3 is left out because it is not a
  // string.
  const Json input = {{"questions", Json::array({{{"question", "Which file?"},
                                                  {"options", Json::array({{{"label", "a.txt"}}, {{"label", 3}}, {{"label", "b.txt"}}})},
                                                  {"multiSelect", true}},
                                                 {{"question", "Ignored?"}}})}};
  Item asked("q1", Kind::ask, "ASK", kTime, "Which file?", std::nullopt, {"a.txt", "b.txt"}, false, true);
  asked.multi = true;
  EXPECT_EQ(itemsOf({assistant(Json::array({use("q1", "AskUserQuestion", input)}))}), std::vector<Item>{asked});

  Item answered = asked;
  answered.open = false;
  // The answer is set only when the result names one of the offered options. "b.txt" is among
  // them, while "c.txt" in the next case is not and leaves the answer empty.
  answered.answer = "b.txt";
  answered.detail = "User answered: \"Which file?\"=\"b.txt\"";
  EXPECT_EQ(itemsOf({assistant(Json::array({use("q1", "AskUserQuestion", input)})),
                     user(Json::array({result("q1", "User answered: \"Which file?\"=\"b.txt\"")}))}),
            std::vector<Item>{answered});
  std::vector<Item> got = itemsOf({assistant(Json::array({use("q1", "AskUserQuestion", input)})),
                                   user(Json::array({result("q1", "\"Which file?\"=\"c.txt\"")}))});
  EXPECT_EQ(got[0].answer, std::nullopt);

  // No options list, a "multiSelect" that is not a boolean, and an empty "questions" list.
  got = itemsOf({assistant(Json::array({use("q2", "Ask", {{"questions", Json::array({{{"question", "Go?"}, {"multiSelect", "yes"}}})}}),
                                        use("q3", "Ask", {{"questions", Json::array()}}),
                                        use("q4", "Ask", {{"questions", Json::array({{{"question", 5}}})}})}))});
  // A question text is enough for an ask item, even without options. The other two calls have no
  // usable question and fall back to ordinary tool items, whose tag "ASK" matches the tool's name.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, Kind::ask);
  EXPECT_EQ(got[0].options, std::vector<std::string>{});
  EXPECT_FALSE(got[0].multi);
  EXPECT_EQ(got[1].kind, Kind::tool);
  EXPECT_EQ(got[1].tag, "ASK");
  EXPECT_EQ(got[2].kind, Kind::tool);
}

// The message starts with "<", which would drop it as a prompt, so a hand-back has to be
// recognised before that filter applies. It can arrive as a plain prompt, as a block in a list or
// as a queued command in an attachment.
TEST(AgentStreamItems, Handbacks) {
  const std::string message = "<agent-message from=\"w2\">[Subagent hand-back] The report follows:\n  Done.\n</agent-message>";
  const Json attachment = {{"type", "attachment"}, {"timestamp", "2025-06-01T10:20:30.123Z"},
                           {"attachment", {{"type", "queued_command"}, {"prompt", message}}}};
  const Json other = {{"type", "attachment"}, {"attachment", {{"type", "file"}, {"prompt", message}}}};
  const std::vector<Item> got = itemsOf({user(message), user(Json::array({text("x"), text(message)})), attachment, other,
                                         {{"type", "attachment"}, {"attachment", {{"type", "queued_command"}, {"prompt", "plain"}}}}});
  Item expected = item("l1", Kind::tool, "SUBAGENT", "subagent report");
  // The expected value comes from the same parser the items use, so this test checks that the
  // report is attached and not how it is parsed. The assertion after it keeps two empty values
  // from passing as a match.
  expected.handback = Subagents::handback(message);
  ASSERT_TRUE(expected.handback.has_value());
  Item inBlock = expected;
  inBlock.id = "l2.1";
  Item attached = expected;
  attached.id = "l3";
  // The last two attachments leave nothing: one has another type, and the other is a queued
  // command without a hand-back.
  EXPECT_EQ(got, (std::vector<Item>{expected, item("l2.0", Kind::sarn, "SARN", "x"), inBlock, attached}));
}

TEST(AgentStreamItems, EditSummaries) {
  const std::string three = "a\nb\nc\n";
  std::vector<Item> got = itemsOf({
      assistant(Json::array({edit("e0", "/pre.c", "x\n", "y\n"), edit("e00", "/pre.c", "y\n", "z\n")})),
      user("first turn"),
      assistant(Json::array({edit("e1", "/src/a.c", "a\n", "b\nc\nd\n"), use("r", "Read", {{"file_path", "/src/a.c"}}),
                             edit("e2", "/src/a.c", "", "e\nf\n")})),
      user("second turn"),
      assistant(Json::array({edit("e3", "/x.c", "1\n", "2\n"), edit("e4", "/y.c", "3\n", "4\n")})),
      user("third turn"),
      assistant(Json::array({edit("e5", "/x.c", "1\n", "2\n"), edit("e6", "/y.c", "3\n", "4\n")})),
      user(Json::array({result("e6", "String not found", true)})),
      user("fourth turn"),
      assistant(Json::array({edit("e7", "/x.c", "1\n", "2\n"), use("w", "Write", {{"file_path", "/x.c"}, {"content", "n\n"}})})),
  });
  // A summary closes a turn with at least two edits that did not fail, and is named after the last
  // of them. A turn ends at the next prompt or at the end of the list, and edits before the first
  // prompt form a turn too. The third turn has no summary because e6 failed and only e5 is left.
  std::vector<std::string> expectedIds = {"e0", "e00", "edits-e00", "l2", "e1", "r", "e2", "edits-e2", "l4", "e3", "e4",
                                          "edits-e4", "l6", "e5", "e6", "l9", "e7", "w", "edits-w"};
  ASSERT_EQ(ids(got), expectedIds);

  const Item& one = got[7];
  // The counts add up over the turn: e1 removes one line and adds three, and e2 adds two, which
  // gives +5 and 1 removed. The Read between them changes nothing. The minus is the character
  // U+2212, not a hyphen.
  EXPECT_EQ(one.text, "Edited 1 file  +5 \u22121");
  EXPECT_EQ(one.kind, Kind::tool);
  EXPECT_EQ(one.tag, "EDITS");
  EXPECT_EQ(one.at, kTime);
  ASSERT_EQ(one.changes.size(), 1u);
  EXPECT_EQ(one.changes[0].path, "/src/a.c");
  // The edits of one file are joined into a single change, with their lines in the order the edits
  // were made.
  EXPECT_EQ(one.changes[0].lines, (std::vector<CodeChange::Line>{{Op::del, "a"}, {Op::add, "b"}, {Op::add, "c"},
                                                                  {Op::add, "d"}, {Op::add, "e"}, {Op::add, "f"}}));
  EXPECT_EQ(got[11].text, "Edited 2 files  +2 \u22122");
  EXPECT_EQ(got[11].changes.size(), 2u);
  // An edit and a whole-file write of one path merge, the write making it whole.
  EXPECT_EQ(got[18].text, "Edited 1 file  +2 \u22121");
  EXPECT_TRUE(got[18].changes[0].wholeFile);
  // Every edit counts in full, not the net effect: x to y and then y to z gives two lines added
  // and two removed, although the file ends up with one line changed.
  EXPECT_EQ(got[2].text, "Edited 1 file  +2 \u22122");
  EXPECT_EQ(withEditSummaries({}), std::vector<Item>{});
}

TEST(AgentStreamItems, LimitAndTimes) {
  std::vector<Json> given;
  for (int i = 0; i < 8; ++i) given.push_back(assistant(Json::array({text("reply " + std::to_string(i))})));
  given.push_back(assistant(Json::array({edit("a", "/f", "1\n", "2\n"), edit("b", "/g", "1\n", "2\n")})));
  const std::vector<Item> all = itemsOf(given);
  // Eight replies, two edits and the summary of those edits make eleven items.
  ASSERT_EQ(all.size(), 11u);
  // The summary counts towards the limit like any other item, so the last five are two replies,
  // the two edits and their summary.
  EXPECT_EQ(itemsOf(given, 5), std::vector<Item>(all.end() - 5, all.end()));
  EXPECT_EQ(itemsOf(given, 0), std::vector<Item>{});
  EXPECT_EQ(itemsOf(given, -1), std::vector<Item>{});
  // A call that the limit cuts off still got its result before the cut; its summary stays.
  EXPECT_EQ(itemsOf(given, 1)[0].id, "edits-b");

  // A stamp without fractional seconds is not read as a time, but the prompt still gives its item.
  EXPECT_EQ(itemsOf({user("hello", "2025-06-01T10:20:30Z")}), std::vector<Item>{item("l1", Kind::sarn, "SARN", "hello", std::nullopt)});
}

// A small real-shaped session: every kind of row the agent tool writes, with the items a front
// end is shown for it.
TEST(AgentStreamItems, Fixture) {
  // This session goes straight to items(), without the comparison of the two forms that itemsOf()
  // makes.
  const std::vector<Item> got = items(test::fixture("stream_session.jsonl"), 100);
  auto flat = [](std::string text) {
    // Moving on by two steps over the backslash and the n just written, so the search goes on
    // after them. Each item has to stay on one line to match the golden file.
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\n");
    return text;
  };
  std::string shown;
  for (const Item& i : got) {
    // Each item becomes one line that always has its id, kind, tag and text. The other parts
    // appear only when they are set, so a flag that is set or lost by mistake changes the line.
    shown += i.id + " " + std::string(rawValue(i.kind)) + " " + i.tag + " " + flat(i.text);
    if (i.detail) shown += " | " + flat(*i.detail);
    if (i.open) shown += " [open]";
    if (i.failed) shown += " [failed]";
    if (i.answer) shown += " [answer " + *i.answer + "]";
    if (!i.images.empty()) shown += " [" + std::to_string(i.images.size()) + " image]";
    if (i.change) shown += " [+" + std::to_string(i.change->plus) + " -" + std::to_string(i.change->minus) + "]";
    if (i.handback) shown += " [from " + i.handback->id + "]";
    shown += "\n";
  }
  // The whole text is compared at once, so the order of the items and the final newline count too.
  // A wanted change to the items or to the format above needs the golden file changed with it.
  EXPECT_EQ(shown, test::fixture("stream_session.golden"));
}

}  // namespace
}  // namespace mox::AgentStream
