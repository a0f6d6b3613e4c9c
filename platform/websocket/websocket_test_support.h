// For tests of WebSocket servers: frames as a client sends them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace HTTP::testing {

// A frame as a client sends it: masked with a fixed key unless asked otherwise,
// the length in the shortest form that holds it.
inline std::string client_frame(std::uint8_t opcode, std::string_view payload, bool fin = true,
                                bool masked = true, std::uint8_t extra_bits = 0) {
  std::string frame;
  frame.push_back(static_cast<char>((fin ? 0x80 : 0) | extra_bits | opcode));
  const std::uint8_t mask_bit = masked ? 0x80 : 0;
  const std::uint64_t size = payload.size();
  if (size <= 125) {
    frame.push_back(static_cast<char>(mask_bit | size));
  } else if (size <= 0xFFFF) {
    frame.push_back(static_cast<char>(mask_bit | 126));
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size));
  } else {
    frame.push_back(static_cast<char>(mask_bit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  }
  const char key[4] = {'\x37', '\xfa', '\x21', '\x3d'};
  if (masked) frame.append(key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
  }
  return frame;
}

}  // namespace HTTP::testing
