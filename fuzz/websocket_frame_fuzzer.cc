// Arbitrary bytes as what a client sends on a WebSocket connection, through the
// server's receive loop. The first byte chooses: its low bit whether the bytes
// are sent as they are or read as frames that the harness masks (each frame's
// header as given but with the mask bit set, its key, then its payload in clear,
// which the harness masks with the key, so that the fuzzer controls what the
// server unmasks); the next bit a small message limit; the rest how small the
// reads are. Handlers echo text, and a binary message starting with NUL makes
// the server close. The loop runs twice, in one piece and in small pieces: what
// it reports and sends must be the same, and the frames it sends well-formed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/piece_io.h"
#include "platform/io/io.h"
#include "platform/websocket/websocket.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "websocket_frame_fuzzer: %s\n", what);
  std::abort();
}

// The input read as frame headers and clear payloads, masked as a client would.
std::string masked_frames(std::string_view input) {
  std::string out;
  std::size_t at = 0;
  auto next = [&]() -> uint8_t {
    return at < input.size() ? static_cast<uint8_t>(input[at++]) : 0;
  };
  while (at < input.size()) {
    out.push_back(static_cast<char>(next()));
    uint8_t second = next() | 0x80;
    out.push_back(static_cast<char>(second));
    uint64_t length = second & 0x7F;
    if (length >= 126) {
      const int extended = length == 126 ? 2 : 8;
      length = 0;
      for (int i = 0; i < extended; ++i) {
        uint8_t byte = next();
        out.push_back(static_cast<char>(byte));
        length = length << 8 | byte;
      }
    }
    uint8_t key[4];
    for (uint8_t& k : key) {
      k = next();
      out.push_back(static_cast<char>(k));
    }
    std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(length, input.size() - at));
    for (std::size_t i = 0; i < take; ++i)
      out.push_back(static_cast<char>(input[at + i] ^ key[i % 4]));
    at += take;
  }
  return out;
}

// Checks that `bytes` are whole, unmasked server frames with at most one close,
// which comes last; describes them.
std::string check_sent(std::string_view bytes) {
  std::string story;
  bool closed = false;
  while (!bytes.empty()) {
    if (closed) fail("a frame after the close frame");
    if (bytes.size() < 2) fail("a frame cut short");
    const auto first = static_cast<uint8_t>(bytes[0]);
    const auto second = static_cast<uint8_t>(bytes[1]);
    if ((first & 0xF0) != 0x80) fail("a server frame not final or with reserved bits");
    if ((second & 0x80) != 0) fail("a masked server frame");
    uint64_t length = second & 0x7F;
    std::size_t header = 2;
    if (length >= 126) {
      header += length == 126 ? 2 : 8;
      if (bytes.size() < header) fail("a frame header cut short");
      length = 0;
      for (std::size_t i = 2; i < header; ++i)
        length = length << 8 | static_cast<uint8_t>(bytes[i]);
      if (length < 126 || (header == 10 && length <= 0xFFFF))
        fail("a length not in its shortest form");
    }
    if (bytes.size() - header < length) fail("a payload cut short");
    const uint8_t opcode = first & 0x0F;
    if ((opcode & 0x8) != 0 && length > 125) fail("a control frame over 125 bytes");
    if (opcode == 0x8) closed = true;
    story += "sent " + std::to_string(opcode) + " [" +
             std::string(bytes.substr(header, static_cast<std::size_t>(length))) + "]\n";
    bytes.remove_prefix(header + static_cast<std::size_t>(length));
  }
  return story;
}

std::string run(std::string_view input, std::size_t piece, std::size_t max_message_size) {
  PieceIO io(input, piece);
  HTTP::WebSocket socket(io, max_message_size);
  std::string story;
  bool closed = false;
  auto event = [&](std::string text) {
    if (closed) fail("an event after on_close");
    story += text + "\n";
  };
  socket.on_message([&](std::string_view text) {
    if (text.size() > max_message_size) fail("a message over the limit");
    event("text [" + std::string(text) + "]");
    socket.send(text);
  });
  socket.on_binary([&](std::string_view bytes) {
    if (bytes.size() > max_message_size) fail("a message over the limit");
    event("binary [" + std::string(bytes) + "]");
    if (!bytes.empty() && bytes[0] == '\0') socket.close(3000, bytes.substr(1));
  });
  socket.on_ping([&](std::string_view payload) { event("ping [" + std::string(payload) + "]"); });
  socket.on_pong([&](std::string_view payload) { event("pong [" + std::string(payload) + "]"); });
  socket.on_close([&](uint16_t code, std::string_view reason) {
    event("close " + std::to_string(code) + " [" + std::string(reason) + "]");
    closed = true;
  });
  socket.run();
  if (!closed) fail("run() returned without on_close");
  return story + check_sent(io.written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string input = (choice & 1) ? std::string(rest) : masked_frames(rest);
  const std::size_t max = (choice & 2) ? 64 : HTTP::WebSocket::DEFAULT_MAX_MESSAGE_SIZE;
  const std::size_t piece = (choice >> 2) % 16 + 1;
  std::string whole = run(input, input.size() + 1, max);
  std::string pieces = run(input, piece, max);
  if (whole != pieces) {
    std::fprintf(stderr, "in one piece:\n%s\nin pieces of %zu:\n%s\n", whole.c_str(), piece,
                 pieces.c_str());
    fail("the story depends on where the input splits");
  }
  return 0;
}
