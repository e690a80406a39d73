/*
 * Checks a JSON store that keeps, under a key made from project path and idea number, an optional
 * hand-off and an optional partner. Entries go from memory through save to a file and return
 * through load, while decode shows which texts are accepted at all. When load meets a file it
 * cannot decode it gives an empty store, and the next save moves that file aside. The last test
 * needs no file: it fixes the wording of the messages built from an idea.
 */
#include "core/activity/idea_sidecar.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/activity/idea_messages.h"
#include "temp_dir.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using Hand = IdeaSidecar::Hand;
using Entry = IdeaSidecar::Entry;

std::string content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes no folders, so the target's folder must already exist.
void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(IdeaSidecar, Keys) {
  // The number follows a "#", so equal numbers in projects with similar paths still give different
  // keys.
  EXPECT_EQ(IdeaSidecar::key("/src/app", 3), "/src/app#3");
  EXPECT_NE(IdeaSidecar::key("/src/app", 3), IdeaSidecar::key("/src/app2", 3));
}

TEST(IdeaSidecar, SavedAndLoadedWithWholeSecondDates) {
  ovix::test::TempDir dir;
  const std::string path = dir / "state/ideas/sidecar.json";  // its folders are made
  IdeaSidecar sidecar;
  // The fractions are cut off and not rounded on saving: .75 after 10:05:09 is still written as
  // 10:05:09.
  sidecar.entries["/src/app#3"] = Entry{Hand{"codex", 4242, "next", 1740823509.75, 1740823570.2},
                                        "lane-7"};
  sidecar.entries["/src/app#1"] = Entry{std::nullopt, "partner only"};
  sidecar.entries["/src/b#2"] = Entry{Hand{"claude \u00B7 2", -1, "", 1740823509, std::nullopt},
                                      std::nullopt};
  const DocumentFile::Saved saved = sidecar.save(path, 1740900000);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_FALSE(saved.setAside);

  // The whole text is compared, so key order and spacing count as well. Keys are sorted, slashes
  // are escaped, and an absent value is left out and not written as null, while an empty how is
  // kept.
  EXPECT_EQ(content(path),
            "{\n"
            "  \"entries\" : {\n"
            "    \"\\/src\\/app#1\" : {\n"
            "      \"partner\" : \"partner only\"\n"
            "    },\n"
            "    \"\\/src\\/app#3\" : {\n"
            "      \"hand\" : {\n"
            "        \"at\" : \"2025-03-01T10:05:09Z\",\n"
            "        \"delivered\" : \"2025-03-01T10:06:10Z\",\n"
            "        \"how\" : \"next\",\n"
            "        \"pid\" : 4242,\n"
            "        \"to\" : \"codex\"\n"
            "      },\n"
            "      \"partner\" : \"lane-7\"\n"
            "    },\n"
            "    \"\\/src\\/b#2\" : {\n"
            "      \"hand\" : {\n"
            "        \"at\" : \"2025-03-01T10:05:09Z\",\n"
            "        \"how\" : \"\",\n"
            "        \"pid\" : -1,\n"
            "        \"to\" : \"claude \u00B7 2\"\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  IdeaSidecar whole = sidecar;  // what survives: instants without their fraction
  whole.entries["/src/app#3"].hand->at = 1740823509;
  whole.entries["/src/app#3"].hand->delivered = 1740823570;
  EXPECT_EQ(IdeaSidecar::load(path), whole);
  // A missing file is an ordinary start and gives an empty store.
  EXPECT_EQ(IdeaSidecar::load(dir / "missing.json"), IdeaSidecar{});
}

TEST(IdeaSidecar, Decoding) {
  struct Case {
    const char* text;
    bool reads;
  };
  // Unknown keys are ignored and null means absent, but "entries" itself is required. A pid of 1.0
  // is a whole number and passes, while 1.5 and true do not. One bad entry rejects the document,
  // even beside a good one.
  const Case cases[] = {
      {R"({ "entries": {} })", true},
      {R"({"entries":{"r#1":{}}})", true},
      {R"({"entries":{"r#1":{"hand":null,"partner":null}},"other":1})", true},
      {R"({"entries":{"r#1":{"hand":{"to":"a","pid":1.0,"how":"x","at":"2025-03-01T11:05:09+01:00",
          "delivered":"2025-03-01T10:05:09.5Z","extra":true}}}})", true},
      {R"({})", false},
      {R"({"entries":[]})", false},
      {R"({"entries":{"r#1":{"hand":{"to":"a","how":"x","at":"2025-03-01T10:05:09Z"}}}})", false},
      {R"({"entries":{"r#1":{"hand":{"to":"a","pid":true,"how":"x","at":"2025-03-01T10:05:09Z"}}}})", false},
      {R"({"entries":{"r#1":{"hand":{"to":"a","pid":1.5,"how":"x","at":"2025-03-01T10:05:09Z"}}}})", false},
      {R"({"entries":{"r#1":{"hand":{"to":"a","pid":1,"how":"x","at":"2025-03-01 10:05:09"}}}})", false},
      {R"({"entries":{"r#1":{"hand":{"to":"a","pid":1,"how":"x","at":"2025-03-01T10:05:09Z",
          "delivered":5}}}})", false},
      {R"({"entries":{"r#1":{"partner":7}}})", false},
      {R"({"entries":{"ok#1":{},"bad#2":[]}})", false},
      {"not json", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IdeaSidecar::decode(c.text).has_value(), c.reads) << c.text;

  // Taken by position, so a row added above it would shift the index. Its 11:05:09+01:00 is
  // 10:05:09 in UTC, or 1740823509, and the .5 survives because only saving drops fractions.
  const auto read = IdeaSidecar::decode(cases[3].text);
  ASSERT_TRUE(read);
  const Hand& hand = *read->entries.at("r#1").hand;
  EXPECT_EQ(hand, (Hand{"a", 1, "x", 1740823509, 1740823509.5}));
}

TEST(IdeaSidecar, UndeliveredOldestFirst) {
  IdeaSidecar sidecar;
  // The order comes from the time and not the key: b at 33400 precedes a at 37000. The oldest
  // hand-off, c, is left out because it was delivered, and d because it has none.
  sidecar.entries["a#1"] = Entry{Hand{"x", 1, "next", 1000 + 36000, std::nullopt}, std::nullopt};
  sidecar.entries["b#2"] = Entry{Hand{"y", 2, "now", 1000 + 32400, std::nullopt}, std::nullopt};
  sidecar.entries["c#3"] = Entry{Hand{"z", 3, "next", 1000, 2000.0}, std::nullopt};
  sidecar.entries["d#4"] = Entry{std::nullopt, "p"};
  const auto pending = sidecar.undelivered();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].key, "b#2");
  EXPECT_EQ(pending[1].key, "a#1");
  EXPECT_EQ(pending[1].hand, sidecar.entries["a#1"].hand);
  EXPECT_TRUE(IdeaSidecar{}.undelivered().empty());
}

TEST(IdeaSidecar, AnUndecodableFileIsMovedAsideBeforeTheSave) {
  ovix::test::TempDir dir;
  const std::string path = dir / "sidecar.json";
  // The hand lacks its pid and its time, so the document is valid JSON but cannot be decoded.
  put(path, R"({"entries":{"r#1":{"hand":{"to":"a","how":"x"}}}})");
  EXPECT_EQ(IdeaSidecar::load(path), IdeaSidecar{});
  EXPECT_EQ(content(path), R"({"entries":{"r#1":{"hand":{"to":"a","how":"x"}}}})")
      << "loading leaves the file";

  IdeaSidecar sidecar;
  sidecar.entries["r#2"] = Entry{std::nullopt, "p"};
  const DocumentFile::Saved saved = sidecar.save(path, 1740900000.5);
  ASSERT_TRUE(saved.ok) << saved.error;
  // The suffix is the time given to save in whole seconds, so 1740900000.5 becomes 1740900000. The
  // old bytes stay available under that name.
  EXPECT_EQ(saved.setAside, path + ".bad-1740900000");
  EXPECT_EQ(content(path + ".bad-1740900000"), R"({"entries":{"r#1":{"hand":{"to":"a","how":"x"}}}})");
  EXPECT_EQ(IdeaSidecar::load(path), sidecar);

  // A good file is simply replaced; texts that are not UTF-8 still give a document.
  sidecar.entries["r#\xFF"] = Entry{std::nullopt, "bad \xFE byte"};
  // Each invalid byte is replaced by U+FFFD, in keys too, so after loading the entry is found only
  // under the replaced key.
  ASSERT_TRUE(sidecar.save(path, 1740900001).ok);
  EXPECT_FALSE(fs::exists(path + ".bad-1740900001"));
  EXPECT_EQ(IdeaSidecar::load(path).entries.at("r#\uFFFD").partner, "bad \uFFFD byte");

  // A folder in the way: nothing written, and no failure escapes.
  fs::create_directory(dir / "folder.json");
  EXPECT_FALSE(sidecar.save(dir / "folder.json").ok);
  EXPECT_TRUE(fs::is_directory(dir / "folder.json"));
}

TEST(IdeaMessages, HandOffAndKickoffForms) {
  Ideas::Idea idea{7, "Dark mode", Ideas::Status::inbox, "", std::nullopt};
  const std::string head = "THOUGHT #7 (from the idea queue, /p/.sorl/IDEAS.md): \"Dark mode\". ";
  const std::string later =
      "Take this up once your current work is done; confirm the plan with me before building.";
  const std::string context =
      "Context for what you're doing now, not a new task: fold it in where it fits and ask before "
      "acting on it.";
  // Only the exact word "next" asks for the work to be taken up later. Other values, even "Next"
  // or one with a trailing space, get the context wording.
  EXPECT_EQ(Ideas::handMessage(idea, "/p", "next"), head + later);
  for (const char* how : {"", "Next", "now", "next "}) {
    EXPECT_EQ(Ideas::handMessage(idea, "/p", how), head + context) << how;
  }
  // Without a spec the path ends at the .sorl folder, and the sentence around it stays the same.
  EXPECT_EQ(Ideas::partnerKickoff(idea, "/p"),
            "Idea #7: \"Dark mode\". Its spec is /p/.sorl/ (a scaffold if nobody has worked it "
            "yet). Read it and the code it touches, draft what you can into the spec, then tell "
            "me in a few lines what you drafted and the questions you need answered.");

  idea.spec = "specs/7-dark-mode.md";
  // The spec sentence goes between the idea and the closing instruction, whichever of the two
  // closings is used.
  EXPECT_EQ(Ideas::handMessage(idea, "/p", "x"),
            "THOUGHT #7 (from the idea queue, /p/.sorl/IDEAS.md): \"Dark mode\". The worked-up "
            "spec: /p/.sorl/specs/7-dark-mode.md \u2014 read it first. " + context);
  EXPECT_NE(Ideas::partnerKickoff(idea, "/p").find("Its spec is /p/.sorl/specs/7-dark-mode.md (a"),
            std::string::npos);

  // Only the two ends and the absence of line breaks are fixed, so the middle can be reworded
  // without touching this test.
  const std::string_view prompt = Ideas::partnerPrompt();
  EXPECT_TRUE(prompt.starts_with("You are a design partner in Mox's THOUGHTS drawer, "));
  EXPECT_TRUE(prompt.ends_with("Never hand work to other agents yourself."));
  EXPECT_EQ(prompt.find('\n'), std::string_view::npos);
}

}  // namespace
}  // namespace mox
