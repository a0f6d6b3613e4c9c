// Runs the dalvenne program with a given standard input and checks its dialogue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/child_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// These texts repeat the program's messages, line ends included, and are compared byte for byte,
// so a change of wording in the dialogue has to be made here too.
const std::string ASK_BASE = "Enter the base currency, default is: USD\n";
const std::string ASK_RATES =
    "Enter the other currencies and their exchange rate, like this: EUR - 0.84320536\n"
    "Stop input by entering 'stop'\n";
const std::string STOPPED = "No more input: ok, we stop\n";
const std::string WRONG_FORMAT = "Wrong input format, use: CUR - 1.23456\n";
const std::string NOT_3 = "Currency code must be 3 characters\n";

// Starts a fresh process without arguments and gives it `input` as its whole standard input, so no
// rates carry over from one case to the next. DALVENNE_PATH has to be defined by the build.
ChildProcess::Result dalvenne(std::string_view input) {
  return ChildProcess::run(DALVENNE_PATH, {}, input);
}

// STOPPED appears only where an empty or "stop" line ends the rates; input that simply runs out
// ends them silently. The length check counts characters after upper-casing: "ß€" becomes "SS€",
// three characters and no message, while "É€" stays at two although it takes five bytes. In "EUR -
// 1 - 2" the fields are "EUR", "1" and "2", and only the first two are read.
TEST(Dalvenne, DialoguesThatEndNormally) {
  struct Row {
    std::string_view name;
    std::string input;
    std::string out;  // after the two prompts for rates
  };
  const Row rows[] = {
      {"blank base is USD", " \t\nstop\n", STOPPED + "base: USD\nrates: {}\n"},
      {"base kept exactly as read", "  eur \n", "base:   eur \nrates: {}\n"},
      {"stop as base", "stop\n\n", STOPPED + "base: stop\nrates: {}\n"},
      {"code upper-cased", "\neur - 0.84320536\n", "base: USD\nrates: {\"EUR\" => 0.84320536}\n"},
      {"first rate wins", "\nEUR - 0.9\neur - 1.1\nstop\n",
       STOPPED + "base: USD\nrates: {\"EUR\" => 0.9}\n"},
      {"later bad rate not converted", "\nEUR - 0.9\nEUR - abc\n\n",
       STOPPED + "base: USD\nrates: {\"EUR\" => 0.9}\n"},
      {"wrong length reported and stored", "\nEURO - 1.1\n",
       NOT_3 + "base: USD\nrates: {\"EURO\" => 1.1}\n"},
      {"one character may become several", "\nß€ - 2\n", "base: USD\nrates: {\"SS€\" => 2.0}\n"},
      {"length in characters", "\nÉ€ - 2\n", NOT_3 + "base: USD\nrates: {\"É€\" => 2.0}\n"},
      {"stop with blanks around", "\nGBP - 1\n  stop \t\n",
       STOPPED + "base: USD\nrates: {\"GBP\" => 1.0}\n"},
      {"STOP is no stop word", "\nSTOP\n", WRONG_FORMAT + "base: USD\nrates: {}\n"},
      {"no hyphen ends the input", "\nEUR 0.9\nGBP - 1\n", WRONG_FORMAT + "base: USD\nrates: {}\n"},
      {"fields after the second ignored", "\nEUR - 1 - 2\n",
       "base: USD\nrates: {\"EUR\" => 1.0}\n"},
      {"blank before the rate skipped", "\nEUR -  0.9\n", "base: USD\nrates: {\"EUR\" => 0.9}\n"},
      {"float text forms",
       "\nAAA - 100\nBBB - 1e20\nCCC - 0.00001\nDDD - 0.0001\nEEE - inf\nFFF - -0\nGGG - 0x10\n",
       "base: USD\nrates: {\"AAA\" => 100.0, \"BBB\" => 1.0e+20, \"CCC\" => 1.0e-5, "
       "\"DDD\" => 0.0001, \"EEE\" => Infinity, \"FFF\" => -0.0, \"GGG\" => 16.0}\n"},
      {"order of entry, not sorted", "\nGBP - 1\nAUD - 2\nCHF - 3\n",
       "base: USD\nrates: {\"GBP\" => 1.0, \"AUD\" => 2.0, \"CHF\" => 3.0}\n"},
      {"keys in quoted form", "\na\"b - 1\n", "base: USD\nrates: {\"A\\\"B\" => 1.0}\n"},
      {"CR LF line ends", "JPY\r\nEUR - 0.9\r\nstop\r\n",
       STOPPED + "base: JPY\nrates: {\"EUR\" => 0.9}\n"},
      {"last line without line end", "\nEUR - 0.9", "base: USD\nrates: {\"EUR\" => 0.9}\n"},
  };
  for (const Row& row : rows) {
    // Adds the row's name to a failure message, since the checks below are the same lines for each
    // row.
    SCOPED_TRACE(row.name);
    auto result = dalvenne(row.input);
    // A wrongly formatted line also ends with status 0: it stops the input, and the results are
    // still printed.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, ASK_BASE + ASK_RATES + row.out);
    EXPECT_EQ(result.err, "");
  }
}

// With no first line the program exits before it asks for rates, so the second prompt is missing.
// A blank line would instead have chosen USD.
TEST(Dalvenne, InputEndingBeforeTheBaseWritesOnlyTheFirstPrompt) {
  auto result = dalvenne("");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, ASK_BASE);
  EXPECT_EQ(result.err, "");
}

// The exception leaves the dialogue before the "base:" and "rates:" lines, so the output stops at
// the prompts and any length message. "EUR - " loses its last blank to trimming and then holds no
// " - ", which leaves a single field, "EUR -", and no rate. "e-r" fails although E-R is already
// stored, because the rate field is fetched before the map is asked. In "EUR -  - 1" the two
// separators touch, so the rate between them is the empty text.
TEST(Dalvenne, FailuresEndWithTheReportAndStatus1) {
  struct Row {
    std::string_view name;
    std::string input;
    std::string out;        // after the two prompts for rates
    std::string err_first;  // the report's first line
  };
  const std::string index_error = "Index out of bounds (IndexError)\n";
  // The whole text is the code when there is no separator, so most of these
  // also report its length first.
  const Row rows[] = {
      {"no blanks around the hyphen", "\nEUR-0.9\n", NOT_3, index_error},
      {"cut off after the hyphen", "\nEUR - \n", NOT_3, index_error},
      {"hyphen first", "\n- 0.9\n", NOT_3, index_error},
      {"missing rate for a known code", "\nE-R - 1\ne-r\n", "", index_error},
      {"separator twice", "\nEUR -  - 1\n", "", "Invalid Float64:  (ArgumentError)\n"},
      {"decimal comma", "\nEUR - 1,5\n", "", "Invalid Float64: 1,5 (ArgumentError)\n"},
      {"rate text untrimmed", "\nEUR -  1x \n", "", "Invalid Float64:  1x (ArgumentError)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto result = dalvenne(row.input);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, ASK_BASE + ASK_RATES + row.out);
    // Only the beginning is compared, because the backtrace after it depends on the build.
    EXPECT_THAT(result.err, StartsWith(row.err_first));
    EXPECT_NE(result.err, row.err_first) << "the backtrace follows the first line";
  }
}

// The missing separator makes at() throw inside the call to run_dialogue, so that function is on
// the stack when the report is made. Renaming it, or building without usable symbol names, breaks
// this test.
TEST(Dalvenne, ReportBacktraceNamesTheDialogue) {
  auto result = dalvenne("\nEUR-0.9\n");
  EXPECT_THAT(result.err, HasSubstr("Dalvenne::run_dialogue"));
}

}  // namespace
