#include "platform/templates/generator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/runtime/child_process.h"

namespace {

using testing::HasSubstr;

Templates::Unit unit() { return {"views/page.weft", "Site", "page", "views/page.h"}; }

TEST(TemplatesGenerator, ErrorsNameTheFileAndLine) {
  struct Row {
    const char* text;
    int line;
    const char* detail;
  };
  const Row rows[] = {
      {"a\n[[= x", 2, "'[[' is not closed by ']]'"},
      {"a\n\n[[= x ]] [[bold]]", 3, "unknown tag '[[bold]]'"},
      {"x\n\n[[=  ]]", 3, "'[[=' needs an expression"},
      {"[[if]]\n[[end]]", 1, "'[[if' needs an argument"},
      {"[[for  ]]\n[[end]]", 1, "'[[for' needs an argument"},
      {"a\n[[else]]", 2, "'[[else]]' without an open '[[if'"},
      {"[[if a]]\n[[else]]\n[[else]]\n[[end]]", 3, "'[[else]]' without an open '[[if'"},
      {"[[for x : y]]\n[[else]]\n[[end]]", 2, "'[[else]]' without an open '[[if'"},
      {"[[end]]", 1, "'[[end]]' without an open '[[if' or '[[for'"},
      {"[[end x]]", 1, "'[[end]]' takes nothing after its name"},
      {"a\n[[if a]]\nb\n", 2, "'[[if' is not closed by '[[end]]'"},
      {"[[for x : y]]\n[[if a]]\n[[end]]\n", 1, "'[[for' is not closed by '[[end]]'"},
      {"<p>\n[[params int a]]", 2, "'[[params' must come before the page"},
      {"[[params int a]]\n[[params int b]]", 2, "'[[params' is given twice"},
      {"[[include vector]]", 1, "'[[include' takes a header in \"...\" or <...>"},
      // Line ends inside tags and inside removed tag lines still count.
      {"[[if\na]]\n  [[end]]  \n[[= \n]]", 4, "'[[=' needs an expression"},
      {"[[[ [[[\n[[x]]", 2, "unknown tag '[[x]]'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    try {
      (void)Templates::generate(row.text, unit());
      ADD_FAILURE() << "no error";
    } catch (const Templates::SyntaxError& error) {
      EXPECT_EQ(error.line(), row.line);
      EXPECT_EQ(std::string(error.what()),
                "views/page.weft:" + std::to_string(row.line) + ": error: " + row.detail);
    }
  }
}

TEST(TemplatesGenerator, RefusesAFileNameThatIsNoIdentifier) {
  Templates::Unit bad = unit();
  bad.function = "404-page";
  EXPECT_THROW((void)Templates::generate("x", bad), Templates::SyntaxError);
}

TEST(TemplatesGenerator, LiteralBodiesEscapeWhatCppReads) {
  struct Row {
    std::string bytes;
    std::string body;
  };
  const Row rows[] = {
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"l1\nl2\t\r", "l1\\nl2\\t\\015"},
      {std::string("?") + "?=?" + "?/",
       "?\\?=?\\?/"},                       // split: the test's own compiler warns of "??="
      {std::string("\0001", 2), "\\0001"},  // an octal escape cannot swallow the digit
      {"\xc3\xa9\x37", "\\303\\2517"},
      {"\x7f\x1b", "\\177\\033"},
      {"plain <p class='x'>", "plain <p class='x'>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    EXPECT_EQ(Templates::cpp_literal_body(row.bytes), row.body);
  }
}

TEST(TemplatesGenerator, CodePointsTheCompilerAtTheTemplateLine) {
  const Templates::GeneratedCode code =
      Templates::generate("[[params int n]]\na\n\n[[if n > 1]][[= word(n)]][[end]]", unit());
  EXPECT_THAT(code.header, HasSubstr("namespace Site {"));
  EXPECT_THAT(code.header, HasSubstr("void page(std::string& out, int n);"));
  EXPECT_THAT(code.source, HasSubstr("#include \"views/page.h\""));
  EXPECT_THAT(code.source, HasSubstr("#line 4 \"views/page.weft\"\n  if (n > 1) {\n"));
  EXPECT_THAT(code.source,
              HasSubstr("#line 4 \"views/page.weft\"\n    Templates::append(out, (word(n)));\n"));
}

class TemplatesGenerateCommand : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("templates_generate_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const char* name) const { return (folder_ / name).string(); }
  void write(const char* name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  ChildProcess::Result generate(const char* name) const {
    return ChildProcess::run(TEMPLATES_GENERATE,
                             {"--namespace", "Site", "--header-include", "page.h", path(name),
                              path("page.h"), path("page.cc")},
                             "");
  }

  std::filesystem::path folder_;
};

TEST_F(TemplatesGenerateCommand, FailsNamingTheLineAndWritesNothing) {
  write("page.weft", "<p>\n[[if ok]]\n</p>\n");
  const ChildProcess::Result result = generate("page.weft");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, path("page.weft") + ":2: error: '[[if' is not closed by '[[end]]'\n");
  EXPECT_FALSE(std::filesystem::exists(path("page.h")));
  EXPECT_FALSE(std::filesystem::exists(path("page.cc")));
}

TEST_F(TemplatesGenerateCommand, LeavesUnchangedOutputsUntouched) {
  write("page.weft", "[[params int n]]\n<p>\n");
  ASSERT_EQ(generate("page.weft").status, 0);
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(path("page.h"), old_time);
  std::filesystem::last_write_time(path("page.cc"), old_time);

  write("page.weft", "[[params int n]]\n<p>[[= \"x\"]]\n");  // same signature, new body
  ASSERT_EQ(generate("page.weft").status, 0);
  EXPECT_EQ(std::filesystem::last_write_time(path("page.h")), old_time);
  EXPECT_NE(std::filesystem::last_write_time(path("page.cc")), old_time);
}

// Random templates from pieces that stress the scanner (escapes, tags across
// lines, blanks around tag lines): every one either gives code whose blocks
// balance or a SyntaxError on a line that exists.
TEST(TemplatesGenerator, RandomTemplatesGiveBalancedCodeOrALineThatExists) {
  const std::vector<std::string> pieces = {"[[if a]]", "[[for x : xs]]",
                                           "[[else]]", "[[end]]",
                                           "[[= v]]",  "[[# c]]",
                                           "[[[",      "[[",
                                           "]]",       "\n",
                                           "  ",       "\t",
                                           "text",     "\"q\\",
                                           "?",        "[[if\nb]]",
                                           "[[bad]]",  "[[=\n]]"};
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    SCOPED_TRACE(text);
    try {
      const Templates::GeneratedCode code = Templates::generate(text, unit());
      const std::string& source = code.source;
      EXPECT_EQ(std::count(source.begin(), source.end(), '{'),
                std::count(source.begin(), source.end(), '}'));
    } catch (const Templates::SyntaxError& error) {
      EXPECT_GE(error.line(), 1);
      EXPECT_LE(error.line(), std::count(text.begin(), text.end(), '\n') + 1);
    }
  }
}

}  // namespace
