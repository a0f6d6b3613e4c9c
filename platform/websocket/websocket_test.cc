/*
 * Drives HTTP::WebSocket with client frames built in memory and checks what its handlers report
 * and what bytes it writes back. A test puts the input into an IO stream, sets handlers, calls
 * run() until a close or the end of the stream, and then decodes the written bytes with
 * server_frames(). The streams differ in how they deliver input: a byte at a time, in bounded
 * pieces, made up on the fly, or over a real socket. The replaced operator new and delete count
 * for the whole program, so the heap test compares two readings and not absolute values.
 */
#include "platform/websocket/websocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/websocket/websocket_test_support.h"

// Heap bytes in use, counted by the global operator new and delete below, so that a
// test can see what the socket keeps between messages.
std::atomic<std::size_t> live_heap_bytes{0};

// A request for zero bytes becomes one byte, since malloc(0) may return null and would then look
// like a failed allocation. The counter takes the usable size of the block, which can exceed
// `size`, because operator delete can ask for that same figure later without a stored size.
void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  live_heap_bytes += malloc_usable_size(block);
  return block;
}
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  // The size has to be read before free(); afterwards the block may no longer be inspected.
  live_heap_bytes -= malloc_usable_size(block);
  std::free(block);
}
// The compiler may call this sized form instead of the plain one. Forwarding keeps both on the
// same counter, and the given size is ignored because the usable size was what was added.
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

using HTTP::testing::client_frame;
using ::testing::ElementsAre;
using ::testing::ThrowsMessage;

// Opcodes as they stand in the low four bits of a frame's first byte. Those from 0x8 up are
// control frames, which may arrive between the fragments of a message.
constexpr uint8_t CONTINUATION = 0x0, TEXT = 0x1, BINARY = 0x2, CLOSE = 0x8, PING = 0x9, PONG = 0xA;

std::string close_payload(uint16_t code, std::string_view reason = "") {
  // The code goes in network byte order, high byte first: 1000 is 0x03E8 and gives the bytes 03
  // E8.
  std::string payload{static_cast<char>(code >> 8), static_cast<char>(code)};
  return payload.append(reason);
}

// The server's frames written as text: "opcode:payload", a close as
// "close:code:reason". Fails when a frame is masked, unfinished or cut short.
std::vector<std::string> server_frames(std::string_view bytes) {
  std::vector<std::string> frames;
  while (!bytes.empty()) {
    EXPECT_GE(bytes.size(), 2u);
    // EXPECT_GE records a failure but does not stop, so the loop must leave here before bytes[1]
    // is read.
    if (bytes.size() < 2) break;
    const uint8_t first = static_cast<uint8_t>(bytes[0]), second = static_cast<uint8_t>(bytes[1]);
    // One comparison covers four bits: the final-fragment bit must be set and the three reserved
    // bits clear. A text frame starts with 0x81, and 0x81 & 0xF0 is 0x80.
    EXPECT_EQ(first & 0xF0, 0x80) << "server frames are whole";
    EXPECT_EQ(second & 0x80, 0) << "server frames are unmasked";
    uint64_t length = second & 0x7F;
    std::size_t at = 2;
    // Values up to 125 are the length itself; 126 announces two more length bytes and 127 eight,
    // high byte first. For 81 7E 00 7E the loop computes 0x007E, so the payload is 126 bytes long
    // and starts at offset 4.
    if (length >= 126) {
      const std::size_t extended = length == 126 ? 2 : 8;
      length = 0;
      for (std::size_t i = 0; i < extended; ++i)
        length = length << 8 | static_cast<uint8_t>(bytes[at + i]);
      at += extended;
    }
    EXPECT_LE(at + length, bytes.size());
    std::string_view payload = bytes.substr(at, length);
    // remove_prefix() must not go past the end, so the step is capped. After a frame whose payload
    // is cut short, the view becomes empty and the loop ends with the failure already recorded.
    bytes.remove_prefix(std::min<std::size_t>(bytes.size(), at + length));
    switch (first & 0x0F) {
      case TEXT:
        frames.push_back("text:" + std::string(payload));
        break;
      case BINARY:
        frames.push_back("binary:" + std::string(payload));
        break;
      case PING:
        frames.push_back("ping:" + std::string(payload));
        break;
      case PONG:
        frames.push_back("pong:" + std::string(payload));
        break;
      case CLOSE:
        // A close without a payload is written without a colon, which keeps it apart from a close
        // that carries a code and an empty reason, such as "close:4000:".
        if (payload.empty()) {
          frames.push_back("close");
        } else {
          // The casts matter where char is signed: the E8 of 1000 would turn negative and the OR
          // would overwrite the high byte. With them, 3 << 8 | 232 gives 1000.
          const int code = static_cast<uint8_t>(payload[0]) << 8 | static_cast<uint8_t>(payload[1]);
          frames.push_back("close:" + std::to_string(code) + ":" + std::string(payload.substr(2)));
        }
        break;
      default:
        frames.push_back("opcode " + std::to_string(first & 0x0F));
    }
  }
  return frames;
}

// Hands out one byte per read, to show that frames may arrive in any pieces.
class TrickleIO final : public IO {
 public:
  explicit TrickleIO(std::string input) : input_(std::move(input)) {}
  std::size_t read(std::span<char> buffer) override {
    // Zero tells the reader that the stream has ended, and the same test keeps at_ from running
    // past the input.
    if (at_ == input_.size() || buffer.empty()) return 0;
    buffer[0] = input_[at_++];
    return 1;
  }
  void write(std::string_view bytes) override { written_.append(bytes); }
  [[nodiscard]] const std::string& written() const { return written_; }

 private:
  std::string input_;
  std::size_t at_ = 0;
  std::string written_;
};

// What run() reported through the handlers, in order, and what it sent.
struct Session {
  std::vector<std::string> events;
  std::vector<std::string> sent;
};

// Runs one whole session over a Stream that can be built from the input and offers written(). The
// handlers hold a reference to session.events, so the session must outlive run(). Decoding the
// output also applies the checks of server_frames() to each reply.
template <typename Stream>
Session run_over(const std::string& input, std::size_t max_message_size) {
  Stream stream(input);
  HTTP::WebSocket socket(stream, max_message_size);
  Session session;
  auto& events = session.events;
  socket.on_message([&](std::string_view text) { events.push_back("text:" + std::string(text)); });
  socket.on_binary([&](std::string_view b) { events.push_back("binary:" + std::string(b)); });
  socket.on_ping([&](std::string_view p) { events.push_back("ping:" + std::string(p)); });
  socket.on_pong([&](std::string_view p) { events.push_back("pong:" + std::string(p)); });
  socket.on_close([&](uint16_t code, std::string_view reason) {
    events.push_back("close:" + std::to_string(code) + ":" + std::string(reason));
  });
  socket.run();
  session.sent = server_frames(stream.written());
  return session;
}

// The key goes in as its base64 text, not decoded. The first pair is the handshake example of RFC
// 6455.
TEST(WebSocket, AcceptKeyOfRfcExample) {
  EXPECT_EQ(HTTP::WebSocket::accept_key("dGhlIHNhbXBsZSBub25jZQ=="),
            "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(HTTP::WebSocket::accept_key("x3JJHMbDL1EzLkh9GBhXDw=="),
            "HSmrc0sMlYUkAGmm5OPpG2HaGWk=");
}

TEST(WebSocket, ReceiveLoop) {
  using V = std::vector<std::string>;
  // The two sizes need different length forms: 200 lies between 126 and 65535 and takes two bytes,
  // 70000 takes eight.
  const std::string big(70000, 'b');
  const std::string mid(200, 'm');
  struct Row {
    std::string label;
    std::string input;
    V events;
    V sent;
    // Last in the struct so that a row may leave it out and get the socket's default limit.
    std::size_t max = HTTP::WebSocket::DEFAULT_MAX_MESSAGE_SIZE;
  };
  // Also appended to most rows that must fail. If run() read on after the error, an extra
  // "close:1000:bye" would show up in the events.
  const std::string bye = client_frame(CLOSE, close_payload(1000, "bye"));
  // Some rows rest on exact sizes. With the limit 10, fragments of 6 and 5 bytes make 11 and are
  // refused though each one fits. "Hello" is an 11-byte masked frame (2 header, 4 key, 5 payload),
  // so its first 8 bytes end after two payload bytes. C0 AF is an overlong "/", and ED A0 80
  // encodes the surrogate U+D800. A close without a code is reported as 1005 but answered with an
  // empty close; a stream that just ends is reported as 1006 and nothing is sent.
  const Row rows[] = {
      {"text then close",
       client_frame(TEXT, "Hello") + bye,
       {"text:Hello", "close:1000:bye"},
       {"close:1000:bye"}},
      {"fragments with a ping between",
       client_frame(TEXT, "Hel", false) + client_frame(PING, "p") +
           client_frame(CONTINUATION, "l", false) + client_frame(CONTINUATION, "o") + bye,
       {"ping:p", "text:Hello", "close:1000:bye"},
       {"pong:p", "close:1000:bye"}},
      {"binary, pong, empty text",
       client_frame(BINARY, std::string("\0\xff", 2)) + client_frame(PONG, "q") +
           client_frame(TEXT, "") + bye,
       {"binary:" + std::string("\0\xff", 2), "pong:q", "text:", "close:1000:bye"},
       {"close:1000:bye"}},
      {"16- and 64-bit lengths",
       client_frame(TEXT, mid) + client_frame(BINARY, big) + bye,
       {"text:" + mid, "binary:" + big, "close:1000:bye"},
       {"close:1000:bye"}},
      {"utf-8 split across fragments",
       client_frame(TEXT, "\xc3", false) + client_frame(CONTINUATION, "\xa9") + bye,
       {"text:\xc3\xa9", "close:1000:bye"},
       {"close:1000:bye"}},
      {"close without code",
       client_frame(CLOSE, "") + client_frame(TEXT, "after"),
       {"close:1005:"},
       {"close"}},
      {"application close code",
       client_frame(CLOSE, close_payload(4000)),
       {"close:4000:"},
       {"close:4000:"}},
      {"unmasked frame",
       client_frame(TEXT, "Hi", true, /*masked=*/false) + bye,
       {"close:1002:Unmasked client frame"},
       {"close:1002:Unmasked client frame"}},
      {"reserved bit",
       client_frame(TEXT, "Hi", true, true, 0x40) + bye,
       {"close:1002:Reserved bits set"},
       {"close:1002:Reserved bits set"}},
      {"unknown opcode",
       client_frame(0x3, "") + bye,
       {"close:1002:Unknown opcode"},
       {"close:1002:Unknown opcode"}},
      {"stray continuation",
       client_frame(CONTINUATION, "x") + bye,
       {"close:1002:Unexpected continuation frame"},
       {"close:1002:Unexpected continuation frame"}},
      {"text inside a fragmented message",
       client_frame(TEXT, "a", false) + client_frame(TEXT, "b") + bye,
       {"close:1002:Expected a continuation frame"},
       {"close:1002:Expected a continuation frame"}},
      {"ping too long",
       client_frame(PING, std::string(126, 'p')) + bye,
       {"close:1002:Invalid control frame"},
       {"close:1002:Invalid control frame"}},
      {"fragmented ping",
       client_frame(PING, "p", false) + bye,
       {"close:1002:Invalid control frame"},
       {"close:1002:Invalid control frame"}},
      {"close of one byte",
       client_frame(CLOSE, "x"),
       {"close:1002:Invalid close frame"},
       {"close:1002:Invalid close frame"}},
      {"reserved close code",
       client_frame(CLOSE, close_payload(1005)),
       {"close:1002:Invalid close code"},
       {"close:1002:Invalid close code"}},
      {"text not utf-8",
       client_frame(TEXT, "\xc0\xaf") + bye,
       {"close:1007:Invalid UTF-8 text"},
       {"close:1007:Invalid UTF-8 text"}},
      {"surrogate in text",
       client_frame(TEXT, "\xed\xa0\x80") + bye,
       {"close:1007:Invalid UTF-8 text"},
       {"close:1007:Invalid UTF-8 text"}},
      {"message at the limit",
       client_frame(TEXT, "0123456789") + bye,
       {"text:0123456789", "close:1000:bye"},
       {"close:1000:bye"},
       10},
      {"frame above the limit",
       client_frame(TEXT, "0123456789A") + bye,
       {"close:1009:Message too big"},
       {"close:1009:Message too big"},
       10},
      {"fragments above the limit",
       client_frame(BINARY, "012345", false) + client_frame(CONTINUATION, "67890") + bye,
       {"close:1009:Message too big"},
       {"close:1009:Message too big"},
       10},
      {"stream ends between frames", client_frame(TEXT, "Hi"), {"text:Hi", "close:1006:"}, {}},
      {"stream ends inside a frame", client_frame(TEXT, "Hello").substr(0, 8), {"close:1006:"}, {}},
      {"empty stream", "", {"close:1006:"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Session whole = run_over<MemoryIO>(row.input, row.max);
    EXPECT_EQ(whole.events, row.events);
    EXPECT_EQ(whole.sent, row.sent);
    // The same input in one-byte reads must give the same result, so no header, mask key or
    // payload may depend on arriving in one piece.
    Session trickled = run_over<TrickleIO>(row.input, row.max);
    EXPECT_EQ(trickled.events, row.events) << "one byte per read";
    EXPECT_EQ(trickled.sent, row.sent) << "one byte per read";
  }
}

TEST(WebSocket, SendsUnmaskedFramesWithShortestLength) {
  struct Row {
    std::size_t size;
    std::string_view header;
  };
  // Sizes on both sides of each change of length form. Headers with zero bytes need an explicit
  // length, because a string_view made from a plain literal stops at the first zero. 65536 is
  // 0x10000, hence 00 01 00 00 at the end of the eight bytes.
  const Row rows[] = {
      {0, std::string_view("\x81\x00", 2)},
      {125, "\x81\x7d"},
      {126, std::string_view("\x81\x7e\x00\x7e", 4)},
      {65535, "\x81\x7e\xff\xff"},
      {65536, std::string_view("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    MemoryIO io;
    HTTP::WebSocket socket(io);
    socket.send(std::string(row.size, 't'));
    // Checks the total first and stops if it is wrong: for 126 characters it is 4 + 126 = 130
    // bytes.
    ASSERT_EQ(io.written().size(), row.header.size() + row.size);
    EXPECT_EQ(io.written().substr(0, row.header.size()), std::string(row.header));
  }
  MemoryIO io;
  HTTP::WebSocket socket(io);
  socket.send_binary("b");
  socket.ping("hi");
  socket.pong(std::string(130, 'x'));  // cut at 125 bytes
  EXPECT_THAT(server_frames(io.written()),
              ElementsAre("binary:b", "ping:hi", "pong:" + std::string(125, 'x')));
}

TEST(WebSocket, CloseRunsOnceThenWaitsForThePeer) {
  // Each payload names its expected fate once close() has been called: the text reaches no
  // handler, the ping gets no pong, and nothing after the peer's close is handled.
  MemoryIO io(client_frame(TEXT, "dropped") + client_frame(PING, "unanswered") +
              client_frame(CLOSE, close_payload(1001, "going")) + client_frame(TEXT, "unread"));
  HTTP::WebSocket socket(io);
  std::vector<std::string> events;
  socket.on_message([&](std::string_view text) { events.push_back(std::string(text)); });
  socket.on_close([&](uint16_t code, std::string_view reason) {
    events.push_back(std::to_string(code) + " " + std::string(reason));
  });
  // 1005 only reports that a close had no code and may not be sent. The call throws before it
  // changes anything, so the socket is still open for the valid close below.
  EXPECT_THAT([&] { socket.close(1005); },
              ThrowsMessage<ArgumentError>("Invalid WebSocket close code: 1005"));
  EXPECT_FALSE(socket.closed());
  socket.close(1000, std::string(200, 'r'));
  socket.close(4001, "again");  // does nothing
  EXPECT_TRUE(socket.closed());
  EXPECT_THAT([&] { socket.send("late"); },
              ThrowsMessage<HTTP::WebSocket::Error>("WebSocket closed"));
  socket.run();
  EXPECT_THAT(events, ElementsAre("1001 going"));  // the peer's code; no message after close
  // A control frame holds at most 125 bytes and the code takes two, so 123 of the 200 characters
  // remain. The single entry also shows that the peer's close gets no second answer.
  EXPECT_THAT(server_frames(io.written()), ElementsAre("close:1000:" + std::string(123, 'r')));
}

TEST(WebSocket, HandlersMayAnswerAndClose) {
  MemoryIO io(client_frame(TEXT, "one") + client_frame(TEXT, "two") +
              client_frame(CLOSE, close_payload(1000)));
  HTTP::WebSocket socket(io);
  // The handler runs inside run(), so both calls re-enter the socket while it is receiving. After
  // close() the message "two" is dropped, otherwise a second echo would be attempted.
  socket.on_message([&](std::string_view text) {
    socket.send("echo " + std::string(text));
    socket.close(1000, "enough");
  });
  socket.run();
  EXPECT_THAT(server_frames(io.written()), ElementsAre("text:echo one", "close:1000:enough"));
}

// Reads from a text in pieces of at most 16 KiB; records how much was read when
// the first write came.
class CountingIO final : public IO {
 public:
  explicit CountingIO(std::string input) : input_(std::move(input)) {}
  std::size_t read(std::span<char> buffer) override {
    // Returns 0 once at_ reaches the end, which is the end of the stream. The cap keeps a reader
    // with a large buffer from taking the whole input at once, which would make the count
    // meaningless.
    std::size_t n = std::min({buffer.size(), input_.size() - at_, std::size_t{16 * 1024}});
    std::memcpy(buffer.data(), input_.data() + at_, n);
    at_ += n;
    return n;
  }
  void write(std::string_view bytes) override {
    // written_ is empty only before the first output, so later writes leave the recorded position
    // alone.
    if (written_.empty()) read_before_write_ = at_;
    written_.append(bytes);
  }
  [[nodiscard]] const std::string& written() const { return written_; }
  [[nodiscard]] std::size_t read_before_write() const { return read_before_write_; }

 private:
  std::string input_;
  std::size_t at_ = 0;
  std::size_t read_before_write_ = 0;
  std::string written_;
};

TEST(WebSocket, RefusesReservedOpcodesAndStrayDataFramesOnTheirHeader) {
  const std::string big(1024 * 1024, 'x');
  // Left unfinished, so that the data frame which follows arrives in the middle of a message.
  const std::string open = client_frame(TEXT, "a", /*fin=*/false);
  struct Row {
    std::string label;
    std::string input;
    std::string close;
  };
  const Row rows[] = {
      {"reserved data opcode", client_frame(0x3, big), "close:1002:Unknown opcode"},
      {"reserved data opcode 7", client_frame(0x7, big), "close:1002:Unknown opcode"},
      {"text inside a fragmented message", open + client_frame(TEXT, big),
       "close:1002:Expected a continuation frame"},
      {"binary inside a fragmented message", open + client_frame(BINARY, big),
       "close:1002:Expected a continuation frame"},
      {"continuation without a message", client_frame(CONTINUATION, big),
       "close:1002:Unexpected continuation frame"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CountingIO io(row.input);
    HTTP::WebSocket socket(io);
    socket.run();
    // This must hold for the next check to mean anything: with nothing written,
    // read_before_write() would stay 0 and pass.
    EXPECT_THAT(server_frames(io.written()), ElementsAre(row.close));
    // The limit leaves room for some read-ahead of up to 16 KiB a time, yet is far below the 1 MiB
    // payload.
    EXPECT_LT(io.read_before_write(), 64 * 1024u) << "the payload was read before the refusal";
  }
}

// A fragmented message whose second frame is large, made up as it is read, then
// the end of the stream; counts the heap bytes in use when run() waits again.
class LargeMessageIO final : public IO {
 public:
  // Must agree with the length bytes in the constructor: 4 MiB is 0x400000, written there as 00 00
  // 00 00 00 40 00 00.
  static constexpr std::size_t SIZE = 4 * 1024 * 1024;
  LargeMessageIO() {
    head_ = client_frame(TEXT, "a", /*fin=*/false);
    // A continuation of SIZE bytes under the zero mask, which leaves them as they are.
    head_ += std::string("\x80\xff\x00\x00\x00\x00\x00\x40\x00\x00", 10);
    head_ += std::string(4, '\0');
  }
  std::size_t read(std::span<char> buffer) override {
    if (at_ < head_.size()) {
      std::size_t n = std::min(buffer.size(), head_.size() - at_);
      std::memcpy(buffer.data(), head_.data() + at_, n);
      at_ += n;
      return n;
    }
    std::size_t n = std::min(buffer.size(), head_.size() + SIZE - at_);
    // The payload is produced in the caller's buffer, so this stream never holds 4 MiB that would
    // distort the heap count.
    std::memset(buffer.data(), 'b', n);
    at_ += n;
    // By the time run() asks for more and gets nothing, the message has been delivered, so this
    // reading shows what the socket still keeps.
    if (n == 0) live_at_end = live_heap_bytes;
    return n;
  }
  void write(std::string_view) override {}

  std::size_t live_at_end = 0;

 private:
  std::string head_;
  std::size_t at_ = 0;
};

TEST(WebSocket, GivesTheBufferOfALargeMessageBack) {
  LargeMessageIO io;
  HTTP::WebSocket socket(io);
  std::size_t received = 0;
  socket.on_message([&](std::string_view text) { received = text.size(); });
  // Taken after the stream, socket and handler exist, so that their own memory does not count as
  // growth.
  const std::size_t before = live_heap_bytes;
  socket.run();
  // The "a" of the first fragment plus 4 MiB, 4194305 bytes. It proves that the large message
  // really passed through before its memory is judged.
  EXPECT_EQ(received, LargeMessageIO::SIZE + 1);
  // Small working buffers may stay; a kept message buffer would be at least sixteen times this
  // limit.
  EXPECT_LT(io.live_at_end - before, 256 * 1024u);
}

// An exception from a handler leaves run() unchanged, and the close handler is not called on the
// way out.
TEST(WebSocket, HandlerFailurePropagates) {
  MemoryIO io(client_frame(TEXT, "boom"));
  HTTP::WebSocket socket(io);
  bool closed = false;
  socket.on_message([](std::string_view) { throw Exception("handler failed"); });
  socket.on_close([&](uint16_t, std::string_view) { closed = true; });
  EXPECT_THAT([&] { socket.run(); }, ThrowsMessage<Exception>("handler failed"));
  EXPECT_FALSE(closed);
}

// One end of a socket pair as a stream, for a client on another thread.
class SocketIO final : public IO {
 public:
  // The descriptor is only borrowed; the test closes both ends after the server thread has
  // finished.
  explicit SocketIO(int fd) : fd_(fd) {}
  std::size_t read(std::span<char> buffer) override {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    // Without this check the -1 of a failed read would be cast to a huge byte count.
    if (n < 0) throw Exception("read failed");
    return static_cast<std::size_t>(n);
  }
  void write(std::string_view bytes) override {
    // A socket may accept only part of the data, so the rest is offered again until nothing is
    // left.
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n <= 0) throw Exception("write failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

// Reads one whole server frame within five seconds; "" when none came.
std::string read_server_frame(int fd) {
  std::string bytes;
  char buffer[256];
  while (true) {
    // Two bytes are needed before the length can be read, and a frame may come in several pieces.
    // Whatever was read is returned whole, so callers wait for each answer before they provoke the
    // next.
    if (bytes.size() >= 2) {
      std::size_t length = static_cast<uint8_t>(bytes[1]) & 0x7F;  // short frames only here
      if (bytes.size() >= 2 + length) return bytes;
    }
    pollfd ready{fd, POLLIN, 0};
    // The result is 0 on a timeout and -1 on an error; both give "". The five seconds start anew
    // for each wait.
    if (::poll(&ready, 1, 5000) != 1) return "";
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return "";
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

TEST(WebSocket, ConversationOverSocketPair) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::vector<std::string> events;
  std::thread server([&] {
    SocketIO io(fds[0]);
    HTTP::WebSocket socket(io);
    socket.on_message([&](std::string_view text) { socket.send(text); });
    socket.on_close(
        [&](uint16_t code, std::string_view) { events.push_back(std::to_string(code)); });
    socket.run();
  });
  SocketIO client(fds[1]);
  client.write(client_frame(PING, "are you there"));
  // EXPECT and not ASSERT while the thread runs: returning early would destroy a joinable
  // std::thread, which terminates the program. A missing answer gives "", which decodes to no
  // frames and fails the match.
  EXPECT_THAT(server_frames(read_server_frame(fds[1])), ElementsAre("pong:are you there"));
  client.write(client_frame(TEXT, "hello"));
  EXPECT_THAT(server_frames(read_server_frame(fds[1])), ElementsAre("text:hello"));
  client.write(client_frame(CLOSE, close_payload(1000, "done")));
  EXPECT_THAT(server_frames(read_server_frame(fds[1])), ElementsAre("close:1000:done"));
  ::shutdown(fds[1], SHUT_WR);  // ends the server's loop should the close have been missed
  // The server thread fills `events`, so it may be read only after the join. The descriptors also
  // have to stay open until then.
  server.join();
  EXPECT_THAT(events, ElementsAre("1000"));
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
