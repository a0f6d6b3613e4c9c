/*
 * Applies declared options by removing what they match from one working list of arguments. The
 * on() overloads all lead to declare(), which checks the flag texts against the kind of handler
 * and stores the option; parse() cuts the list at "--", lets apply() take out the matches flag by
 * flag, then looks for stray dashes. Each apply() sees only what earlier ones left, so declaration
 * order decides who gets an argument that two options could claim. to_s() reads the same stored
 * options and needs no parse() first.
 */
#include "platform/options/option_parser.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t INDENT = 4;
// Counted after the indent.
constexpr std::size_t FLAG_COLUMN = 33;

// A blank anywhere counts, even a trailing one with no word behind it.
bool has_placeholder(std::string_view flag) { return flag.find(' ') != std::string_view::npos; }

}  // namespace

void OptionParser::on(std::string_view short_flag, std::string_view long_flag,
                      std::string_view description, ValueHandler handler) {
  declare(short_flag, long_flag, description, std::move(handler), nullptr);
}

void OptionParser::on(std::string_view short_flag, std::string_view long_flag,
                      std::string_view description, FlagHandler handler) {
  declare(short_flag, long_flag, description, nullptr, std::move(handler));
}

void OptionParser::on(std::string_view flag, std::string_view description, ValueHandler handler) {
  // A text without a dash also lands in the short slot, where declare() rejects it.
  if (flag.starts_with("--")) {
    declare(std::nullopt, flag, description, std::move(handler), nullptr);
  } else {
    declare(flag, std::nullopt, description, std::move(handler), nullptr);
  }
}

void OptionParser::on(std::string_view flag, std::string_view description, FlagHandler handler) {
  if (flag.starts_with("--")) {
    declare(std::nullopt, flag, description, nullptr, std::move(handler));
  } else {
    declare(flag, std::nullopt, description, nullptr, std::move(handler));
  }
}

// The option is appended only after every check has passed, so a throw leaves options_ as it was.
void OptionParser::declare(std::optional<std::string_view> short_flag,
                           std::optional<std::string_view> long_flag, std::string_view description,
                           ValueHandler value_handler, FlagHandler flag_handler) {
  Option option;
  option.description = std::string(description);
  // Has to be read before the handler is moved out below.
  option.takes_value = value_handler != nullptr;
  auto make_flag = [&](std::string_view text) {
    // Without a blank, find() gives npos and substr() keeps the whole text: "-p PORT" is named
    // "-p", "--port" is its own name.
    std::string_view name = text.substr(0, text.find(' '));
    // The size test comes first because front() needs a non-empty name, and a text starting with a
    // blank gives an empty one.
    if (name.size() < 2 || name.front() != '-' || name == "--") {
      throw ArgumentError("Invalid flag: " + std::string(text));
    }
    return Flag{std::string(text), std::string(name), name.starts_with("--")};
  };
  if (short_flag) option.short_flag = make_flag(*short_flag);
  if (long_flag) option.long_flag = make_flag(*long_flag);
  bool placeholder =
      (short_flag && has_placeholder(*short_flag)) || (long_flag && has_placeholder(*long_flag));
  if (placeholder != option.takes_value) {
    throw ArgumentError("Flags and handler disagree on a value: " +
                        std::string(short_flag.value_or(long_flag.value_or(""))));
  }
  option.value_handler = std::move(value_handler);
  option.flag_handler = std::move(flag_handler);
  options_.push_back(std::move(option));
}

// Runs the handler for every argument that matches `flag`, in argument order,
// and removes those arguments (and the values they took) from `arguments`.
void OptionParser::apply(const Option& option, const Flag& flag,
                         std::vector<std::string>& arguments) const {
  // The index moves only past arguments that do not match; erasing a match brings the next
  // argument to the same index.
  std::size_t i = 0;
  while (i < arguments.size()) {
    const std::string& argument = arguments[i];
    if (!option.takes_value) {
      if (argument != flag.name) {
        ++i;
        continue;
      }
      // `argument` refers into the vector and must not be used after this.
      arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i));
      option.flag_handler();
      continue;
    }
    // Optional, not just a string, so that the empty value of "--port=" does not make the option
    // take the next argument.
    std::optional<std::string> attached;
    if (argument == flag.name) {
      // The value is the next argument.
    } else if (!flag.long_form && argument.starts_with(flag.name)) {
      attached = argument.substr(flag.name.size());
    } else if (flag.long_form && argument.starts_with(flag.name) &&
               argument[flag.name.size()] == '=') {
      // Equality was ruled out above, so the argument is longer than the name and the index tested
      // is a real character.
      attached = argument.substr(flag.name.size() + 1);
    } else {
      ++i;
      continue;
    }
    auto first = arguments.begin() + static_cast<std::ptrdiff_t>(i);
    if (attached) {
      arguments.erase(first);
      option.value_handler(*attached);
      continue;
    }
    // Last among what is left: a flag of an earlier option that stood behind this one is already
    // gone.
    if (i + 1 == arguments.size()) throw MissingOption(flag.name);
    std::string value = std::move(arguments[i + 1]);
    arguments.erase(first, first + 2);
    option.value_handler(value);
  }
}

void OptionParser::parse(std::vector<std::string> arguments) const {
  // Cut before any option is applied, so "--" can never become a value. Without one, the erased
  // range is empty.
  auto end = std::find(arguments.begin(), arguments.end(), "--");
  arguments.erase(end, arguments.end());
  for (const Option& option : options_) {
    if (option.short_flag) apply(option, *option.short_flag, arguments);
    if (option.long_flag) apply(option, *option.long_flag, arguments);
  }
  for (const std::string& argument : arguments) {
    if (argument.starts_with('-') && argument != "-") throw InvalidOption(argument);
  }
}

std::string OptionParser::to_s() const {
  std::string summary;
  for (const Option& option : options_) {
    std::string flags;
    if (option.short_flag) flags = option.short_flag->text;
    if (option.short_flag && option.long_flag) flags += ", ";
    if (option.long_flag) flags += option.long_flag->text;
    if (!summary.empty()) summary += '\n';
    summary.append(INDENT, ' ');
    summary += flags;
    // At 33 characters no blank would be left between flags and help text, so equality wraps too.
    if (flags.size() >= FLAG_COLUMN) {
      summary += '\n';
      summary.append(INDENT + FLAG_COLUMN, ' ');
    } else {
      summary.append(FLAG_COLUMN - flags.size(), ' ');
    }
    summary += option.description;
  }
  return summary;
}
