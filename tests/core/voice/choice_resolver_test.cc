/*
 * Checks how ChoiceResolver::resolve matches a spoken answer to one of the offered choices, by
 * position, by yes or no, by title or by part of a title. The result is a zero-based pick, a
 * cancel, or nothing when the answer fits no choice or more than one.
 */
#include "core/voice/choice_resolver.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mox {
namespace {

using ChoiceResolver::Answer;
using List = std::vector<std::string>;

TEST(ChoiceResolverResolve, Table) {
  const List three{"Low", "Medium", "High"};
  // "4" finds no fourth of three choices, but still picks a choice titled "4". "none" cancels even
  // when a title reads "None".
  const struct {
    std::string answer;
    List values, titles;
    std::optional<Answer> result;
  } cases[] = {
      {"Cancel.", {}, {}, Answer::cancel()},
      {"computer cancel", {}, {}, Answer::cancel()},
      {"computer, cancel", {}, {}, std::nullopt},
      {"please computer computer never mind", {}, {"please never mind"}, Answer::pick(0)},
      {"The second one!", three, three, Answer::pick(1)},
      {"4", three, three, std::nullopt},
      {"4", {}, {"1", "2", "4"}, Answer::pick(2)},
      {"fourth one", {}, {"a", "b", "c", "d"}, Answer::pick(3)},
      {"one", {}, {"One", "Two"}, Answer::pick(0)},
      {"yes", {"false", "true"}, {"No", "Yes"}, Answer::pick(1)},
      {"yes", {"a", "b"}, {"Off", "On"}, Answer::pick(1)},
      {"yes", {"a", "b"}, {"x", "y"}, std::nullopt},
      {"yes", {"TRUE"}, {"Yes"}, Answer::pick(0)},  // values compare exactly; the title matches
      {"turn it off", {"true", "false"}, {"On", "Off"}, Answer::pick(1)},
      {"Nope", {"x"}, {"ON", "OFF"}, Answer::pick(1)},
      {"none", {}, {"None", "Some"}, Answer::cancel()},
      {"dark", {}, {"Light", "Dark", "Auto"}, Answer::pick(1)},
      {"blue", {}, {"Dark Blue", "Light Blue"}, std::nullopt},
      {"dark bl", {}, {"Dark Blue", "Light Blue"}, Answer::pick(0)},
      {"ligh", {}, {"Dark Blue", "Light Blue"}, Answer::pick(1)},
      {"dar", {}, {"Dark Blue"}, std::nullopt},  // three characters are too few for a piece
      {"cafe", {}, {"Cafe\u0301 noir"}, std::nullopt},  // the e carries an accent in the title
      {"caf\u00C9", {}, {"Le Caf\u00E9"}, Answer::pick(0)},
      {"  ...!? ", {}, {"..."}, std::nullopt},
      {"", {}, {""}, std::nullopt},
  };
  // A piece of a title counts only if it points to one choice: "blue" is in both "Dark Blue" and
  // "Light Blue" and gives nothing, while "dark bl" is in the first alone and picks 0.
  for (const auto& c : cases) {
    EXPECT_EQ(ChoiceResolver::resolve(c.answer, c.values, c.titles), c.result) << c.answer;
  }
}

}  // namespace
}  // namespace mox
