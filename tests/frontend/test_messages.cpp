// The texts of the message table with their names and figures put in: each # takes the
// next part, a part is never read for a # of its own, and a text too long is cut as
// appending cuts it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "frontend/invocation.h"
#include "frontend/messages.h"

namespace {

struct FillCase {
  const char* name;
  std::string text;
  std::vector<std::string> parts;
  std::string filled;
  friend std::ostream& operator<<(std::ostream& os, const FillCase& c) { return os << c.name; }
};

class Fill : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fill, PutsEachPartInItsPlace) {
  const FillCase& c = GetParam();
  std::vector<std::string_view> views(c.parts.begin(), c.parts.end());
  ShortString filled;
  switch (views.size()) {
    case 0: filled = FillMessage(c.text, {}); break;
    case 1: filled = FillMessage(c.text, {views[0]}); break;
    default: filled = FillMessage(c.text, {views[0], views[1]}); break;
  }
  EXPECT_EQ(std::string(filled.View()), c.filled);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Fill,
    ::testing::Values(
        FillCase{"NoPlaceIsTheTextItself", std::string(Msg::InvalidKey), {}, "Invalid SORT-key !"},
        FillCase{"OnePart", std::string(Msg::UnknownParameter), {"C.TXT"}, "Unknown parameter detected <C.TXT> !"},
        FillCase{"TwoPartsInOrder", std::string(Msg::WorkSwitchNote), {"/tmp/out", "./tmp/out"},
                 "VEK: '/tmp/out' was taken as the work-file switch /T; write ./tmp/out for a file"},
        FillCase{"APartKeepsItsOwnHash", std::string(Msg::WorkSwitchNote), {"/t#1/x", "./t#1/x"},
                 "VEK: '/t#1/x' was taken as the work-file switch /T; write ./t#1/x for a file"},
        FillCase{"AnEmptyPart", "<#>", {""}, "<>"},
        // 28 characters, then the part: the text ends at 255 characters, as it did when
        // the message was appended piece by piece.
        FillCase{"CutAt255", std::string(Msg::UnknownParameter), {std::string(240, 'X')},
                 "Unknown parameter detected <" + std::string(227, 'X')}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
