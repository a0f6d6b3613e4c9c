#include "platform/websocket/websocket.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <mutex>
#include <span>
#include <utility>

namespace HTTP {
namespace {

// RFC 6455, section 1.3.
constexpr std::string_view ACCEPT_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Opcodes, section 5.2.
constexpr uint8_t CONTINUATION = 0x0;
constexpr uint8_t TEXT = 0x1;
constexpr uint8_t BINARY = 0x2;
constexpr uint8_t CLOSE = 0x8;
constexpr uint8_t PING = 0x9;
constexpr uint8_t PONG = 0xA;

constexpr std::size_t MAX_CONTROL_PAYLOAD = 125;
constexpr std::size_t MAX_CLOSE_REASON = MAX_CONTROL_PAYLOAD - 2;
constexpr std::size_t READ_CHUNK = 16 * 1024;

// The high bit of the four-bit opcode marks control frames: 0x8 to 0xA have it, 0x0 to 0x2 do not.
// Undefined opcodes 0xB to 0xF count as control too, until handle() rejects them.
[[nodiscard]] bool control(uint8_t opcode) { return (opcode & 0x8) != 0; }

[[nodiscard]] bool known(uint8_t opcode) {
  return opcode <= BINARY || (opcode >= CLOSE && opcode <= PONG);
}

// Codes an endpoint may put in a close frame (section 7.4): the defined ones
// that are not reserved for reporting, and the ranges for libraries and
// applications.
[[nodiscard]] bool sendable_close_code(uint16_t code) {
  if (code >= 3000 && code <= 4999) return true;
  // 1004 to 1006 are left out, so the locally reported 1005 and 1006 can neither be passed to
  // close() nor be accepted from a peer.
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011);
}

// True when `text` is well-formed UTF-8: shortest forms only, no surrogates,
// nothing above U+10FFFF.
[[nodiscard]] bool valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80;  // bounds of the second byte
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are no valid leads, since they could only encode values below 0x80 in two
    // bytes. They fall to the last branch, as do stray continuation bytes 0x80 to 0xBF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Must come before the reads below: a sequence cut off at the end of the text would otherwise
    // be read past its last byte.
    if (size - i < length) return false;
    // ED A0 80 would decode to the surrogate U+D800; it fails here because 0xA0 is above the 0x9F
    // bound set for lead 0xED.
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string WebSocket::accept_key(std::string_view client_key) {
  std::string keyed = std::string(client_key) + std::string(ACCEPT_GUID);
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(keyed.data()), keyed.size(), digest.data());
  // Base64 of 20 bytes: 28 characters and EVP_EncodeBlock's closing NUL.
  std::array<unsigned char, 4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1> text{};
  // The returned length leaves out the closing NUL, so the string gets exactly 28 characters.
  int length = EVP_EncodeBlock(text.data(), digest.data(), SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length));
}

WebSocket::WebSocket(IO& io, std::size_t max_message_size)
    : io_(io), max_message_size_(max_message_size) {}

void WebSocket::on_message(std::function<void(std::string_view)> handler) {
  on_message_ = std::move(handler);
}
void WebSocket::on_binary(std::function<void(std::string_view)> handler) {
  on_binary_ = std::move(handler);
}
void WebSocket::on_ping(std::function<void(std::string_view)> handler) {
  on_ping_ = std::move(handler);
}
void WebSocket::on_pong(std::function<void(std::string_view)> handler) {
  on_pong_ = std::move(handler);
}
void WebSocket::on_close(std::function<void(uint16_t, std::string_view)> handler) {
  on_close_ = std::move(handler);
}

void WebSocket::send(std::string_view text) { send_frame(TEXT, text); }
void WebSocket::send_binary(std::string_view bytes) { send_frame(BINARY, bytes); }
void WebSocket::ping(std::string_view payload) {
  send_frame(PING, payload.substr(0, MAX_CONTROL_PAYLOAD));
}
void WebSocket::pong(std::string_view payload) {
  send_frame(PONG, payload.substr(0, MAX_CONTROL_PAYLOAD));
}

void WebSocket::send_frame(uint8_t opcode, std::string_view payload) {
  if (!write_frame(opcode, payload)) throw Error("WebSocket closed");
}

void WebSocket::close(uint16_t code, std::string_view reason) {
  if (!sendable_close_code(code)) {
    throw ArgumentError("Invalid WebSocket close code: " + std::to_string(code));
  }
  send_close(code, reason.substr(0, MAX_CLOSE_REASON));
}

void WebSocket::send_close(uint16_t code, std::string_view reason) {
  std::string payload;
  payload.push_back(static_cast<char>(code >> 8));
  payload.push_back(static_cast<char>(code & 0xFF));
  payload.append(reason);
  (void)write_frame(CLOSE, payload);
}

void WebSocket::end_sending() {
  sending_ended_ = true;
  // The mutex is handed on in turn: once this task has it, those before it are done.
  std::lock_guard<Fiber::Mutex> turn(send_mutex_);
}

bool WebSocket::write_frame(uint8_t opcode, std::string_view payload) {
  // Tasks that send on one connection take turns: the stream has room for one
  // waiting writer, and frames must not interleave.
  std::lock_guard<Fiber::Mutex> turn(send_mutex_);
  if (close_sent_ || sending_ended_) return false;
  // Set before the frame goes out, so that a task that waits for its turn
  // meanwhile does not send after it.
  if (opcode == CLOSE) close_sent_ = true;
  // Server frames are never masked (section 5.1); each goes out whole, FIN set.
  std::string frame;
  frame.reserve(payload.size() + 10);
  frame.push_back(static_cast<char>(0x80 | opcode));
  const uint64_t size = payload.size();
  if (size <= 125) {
    frame.push_back(static_cast<char>(size));
  } else if (size <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size & 0xFF));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    }
  }
  frame.append(payload);
  io_.write(frame);
  io_.flush();
  return true;
}

bool WebSocket::fill(std::size_t wanted) {
  while (in_.size() - in_at_ < wanted) {
    // Used bytes are dropped before more are read, so the buffer does not grow with the life of
    // the connection. This moves the unread bytes, so positions must be taken relative to in_at_
    // after each call.
    if (in_at_ > 0) {
      in_.erase(0, in_at_);
      in_at_ = 0;
    }
    std::size_t have = in_.size();
    in_.resize(have + READ_CHUNK);
    std::size_t n = io_.read(std::span<char>(in_.data() + have, READ_CHUNK));
    // Cuts the buffer back to what really arrived; a read of 0 bytes means the end of the stream.
    in_.resize(have + n);
    if (n == 0) return false;
  }
  return true;
}

bool WebSocket::read_frame(Frame& frame) {
  if (!fill(2)) {
    if (in_.size() == in_at_) return false;  // the stream ended between frames
    throw Failure{ABNORMAL_CLOSURE, ""};
  }
  const auto byte = [this](std::size_t i) { return static_cast<uint8_t>(in_[in_at_ + i]); };
  const uint8_t first = byte(0);
  const uint8_t second = byte(1);
  frame.fin = (first & 0x80) != 0;
  frame.opcode = first & 0x0F;
  // Reserved bits belong to extensions, and none was agreed on.
  if ((first & 0x70) != 0) throw Failure{PROTOCOL_ERROR, "Reserved bits set"};
  // Refused on the header: a peer must not make us read a payload we refuse.
  if (!known(frame.opcode)) throw Failure{PROTOCOL_ERROR, "Unknown opcode"};
  if (frame.opcode == CONTINUATION && message_opcode_ == 0) {
    throw Failure{PROTOCOL_ERROR, "Unexpected continuation frame"};
  }
  if ((frame.opcode == TEXT || frame.opcode == BINARY) && message_opcode_ != 0) {
    throw Failure{PROTOCOL_ERROR, "Expected a continuation frame"};
  }
  if ((second & 0x80) == 0) throw Failure{PROTOCOL_ERROR, "Unmasked client frame"};

  uint64_t length = second & 0x7F;
  std::size_t header = 2;
  if (length == 126 || length == 127) {
    std::size_t extended = length == 126 ? 2 : 8;
    if (!fill(header + extended)) throw Failure{ABNORMAL_CLOSURE, ""};
    length = 0;
    for (std::size_t i = 0; i < extended; ++i) length = length << 8 | byte(header + i);
    header += extended;
    if (length >> 63 != 0) throw Failure{PROTOCOL_ERROR, "Frame length too large"};
  }
  if (control(frame.opcode) && (length > MAX_CONTROL_PAYLOAD || !frame.fin)) {
    throw Failure{PROTOCOL_ERROR, "Invalid control frame"};
  }
  // Checked before the payload is read: a peer must not make us buffer more
  // than the limit allows.
  const std::size_t already = frame.opcode == CONTINUATION ? message_.size() : 0;
  if (!control(frame.opcode) && length > max_message_size_ - already) {
    throw Failure{MESSAGE_TOO_BIG, "Message too big"};
  }

  if (!fill(header + 4)) throw Failure{ABNORMAL_CLOSURE, ""};
  std::array<uint8_t, 4> mask{byte(header), byte(header + 1), byte(header + 2), byte(header + 3)};
  in_at_ += header + 4;

  frame.payload.clear();
  const std::size_t size = static_cast<std::size_t>(length);
  while (frame.payload.size() < size) {
    if (in_at_ == in_.size() && !fill(1)) throw Failure{ABNORMAL_CLOSURE, ""};
    std::size_t take = std::min(size - frame.payload.size(), in_.size() - in_at_);
    frame.payload.append(in_, in_at_, take);
    in_at_ += take;
  }
  for (std::size_t i = 0; i < size; ++i) frame.payload[i] ^= static_cast<char>(mask[i % 4]);
  return true;
}

void WebSocket::run() {
  Frame frame;
  try {
    while (true) {
      if (!read_frame(frame)) {
        finish(ABNORMAL_CLOSURE, "");
        return;
      }
      if (!handle(frame)) return;
      // A large frame's buffer is not kept for the small ones that follow.
      // (Assigning an empty string would keep it: the buffer is reused.)
      if (frame.payload.capacity() > READ_CHUNK) {
        frame.payload.clear();
        frame.payload.shrink_to_fit();
      }
    }
  } catch (const Failure& failure) {
    if (failure.code != ABNORMAL_CLOSURE && !close_sent_) send_close(failure.code, failure.reason);
    finish(failure.code, failure.reason);
  }
}

bool WebSocket::handle(Frame& frame) {
  switch (frame.opcode) {
    case TEXT:
    case BINARY:
      message_opcode_ = frame.opcode;
      message_ = std::move(frame.payload);
      frame.payload = std::string();
      if (frame.fin) deliver_message();
      return true;
    case CONTINUATION:
      message_.append(frame.payload);
      if (frame.fin) deliver_message();
      return true;
    case PING:
      if (on_ping_) on_ping_(frame.payload);
      // A pong cannot follow our close frame; the peer will not wait for one then.
      (void)write_frame(PONG, frame.payload);
      return true;
    case PONG:
      if (on_pong_) on_pong_(frame.payload);
      return true;
    case CLOSE:
      return handle_close(frame);
    default:
      assert(false && "read_frame() lets known opcodes through only");
      return false;
  }
}

bool WebSocket::handle_close(const Frame& frame) {
  std::string_view payload = frame.payload;
  uint16_t code = NO_STATUS_RECEIVED;
  std::string_view reason;
  if (payload.size() == 1) throw Failure{PROTOCOL_ERROR, "Invalid close frame"};
  if (payload.size() >= 2) {
    code = static_cast<uint16_t>(static_cast<uint8_t>(payload[0]) << 8 |
                                 static_cast<uint8_t>(payload[1]));
    reason = payload.substr(2);
    if (!sendable_close_code(code)) throw Failure{PROTOCOL_ERROR, "Invalid close code"};
    if (!valid_utf8(reason)) throw Failure{INVALID_FRAME_PAYLOAD_DATA, "Invalid close reason"};
  }
  // Section 5.5.1: answer with a close frame, echoing the code it gave.
  if (code == NO_STATUS_RECEIVED) {
    (void)write_frame(CLOSE, "");
  } else {
    send_close(code, reason);
  }
  finish(code, reason);
  return false;
}

void WebSocket::deliver_message() {
  // The message state is cleared before checks and handlers run, so the object is ready for a new
  // message whatever they do.
  const uint8_t opcode = std::exchange(message_opcode_, 0);
  std::string message = std::move(message_);
  message_ = std::string();
  if (opcode == TEXT) {
    // Checked on the joined message, not per fragment, because a character may be split: C3 ending
    // one fragment and A9 starting the next make one valid character.
    if (!valid_utf8(message)) throw Failure{INVALID_FRAME_PAYLOAD_DATA, "Invalid UTF-8 text"};
    if (on_message_ && !close_sent_) on_message_(message);
    return;
  }
  if (on_binary_ && !close_sent_) on_binary_(message);
}

void WebSocket::finish(uint16_t code, std::string_view reason) {
  if (on_close_) on_close_(code, reason);
}

}  // namespace HTTP
