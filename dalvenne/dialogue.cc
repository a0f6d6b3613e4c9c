#include "dalvenne/dialogue.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/collections/array.h"
#include "platform/collections/ordered_map.h"
#include "platform/runtime/main.h"
#include "platform/runtime/stdio.h"
#include "platform/text/convert.h"
#include "platform/text/unicode.h"

namespace Dalvenne {
namespace {

constexpr std::string_view ASCII_SPACE = " \t\n\v\f\r";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(ASCII_SPACE);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(ASCII_SPACE);
  return text.substr(first, last - first + 1);
}

// Every field between separators, empty ones included; matches do not overlap.
std::vector<std::string_view> fields_of(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (auto at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    fields.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  fields.push_back(text.substr(start));
  return fields;
}

std::string read_base_currency() {
  std::optional<std::string> line = Stdio::read_line();
  if (!line) exit_program(0);
  if (trimmed(*line).empty()) return "USD";
  return *line;
}

// Adds the rate of one line to `rates`. False when the line ends the input.
bool take_rate_line(std::string_view line, OrderedMap<std::string, double>& rates) {
  const std::string_view text = trimmed(line);
  if (text.empty() || text == "stop") {
    Stdio::puts("No more input: ok, we stop");
    return false;
  }
  if (text.find('-') == std::string_view::npos) {
    Stdio::puts("Wrong input format, use: CUR - 1.23456");
    return false;
  }
  std::vector<std::string_view> fields = fields_of(text, " - ");
  std::string code = upcase(at(fields, 0));
  // Reported only: the entry is stored all the same.
  if (char_count(code) != 3) Stdio::puts("Currency code must be 3 characters");
  // Taken before the map is asked, so a missing rate fails even for a known code.
  const std::string_view rate = at(fields, 1);
  if (rates.contains(code)) return true;
  rates.insert_or_assign(std::move(code), to_f64(rate));
  return true;
}

}  // namespace

void run_dialogue() {
  Stdio::puts("Enter the base currency, default is: USD");
  const std::string base = read_base_currency();
  Stdio::puts("Enter the other currencies and their exchange rate, like this: EUR - 0.84320536");
  Stdio::puts("Stop input by entering 'stop'");
  OrderedMap<std::string, double> rates;
  while (std::optional<std::string> line = Stdio::read_line()) {
    if (!take_rate_line(*line, rates)) break;
  }
  Stdio::puts("base: " + base);
  Stdio::puts("rates: " + rates.to_s());
}

}  // namespace Dalvenne
