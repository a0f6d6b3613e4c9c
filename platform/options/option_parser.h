// A command-line option parser: options declared with their flags, help text
// and a handler, applied to the program's arguments, and the help summary:
//
//   OptionParser parser;
//   parser.on("-p PORT", "--port PORT", "Port to listen for connections",
//             [&](std::string_view value) { port = to_i32(value); });
//   parser.on("-s", "--ssl", "Enables SSL", [&] { ssl = true; });
//   parser.on("--ssl-key-file FILE", "SSL key file", [&](std::string_view v) { key = v; });
//   parser.parse({"-p8080", "--ssl"});    // port 8080, then ssl
//   parser.to_s();  // "    -p PORT, --port PORT             Port to listen ...\n..."
//                   // (no line end after the last line)
//
// A flag text is the flag itself ("-p", "--port"), optionally followed by a
// blank and a placeholder ("-p PORT"): then the option takes a value. A flag
// that starts with "--" is long, any other short.
//
// Arguments are applied option by option, in declaration order, not in the
// order they were given; within one option first every argument for its short
// flag, then every one for its long flag, each in argument order. So a repeated
// option ends with its last value and the long flag wins over the short one.
// Handlers run as they are applied; one that throws stops parsing there.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

class OptionParser {
 public:
  // A flag that takes a value given as the last argument, without one.
  class MissingOption final : public Exception {
   public:
    explicit MissingOption(std::string_view flag)
        : Exception("Missing option: " + std::string(flag)) {}
    std::string_view class_name() const noexcept override { return "OptionParser::MissingOption"; }
  };
  // An argument that starts with "-" and belongs to no declared option.
  class InvalidOption final : public Exception {
   public:
    explicit InvalidOption(std::string_view argument)
        : Exception("Invalid option: " + std::string(argument)) {}
    std::string_view class_name() const noexcept override { return "OptionParser::InvalidOption"; }
  };

  using ValueHandler = std::function<void(std::string_view value)>;
  using FlagHandler = std::function<void()>;

  // Declares an option with a short and a long flag text. The value form is for
  // options with a placeholder in one flag text at least, the other for options
  // without; throws ArgumentError when the flag texts and the handler disagree,
  // or when a flag is "-" or "--" alone or does not start with "-". Options declared later, for
  // example by a program's hook, are applied and listed after the earlier ones.
  void on(std::string_view short_flag, std::string_view long_flag, std::string_view description,
          ValueHandler handler);
  void on(std::string_view short_flag, std::string_view long_flag, std::string_view description,
          FlagHandler handler);
  // Declares an option with a single flag text, short or long.
  void on(std::string_view flag, std::string_view description, ValueHandler handler);
  void on(std::string_view flag, std::string_view description, FlagHandler handler);

  // Applies `arguments` (without the program name) to the declared options.
  // A value flag takes the next argument as its value, or the rest of its own
  // argument: "-p8080" (a short value flag matches every argument that starts
  // with it) and "--port=8080" (after the "="). A flag without a value matches
  // only an argument equal to it. An argument "--" ends the options: it and all
  // after it are neither applied nor examined. Once every option is applied, the
  // first argument left over that starts with "-" (other than "-" itself) is an
  // error; other left-over arguments are ignored.
  // Throws MissingOption "Missing option: " + the flag when a value flag is the
  // last argument; InvalidOption "Invalid option: " + the argument; and what a
  // handler throws. Handlers applied before the failure keep their effect.
  void parse(std::vector<std::string> arguments) const;

  // The help summary: one line per option in declaration order, each four
  // blanks, the flag text (the short and long one joined by ", "), blanks up to
  // a column 33 wide, and the help text, which so starts after 37 characters. A
  // flag text of 33 characters or more is followed by a line end and 37 blanks
  // instead. The lines are joined by line ends, with none after the last: the
  // program that shows the summary ends it, as a written line. No options give
  // the empty text.
  [[nodiscard]] std::string to_s() const;

 private:
  struct Flag {
    std::string text;  // as declared, placeholder included
    std::string name;  // up to the blank: "-p", "--port"
    bool long_form = false;
  };
  struct Option {
    std::optional<Flag> short_flag;
    std::optional<Flag> long_flag;
    std::string description;
    bool takes_value = false;
    ValueHandler value_handler;
    FlagHandler flag_handler;
  };

  void declare(std::optional<std::string_view> short_flag,
               std::optional<std::string_view> long_flag, std::string_view description,
               ValueHandler value_handler, FlagHandler flag_handler);
  void apply(const Option& option, const Flag& flag, std::vector<std::string>& arguments) const;

  std::vector<Option> options_;
};
