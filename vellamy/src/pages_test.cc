/*
 * Builds pages without a server and compares them byte for byte with stored files. Those files
 * show the page with its own item active, so the expected text for an inexact path is derived from
 * them.
 */
#include "vellamy/src/pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string golden(const std::string& name) {
  std::ifstream in(std::string(VELLAMY_TESTDATA) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `page` must contain the mark: if find returned npos, replace would throw std::out_of_range. Only
// the first mark is changed.
std::string without_active(std::string page) {
  const std::string mark = "<li class=\"active\">";
  page.replace(page.find(mark), mark.size(), "<li >");
  return page;
}

TEST(VellamyPages, BuildTheGoldenPagesAndMarkOnlyTheExactPath) {
  using Build = std::string (*)(std::string_view);
  struct Row {
    Build build;
    std::string_view path;
    const char* golden;
    bool active;
  };
  const Row rows[] = {
      {Vellamy::home_page_text, "/", "home.html", true},
      {Vellamy::about_page_text, "/about", "about.html", true},
      {Vellamy::contact_page_text, "/contact", "contact.html", true},
      {Vellamy::about_page_text, "/about/", "about.html", false},
      {Vellamy::contact_page_text, "/Contact", "contact.html", false},
      {Vellamy::home_page_text, "", "home.html", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.golden) + " at " + std::string(row.path));
    const std::string expected = golden(row.golden);
    // golden() returns "" for a file it cannot open, so this stops before such a text is compared
    // or edited.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(row.build(row.path), row.active ? expected : without_active(expected));
  }
}

}  // namespace
