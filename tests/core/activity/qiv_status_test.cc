/*
 * Reads JSON status documents into QivStatus values and checks the short chip text made from them.
 * An unusable snapshot total refuses the whole document, while an unusable active_intent field is
 * merely left empty.
 */
#include "core/activity/qiv_status.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

TEST(QivStatus, ReadsAndMakesItsChip) {
  struct Case {
    const char* doc;
    QivStatus want;
    const char* chip;
  };
  // A number counts as an integer by value, so 12.0 is read as 12 but 7.5 is dropped. An id of
  // 1e30 does not fit 64 bits and is lost without harming the total. The chip adds "#" and the id
  // when there is one; a goal alone adds nothing.
  const Case cases[] = {
      {R"({"snapshots": {"total": 3}})", {3, std::nullopt, std::nullopt}, "\u23123"},
      {R"({"snapshots": {"total": 3}, "active_intent": {"id": 7, "goal": "ship it"}})",
       {3, 7, "ship it"}, "\u23123 \u00B7 #7"},
      {R"({"snapshots": {"total": 3}, "active_intent": {"goal": "ship it"}})",
       {3, std::nullopt, "ship it"}, "\u23123"},
      {R"({"snapshots": {"total": 0, "x": 1}, "active_intent": {"id": 7.5, "goal": 1}})",
       {0, std::nullopt, std::nullopt}, "\u23120"},
      {R"({"snapshots": {"total": 12.0}, "active_intent": "x"})", {12, std::nullopt, std::nullopt},
       "\u231212"},
      {R"({"snapshots": {"total": -2}, "active_intent": {"id": -1}})", {-2, -1, std::nullopt},
       "\u2312-2 \u00B7 #-1"},
      {R"({"snapshots": {"total": 9223372036854775807}, "active_intent": {"id": 1e30}})",
       {INT64_MAX, std::nullopt, std::nullopt}, "\u23129223372036854775807"},
  };
  for (const Case& c : cases) {
    const auto status = QivStatus::parse(c.doc);
    // Stops the test here on a refusal, because the next lines dereference the optional.
    ASSERT_TRUE(status) << c.doc;
    EXPECT_EQ(*status, c.want) << c.doc;
    EXPECT_EQ(status->chip(), c.chip) << c.doc;
  }
}

TEST(QivStatus, Refused) {
  // The mere presence of an "error" key refuses a document, even with a null value and a good
  // total.
  const char* refused[] = {
      "",
      "nope",
      "[1]",
      "{}",
      R"({"error": null, "snapshots": {"total": 3}})",
      R"({"error": "no repo", "snapshots": {"total": 3}})",
      R"({"snapshots": {"total": 3.5}})",
      R"({"snapshots": {"total": "3"}})",
      R"({"snapshots": {"total": true}})",
      R"({"snapshots": {"total": 1e30}})",  // beyond 64 bits: no integer
      R"({"snapshots": {}})",
      R"({"snapshots": 3})",
      R"({"active_intent": {"id": 1}})",
  };
  for (const char* doc : refused) EXPECT_EQ(QivStatus::parse(doc), std::nullopt) << doc;
}

}  // namespace
}  // namespace mox
