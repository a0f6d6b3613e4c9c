/*
 * Sends test inputs through a Python script and hands back its answers, using two temporary files
 * as the script's standard input and output. Hex encoding keeps a line feed or NUL inside an input
 * from breaking the format of one line per input.
 */
#include "platform/runtime/cross_check.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/exception.h"
#include "platform/io/file_descriptor.h"

namespace Testing {

bool python3_available() {
  return std::system("python3 -c 'import urllib.parse' >/dev/null 2>&1") == 0;
}

std::vector<std::string> run_python_filter(std::string_view script,
                                           const std::vector<std::string>& inputs) {
  char in_path[] = "/tmp/.python_filter_in.XXXXXX";
  char out_path[] = "/tmp/.python_filter_out.XXXXXX";
  // Only the names are used; the descriptors close with the call.
  const FileDescriptor in_fd(::mkstemp(in_path));
  const FileDescriptor out_fd(::mkstemp(out_path));
  if (in_fd.closed() || out_fd.closed()) throw Exception("mkstemp failed");
  {
    // The block closes the stream, so that the whole input is written out before the script
    // starts.
    std::ofstream in(in_path);
    for (const std::string& input : inputs) in << to_hex(input) << '\n';
  }
  const std::string command = "python3 " + std::string(script) + " < " + in_path + " > " + out_path;
  const int status = std::system(command.c_str());
  std::vector<std::string> lines;
  {
    std::ifstream out(out_path);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
  }
  // Removed before the checks below, so that neither throw leaves the files behind.
  std::remove(in_path);
  std::remove(out_path);
  if (status != 0) throw Exception("failed: " + command);
  if (lines.size() < inputs.size()) throw Exception("too few answers from " + std::string(script));
  return lines;
}

std::string to_hex(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  // As unsigned char, bytes from 0x80 up still give an index from 0 to 15: 0xe9 becomes "e9".
  for (unsigned char c : text) {
    out.push_back(HEX[c >> 4]);
    out.push_back(HEX[c & 15]);
  }
  return out;
}

std::string random_bytes(std::mt19937& random, std::size_t max_size) {
  std::uniform_int_distribution<std::size_t> size(0, max_size);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text(size(random), '\0');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

std::string from_hex_field(std::string_view field) {
  std::string out;
  // Starts after the "x": for "x6162", i is 1, then 3, and the loop stops at 5. A lone "x" gives
  // the empty text.
  for (std::size_t i = 1; i + 1 < field.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(field.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

}  // namespace Testing
