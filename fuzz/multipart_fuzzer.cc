// Arbitrary bytes as a multipart/form-data body, every part read to its end.
// The first byte chooses: its low bit whether the boundary is fixed or taken
// from the bytes that follow (a length byte, then that many bytes, put into the
// Content-Type unquoted), the rest how small the body's reads are. The body is
// read twice, in one piece and in small pieces read a byte at a time; the parts
// and the failure must be the same, or the fuzzer aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/piece_io.h"
#include "platform/exception.h"
#include "platform/io/io.h"
#include "platform/multipart/multipart.h"

namespace {

constexpr std::string_view FIXED_CONTENT_TYPE =
    "multipart/form-data; boundary=----FuzzBoundary7MA4YWxk";

std::string read_by_bytes(IO& content) {
  std::string all;
  char c;
  while (content.read(std::span<char>(&c, 1)) == 1) all.push_back(c);
  return all;
}

std::string describe(const std::optional<Time>& time) {
  return time ? std::to_string(time->to_unix()) + "/" + std::to_string(time->offset()) : "-";
}

// The parts and the failure, as text to compare.
std::string parse(std::string_view content_type, std::string_view input, std::size_t piece) {
  PieceIO body(input, piece);
  std::string story;
  try {
    HTTP::FormData::parse(content_type, &body, [&](HTTP::FormData::Part& part) {
      story += "part [" + part.name() + "] [" + part.filename().value_or("-") + "] " +
               describe(part.creation_time()) + " " + describe(part.modification_time()) + " " +
               describe(part.read_time()) + " " +
               (part.size() ? std::to_string(*part.size()) : "-");
      for (const auto& entry : part.headers()) {
        story += " [" + entry.name + ": " + entry.value + "]";
      }
      std::string content = piece == 1 ? read_by_bytes(part.body()) : part.body().read_all();
      // A stream at its end stays there.
      char c;
      if (part.body().read(std::span<char>(&c, 1)) != 0) {
        std::fprintf(stderr, "multipart_fuzzer: a part read on after its end\n");
        std::abort();
      }
      story += " content [" + content + "]\n";
    });
  } catch (const Exception& error) {
    story += std::string(error.class_name()) + ": " + error.what() + "\n";
  }
  if (!body.written.empty()) {
    std::fprintf(stderr, "multipart_fuzzer: a reader wrote to the body\n");
    std::abort();
  }
  return story;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string content_type(FIXED_CONTENT_TYPE);
  if (data[0] & 1) {
    if (input.empty()) return 0;
    std::size_t length =
        std::min<std::size_t>(static_cast<std::uint8_t>(input[0]) % 80, input.size() - 1);
    content_type = "multipart/form-data; boundary=" + std::string(input.substr(1, length));
    input.remove_prefix(1 + length);
  }
  std::size_t piece = (data[0] >> 1) % 8 + 1;
  std::string whole = parse(content_type, input, input.size() + 1);
  std::string pieces = parse(content_type, input, piece);
  if (whole != pieces) {
    std::fprintf(stderr, "in one piece:\n%s\nin pieces of %zu:\n%s\n", whole.c_str(), piece,
                 pieces.c_str());
    std::fprintf(stderr, "multipart_fuzzer: the parts depend on where the body's reads split\n");
    std::abort();
  }
  return 0;
}
