// The generated code as the build made it from testdata/*.weft: what a page
// built by it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/templates/testdata/blocks.h"
#include "platform/templates/testdata/specials.h"

namespace {

TEST(PageTemplates, CopiesCppSpecialsByteForByte) {
  std::string page = "kept|";
  TemplatesTest::specials(page, "W\"\\");
  EXPECT_EQ(page,
            "kept|"
            R"x(quote " backslash \ escaped-n \n tab	end
trigraphs ??= ??/ ??' and ?? alone
utf-8: é € 😀
comment-like: */ /* // and a directive: #line 1 "x"
brackets: ]] [ ] [[ and [[= word]]
word: W"\
last line without a line end)x");
}

TEST(PageTemplates, LoopsAndConditionsTakeTheirTagLines) {
  struct Row {
    std::vector<std::string> items;
    std::string current;
    std::string page;
  };
  const Row rows[] = {
      {{"a", "b"},
       "b",
       "<ul>\n  <li class=\"other\">a</li>\n  <li class=\"active\">b</li>\n</ul>\n  many\n"
       "indented tag lines with blanks around\ninline: yes done\n"},
      {{"a"},
       "A",  // compared as the expression says: case counts
       "<ul>\n  <li class=\"other\">a</li>\n</ul>\n"
       "indented tag lines with blanks around\ninline: yes done\n"},
      {{}, "", "<ul>\n</ul>\n  none\nindented tag lines with blanks around\ninline: yes done\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page);
    std::string page;
    TemplatesTest::blocks(page, row.items, row.current);
    EXPECT_EQ(page, row.page);
  }
}

}  // namespace
