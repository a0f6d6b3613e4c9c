/*
 * Checks the option parser through its public calls: which handlers run, with what values and in
 * what order, which errors stop parsing, and the exact help text. The parsing tests use a Fixture
 * whose handlers append entries such as "port=8080" to one list, so a single comparison covers
 * values, order and repeats. That list is never cleared, which is why the table loops build a new
 * Fixture for each row.
 */
#include "platform/options/option_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exception.h"

namespace {

using ::testing::ThrowsMessage;

// The web programs' options, each handler noting what it was given, in order.
struct Fixture {
  std::vector<std::string> applied;
  OptionParser parser;

  // The handlers capture `this`, so a Fixture has to stay where it was built: the handlers of a
  // copy would still write to the original's list.
  Fixture() {
    // Makes a handler for a value option. The name is captured by copy because the parameter is
    // gone by the time the handler runs.
    auto value = [this](std::string name) {
      return [this, name](std::string_view v) { applied.push_back(name + "=" + std::string(v)); };
    };
    auto flag = [this](std::string name) { return [this, name] { applied.push_back(name); }; };
    // The order of these declarations is the order the tables expect: bind, port, ssl, key, cert,
    // help.
    parser.on("-b HOST", "--bind HOST", "Host to bind (defaults to 0.0.0.0)", value("bind"));
    parser.on("-p PORT", "--port PORT", "Port to listen for connections (defaults to 3000)",
              value("port"));
    parser.on("-s", "--ssl", "Enables SSL", flag("ssl"));
    parser.on("--ssl-key-file FILE", "SSL key file", value("key"));
    parser.on("--ssl-cert-file FILE", "SSL certificate file", value("cert"));
    parser.on("-h", "--help", "Shows this help", flag("help"));
  }
};

// Pairs of rows with the same arguments in a different order expect the same list, which shows
// that the given order does not matter between options.
TEST(OptionParser, AppliesOptionsInDeclarationOrder) {
  struct Row {
    std::vector<std::string> arguments;
    std::vector<std::string> applied;
  };
  // In the row "-b", "-p", "8080", bind is applied first and removes "-p" as its value; "8080" is
  // then a plain argument and the port handler is not called.
  const Row rows[] = {
      {{}, {}},
      {{"-b", "127.0.0.1", "-p", "8080"}, {"bind=127.0.0.1", "port=8080"}},
      {{"-p", "8080", "-b", "127.0.0.1"}, {"bind=127.0.0.1", "port=8080"}},
      {{"-p8080"}, {"port=8080"}},
      {{"--port=8080"}, {"port=8080"}},
      {{"--port", "8080"}, {"port=8080"}},
      {{"--port="}, {"port="}},
      {{"-p", ""}, {"port="}},
      {{"-p=1"}, {"port==1"}},  // a short flag takes the rest of its argument
      {{"-p", "80", "-p", "81"}, {"port=80", "port=81"}},
      // Short flag first, then the long one: the long flag wins.
      {{"--port", "81", "-p", "80"}, {"port=80", "port=81"}},
      {{"-b", "10.0.0.1", "--bind", "127.0.0.1"}, {"bind=10.0.0.1", "bind=127.0.0.1"}},
      {{"--bind", "127.0.0.1", "-b", "10.0.0.1"}, {"bind=10.0.0.1", "bind=127.0.0.1"}},
      {{"--ssl", "-s", "-h"}, {"ssl", "ssl", "help"}},
      {{"--ssl-cert-file", "c.pem", "--ssl-key-file=k.pem"}, {"key=k.pem", "cert=c.pem"}},
      // A value is taken whatever it looks like.
      {{"-b", "-p", "8080"}, {"bind=-p"}},
      {{"-p", "--ssl"}, {"port=--ssl"}},
      // Plain arguments are ignored, "-" alone is one.
      {{"foo", "-", "-s", "bar"}, {"ssl"}},
      // "--" ends the options: nothing after it is applied or examined.
      {{"-s", "--", "-p", "1", "-x"}, {"ssl"}},
      {{"--"}, {}},
  };
  for (const Row& row : rows) {
    // Adds the row's arguments to a failure message, since all rows share the same expectation.
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    Fixture fixture;
    fixture.parser.parse(row.arguments);
    EXPECT_EQ(fixture.applied, row.applied);
  }
}

// Each row also lists the handlers that ran before the error, because their effects are kept.
TEST(OptionParser, ReportsMissingAndInvalidOptions) {
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
    std::vector<std::string> applied_before;
  };
  // The two errors come at different times. A missing value stops at its own option, so "-s" with
  // a bare "--port" applies nothing, while a stray option is noticed only after all options were
  // applied, so "-s" has already run.
  const Row rows[] = {
      {{"-p"}, "Missing option: -p", {}},
      {{"-s", "--port"}, "Missing option: --port", {}},  // the port comes before ssl
      {{"-s", "-p", "1", "--ssl-key-file"}, "Missing option: --ssl-key-file", {"port=1", "ssl"}},
      {{"-b", "--"}, "Missing option: -b", {}},
      {{"-x"}, "Invalid option: -x", {}},
      {{"-s", "foo", "--sslx", "-y"}, "Invalid option: --sslx", {"ssl"}},
      {{"-sx"}, "Invalid option: -sx", {}},  // a flag without a value must match whole
      {{"--ssl=1"}, "Invalid option: --ssl=1", {}},
      {{"--portx=1"}, "Invalid option: --portx=1", {}},
      // The help option is applied before the stray one is examined.
      {{"-h", "-x"}, "Invalid option: -x", {"help"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    Fixture fixture;
    std::string message;
    try {
      fixture.parser.parse(row.arguments);
      // Reached only when parse() returns; the message then stays empty and the comparison below
      // fails too.
      ADD_FAILURE() << "no failure";
    } catch (const OptionParser::MissingOption& error) {
      // The types are caught separately so that class_name() is checked along with the text.
      EXPECT_EQ(error.class_name(), "OptionParser::MissingOption");
      message = error.what();
    } catch (const OptionParser::InvalidOption& error) {
      EXPECT_EQ(error.class_name(), "OptionParser::InvalidOption");
      message = error.what();
    }
    EXPECT_EQ(message, row.message);
    EXPECT_EQ(fixture.applied, row.applied_before);
  }
}

TEST(OptionParser, HandlerFailureStopsParsing) {
  Fixture fixture;
  // Declared after the fixture's options, so ssl and help are applied before it throws, even
  // though "-s" stands behind "-n" in the arguments.
  fixture.parser.on("-n N", "A number", [](std::string_view v) {
    throw ArgumentError("Invalid Int32: " + std::string(v));
  });
  // The lambda delays the call so that the matcher can make it, catch the exception and compare
  // type and text.
  EXPECT_THAT(
      [&] {
        fixture.parser.parse({"-h", "-n", "abc", "-s"});
      },
      ThrowsMessage<ArgumentError>("Invalid Int32: abc"));
  EXPECT_EQ(fixture.applied, (std::vector<std::string>{"ssl", "help"}));
}

TEST(OptionParser, HelpSummaryLinesUpHelpTexts) {
  Fixture fixture;
  // The bind flags take 7 + 2 + 11 = 20 characters, so 13 blanks fill the column of 33.
  EXPECT_EQ(fixture.parser.to_s(),
            "    -b HOST, --bind HOST             Host to bind (defaults to 0.0.0.0)\n"
            "    -p PORT, --port PORT             Port to listen for connections (defaults to "
            "3000)\n"
            "    -s, --ssl                        Enables SSL\n"
            "    --ssl-key-file FILE              SSL key file\n"
            "    --ssl-cert-file FILE             SSL certificate file\n"
            "    -h, --help                       Shows this help");
  // A hook's options follow; a flag text of 33 characters or more gets a line
  // of its own, 32 keeps the column.
  OptionParser parser;
  // This flag text has 2 + 30 + 2 = 34 characters, so its help text moves to the next line behind
  // 37 blanks.
  parser.on("--" + std::string(30, 'a') + " X", "Thirty-three", [](std::string_view) {});
  // With 2 + 30 = 32 characters, exactly one blank is left before the help text.
  parser.on("--" + std::string(30, 'b'), "Thirty-two", [] {});
  EXPECT_EQ(parser.to_s(), "    --" + std::string(30, 'a') + " X\n" + std::string(37, ' ') +
                               "Thirty-three\n" + "    --" + std::string(30, 'b') + " " +
                               "Thirty-two");
  EXPECT_EQ(OptionParser().to_s(), "");
}

// A rejected declaration must store nothing, which the single line in the last expectation
// confirms.
TEST(OptionParser, RejectsMismatchedDeclarations) {
  OptionParser parser;
  // The parameter list picks the overload of on(): std::function accepts only a callable that fits
  // its own signature.
  auto value = [](std::string_view) {};
  auto flag = [] {};
  EXPECT_THROW(parser.on("-p", "--port", "no placeholder", value), ArgumentError);
  EXPECT_THROW(parser.on("-p PORT", "placeholder", flag), ArgumentError);
  // Text and handler agree that there is no value in this call and the next, so only the check of
  // the flag name can throw.
  EXPECT_THROW(parser.on("p", "no dash", flag), ArgumentError);
  EXPECT_THROW(parser.on("--", "nothing after the dashes", flag), ArgumentError);
  parser.on("-p", "--port PORT", "one placeholder is enough", value);
  EXPECT_EQ(parser.to_s(), "    -p, --port PORT                  one placeholder is enough");
}

}  // namespace
