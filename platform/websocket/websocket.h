// The server side of a WebSocket connection (RFC 6455) over a stream whose
// opening handshake is done: the HTTP layer has answered 101 with
// "Sec-WebSocket-Accept" = accept_key() of the client's "Sec-WebSocket-Key".
//
//   HTTP::WebSocket socket(connection);
//   socket.on_message([&](std::string_view text) { socket.send(text); });  // echo
//   socket.on_close([](uint16_t code, std::string_view reason) { ... });
//   socket.run();                     // until the close handshake or the stream ends
//
// Received: masked client frames, text and binary messages, fragmented messages
// put back together (control frames may come between the fragments), ping
// (answered with a pong carrying the same data), pong and close. Sent: unmasked
// frames, each message in one frame. A client frame that breaks the protocol
// (unmasked, reserved bits or opcodes, bad control frame, stray continuation)
// ends the connection with close code 1002, a text message that is not UTF-8
// with 1007, a message above the size limit with 1009; the code goes to
// on_close too. A reserved opcode, and a data frame while a fragmented message
// is open, are refused on their header, before any of their payload is read.
// No extension is supported (the handshake must offer none), so compressed
// frames count as breaking the protocol.
//
// The object does not own the stream, and never closes it: after run() returns,
// the caller closes the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/fiber/fiber.h"
#include "platform/io/io.h"

namespace HTTP {

class WebSocket {
 public:
  // A message sent after close().
  class Error : public Exception {
   public:
    using Exception::Exception;
    std::string_view class_name() const noexcept override { return "HTTP::WebSocket::Error"; }
  };

  // Close codes of RFC 6455, section 7.4.1.
  static constexpr uint16_t NORMAL_CLOSURE = 1000;
  static constexpr uint16_t GOING_AWAY = 1001;
  static constexpr uint16_t PROTOCOL_ERROR = 1002;
  static constexpr uint16_t UNSUPPORTED_DATA = 1003;
  static constexpr uint16_t NO_STATUS_RECEIVED = 1005;  // a close frame without a code
  static constexpr uint16_t ABNORMAL_CLOSURE = 1006;    // the stream ended without one
  static constexpr uint16_t INVALID_FRAME_PAYLOAD_DATA = 1007;
  static constexpr uint16_t POLICY_VIOLATION = 1008;
  static constexpr uint16_t MESSAGE_TOO_BIG = 1009;
  static constexpr uint16_t INTERNAL_SERVER_ERROR = 1011;

  static constexpr std::size_t DEFAULT_MAX_MESSAGE_SIZE = 16 * 1024 * 1024;

  // The "Sec-WebSocket-Accept" value for a client's "Sec-WebSocket-Key": the
  // Base64 form of the SHA-1 digest of the key followed by RFC 6455's GUID
  // "258EAFA5-E914-47DA-95CA-C5AB0DC85B11". The key is used as given.
  [[nodiscard]] static std::string accept_key(std::string_view client_key);

  // A connection over `io`, which must outlive it. A message (all its fragments)
  // of more than `max_message_size` bytes closes the connection with 1009.
  explicit WebSocket(IO& io, std::size_t max_message_size = DEFAULT_MAX_MESSAGE_SIZE);
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // The handlers that run() calls; each replaces the one set before. A handler
  // may send, and may call close(). Views live until the handler returns.
  // A whole text message (valid UTF-8).
  void on_message(std::function<void(std::string_view text)> handler);
  // A whole binary message.
  void on_binary(std::function<void(std::string_view bytes)> handler);
  // A ping, before its pong goes out.
  void on_ping(std::function<void(std::string_view payload)> handler);
  void on_pong(std::function<void(std::string_view payload)> handler);
  // Once, when the connection ends: the peer's close code and reason
  // (NO_STATUS_RECEIVED when its close frame had none), the code this side closed
  // with after a faulty frame, or ABNORMAL_CLOSURE when the stream ended first.
  void on_close(std::function<void(uint16_t code, std::string_view reason)> handler);

  // Send one text / binary message, a ping or an unsolicited pong, and flush.
  // A ping's or pong's payload is cut at 125 bytes, the most a control frame
  // holds. Throw HTTP::WebSocket::Error "WebSocket closed" after close(); failures
  // of the stream propagate. Several tasks may send on one socket: each frame
  // goes out whole, in the order in which the tasks came to send. Suspends the
  // calling task while another one sends, and while the stream is not ready.
  void send(std::string_view text);
  void send_binary(std::string_view bytes);
  void ping(std::string_view payload = "");
  void pong(std::string_view payload = "");
  // Sends a close frame with `code` and `reason` (cut at 123 bytes) and flushes;
  // runs at most once, later calls do nothing. run() then goes on until the
  // peer's close frame or the end of the stream, and drops the messages that
  // still arrive (pings are no longer answered either). Throws ArgumentError when `code`
  // is not one an endpoint may send (1000 to 1003, 1007 to 1011, 3000 to 4999).
  void close(uint16_t code = NORMAL_CLOSURE, std::string_view reason = "");
  // True once a close frame was sent, or has begun to go out from another task.
  [[nodiscard]] bool closed() const noexcept { return close_sent_; }

  // The receive loop: reads frames and calls the handlers until the peer's close
  // frame (answered with the same code unless this side closed first), a faulty
  // frame, or the end of the stream; on_close runs last. Suspends the calling
  // task while it waits for frames. Failures of the stream and of the handlers
  // propagate and end the loop without on_close.
  void run();

 private:
  friend class WebSocketHandler;

  struct Frame {
    bool fin;
    uint8_t opcode;
    std::string payload;
  };
  // Raised inside run() for a frame that breaks the protocol; run() closes with
  // its code. Never leaves the object.
  struct Failure {
    uint16_t code;
    std::string_view reason;
  };

  // The next frame, unmasked; false when the stream ended between frames.
  bool read_frame(Frame& frame);
  // Reads until `wanted` unread bytes are buffered; false when the stream ends first.
  bool fill(std::size_t wanted);
  // Handles one frame; false when it ends the loop.
  bool handle(Frame& frame);
  bool handle_close(const Frame& frame);
  void deliver_message();
  // Sends a frame, or throws Error when a close frame has gone out.
  void send_frame(uint8_t opcode, std::string_view payload);
  // Sends a frame; false, sending nothing, when a close frame has gone out.
  [[nodiscard]] bool write_frame(uint8_t opcode, std::string_view payload);
  // Sends a close frame unless one has gone out.
  void send_close(uint16_t code, std::string_view reason);
  // For the handler, before the connection closes: sends that begin from now on
  // throw Error, and this suspends the calling task until the task sending now
  // and those waiting for their turn are done with the stream.
  void end_sending();
  void finish(uint16_t code, std::string_view reason);

  IO& io_;
  std::size_t max_message_size_;
  std::function<void(std::string_view)> on_message_;
  std::function<void(std::string_view)> on_binary_;
  std::function<void(std::string_view)> on_ping_;
  std::function<void(std::string_view)> on_pong_;
  std::function<void(uint16_t, std::string_view)> on_close_;
  // The opcode and the data of a fragmented message still open; opcode 0 when none.
  uint8_t message_opcode_ = 0;
  std::string message_;
  // Bytes read from the stream; those before in_at_ are used up.
  std::string in_;
  std::size_t in_at_ = 0;
  Fiber::Mutex send_mutex_;  // held while a frame goes out
  bool close_sent_ = false;  // set when a close frame starts to go out
  bool sending_ended_ = false;
};

}  // namespace HTTP
