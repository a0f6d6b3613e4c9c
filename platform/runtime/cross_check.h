// For tests that check a parser against a second implementation written in Python,
// on random inputs. Each input goes to the script as one line of lower-case hex digits; the script
// answers each with one line of blank-separated fields, in which a text is written
// "x" followed by its bytes in hex (so any byte survives the trip).
//
//   if (!Testing::python3_available()) GTEST_SKIP();
//   std::vector<std::string> lines = Testing::run_python_filter(SCRIPT, inputs);
//   Testing::from_hex_field("x6162");   // "ab"
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace Testing {

// Whether python3 with its standard library can be run.
[[nodiscard]] bool python3_available();

// The script's answer lines, one per input, in order. Throws Exception when the
// script fails or answers fewer lines than it was given.
[[nodiscard]] std::vector<std::string> run_python_filter(std::string_view script,
                                                         const std::vector<std::string>& inputs);

[[nodiscard]] std::string to_hex(std::string_view text);

// Up to `max_size` bytes of any value.
[[nodiscard]] std::string random_bytes(std::mt19937& random, std::size_t max_size);
// The text of a field written "x" + hex.
[[nodiscard]] std::string from_hex_field(std::string_view field);

}  // namespace Testing
