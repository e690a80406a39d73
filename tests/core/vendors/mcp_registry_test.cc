/*
 * Checks how the MCP server lists that three vendor tools print are judged against an expected
 * command. Each parser takes the text, a server name, a command and its arguments, and answers
 * current when the named entry runs exactly that, other when it runs something else and none when
 * the name is not listed; no value at all means the text was not understood. The codex form is
 * JSON, the grok form is JSON or one fixed sentence, and the agy form is a table split on blanks.
 * Fixture files give whole listings, and the tables of short texts pin down the edge cases.
 */
#include "core/vendors/mcp_registry.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace mox {
namespace {

using McpRegistry::Entry;
using std::nullopt;
using Args = std::vector<std::string>;

// Gives an empty string when the file cannot be opened. The parsers answer that with no value, so
// a missing fixture shows up as a failed expectation.
std::string fixture(const char* name) {
  std::ifstream in(ovix::test::source_dir() + "/tests/core/vendors/fixtures/mcp/" + name,
                   std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const char kCmd[] = "/usr/local/bin/mox";
const Args kArgs = {"mcp", "serve"};

TEST(McpRegistryCodex, FixtureAndShapes) {
  const std::string list = fixture("codex_list.json");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(McpRegistry::codex(list, "mox", kCmd, kArgs), Entry::current);  // first "mox" wins
  // The whole argument list has to match: expecting only "mcp" where the entry has "mcp", "serve"
  // is other, not current.
  EXPECT_EQ(McpRegistry::codex(list, "mox", kCmd, {"mcp"}), Entry::other);
  EXPECT_EQ(McpRegistry::codex(list, "docs", kCmd, kArgs), Entry::other);  // no command
  // Names are compared with their case.
  EXPECT_EQ(McpRegistry::codex(list, "Mox", kCmd, kArgs), Entry::none);

  // Absent or null args count as an empty list, so they differ from the expected two and give
  // other. A null type is accepted but a number is not. An element of the wrong shape spoils the
  // answer even when it is not the one looked for: the nameless second element gives no value, not
  // none.
  struct Case {
    const char* json;
    std::optional<Entry> want;
  } cases[] = {
      {"[]", Entry::none},
      {R"([{"name":"mox","transport":{"command":"/usr/local/bin/mox"}}])", Entry::other},
      {R"([{"name":"mox","transport":{"command":"/usr/local/bin/mox","args":null}}])",
       Entry::other},
      {R"([{"name":"mox","transport":{"type":null,"command":"/usr/local/bin/mox","args":["mcp","serve"]}}])",
       Entry::current},
      {R"([{"name":"mox"}])", nullopt},
      {R"([{"name":"x","transport":{}},{"transport":{}}])", nullopt},
      {R"([{"name":"mox","transport":{"type":3,"command":"/usr/local/bin/mox"}}])", nullopt},
      {R"([{"name":"mox","transport":{"args":["mcp",1]}}])", nullopt},
      {R"([{"name":7,"transport":{}}])", nullopt},
      {R"([{"name":"mox","transport":[]}])", nullopt},
      {R"({"name":"mox"})", nullopt},
      {"[1]", nullopt},
      {"No MCP servers configured.", nullopt},
      {"", nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(McpRegistry::codex(c.json, "mox", kCmd, kArgs), c.want) << c.json;
  }
  // Missing args match an empty expected list.
  EXPECT_EQ(McpRegistry::codex(R"([{"name":"mox","transport":{"command":"/bin/m"}}])", "mox",
                               "/bin/m", {}),
            Entry::current);
}

TEST(McpRegistryGrok, JsonOrTheEmptySentence) {
  EXPECT_EQ(McpRegistry::grok(fixture("grok_list.json"), "mox", kCmd, kArgs), Entry::current);
  EXPECT_EQ(McpRegistry::grok(fixture("grok_list.json"), "bare", "/bin/bare", {}), Entry::current);
  EXPECT_EQ(McpRegistry::grok(fixture("grok_list.json"), "bare", "/bin/bare", {"x"}),
            Entry::other);
  EXPECT_EQ(McpRegistry::grok(fixture("grok_list.json"), "gone", kCmd, kArgs), Entry::none);
  EXPECT_EQ(McpRegistry::grok(fixture("grok_empty.txt"), "mox", kCmd, kArgs), Entry::none);

  // The sentence counts only when it is exact: without its full stop, or with a stray byte 0xff
  // before or after it, the text is not understood. An entry that has arguments but no command is
  // still listed, hence other.
  struct Case {
    std::string text;
    std::optional<Entry> want;
  } cases[] = {
      {"[]", Entry::none},
      {R"([{"name":"mox","args":["mcp","serve"]}])", Entry::other},
      {R"([{"name":"mox","command":5}])", nullopt},
      {"Error: not signed in", nullopt},
      {"  No MCP servers configured", nullopt},
      {"\xff No MCP servers configured.", nullopt},
      {"No MCP servers configured.\xff", nullopt},
      {"", nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(McpRegistry::grok(c.text, "mox", kCmd, kArgs), c.want) << c.text;
  }
}

TEST(McpRegistryAgy, Table) {
  EXPECT_EQ(McpRegistry::agy(fixture("agy_table.txt"), "mox", kCmd, kArgs), Entry::current);
  EXPECT_EQ(McpRegistry::agy(fixture("agy_table.txt"), "docs", kCmd, kArgs), Entry::other);
  EXPECT_EQ(McpRegistry::agy(fixture("agy_table.txt"), "gone", kCmd, kArgs), Entry::none);

  const std::string header = "NAME\tTYPE  STATUS COMMAND/URL";
  // Blanks at both ends and a tab before the command must not change the result: what is compared
  // is "/usr/local/bin/mox mcp serve".
  const std::string row = "  mox stdio ok \t/usr/local/bin/mox mcp serve \t";
  // Lines may end in CR LF, U+0085 or U+2028, and blank ones are skipped. The header must be the
  // first line with text and hold exactly its four words. Rows are read in order up to the match,
  // so a broken row before it gives no value while one after it is never reached. Two spaces
  // inside the command make it other, as its spacing is kept.
  struct Case {
    std::string text;
    std::optional<Entry> want;
  } cases[] = {
      {"\n\n No MCP servers configured.\n\n", Entry::none},
      {header, Entry::none},
      {header + "\r\n" + row + "\r\n", Entry::current},
      {header + "\xc2\x85" + "other s x y\xe2\x80\xa8" + row, Entry::current},
      {header + "\n \t \n" + row, Entry::current},
      {header + "\nmox stdio ok /usr/local/bin/mox  mcp serve", Entry::other},
      {header + "\nbroken stdio ok\n" + row, nullopt},
      {header + "\n" + row + "\nbroken stdio ok", Entry::current},
      {header + " EXTRA\n" + row, nullopt},
      {"NAME TYPE STATUS\n" + row, nullopt},
      {"Warning: update available\n" + header + "\n" + row, nullopt},
      {" \t\n\n", nullopt},
      {"", nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(McpRegistry::agy(c.text, "mox", kCmd, kArgs), c.want) << c.text;
  }
}

TEST(McpRegistryAgy, RowPieces) {
  using Row = std::pair<std::string, std::string>;
  // The first field is the name, the next two are dropped, and the rest is the command with its
  // inner spacing kept and its end trimmed.
  EXPECT_EQ(McpRegistry::parseAgyRow(" a\tb  c   d  e \t"), (Row{"a", "d  e"}));
  EXPECT_EQ(McpRegistry::parseAgyRow("a b c"), nullopt);
  EXPECT_EQ(McpRegistry::parseAgyRow("a b c  \t"), nullopt);
  EXPECT_EQ(McpRegistry::parseAgyRow(""), nullopt);
}

}  // namespace
}  // namespace mox
