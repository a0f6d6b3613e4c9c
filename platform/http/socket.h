// Internal to platform/http/.
//
// The byte streams a connection runs over: a plain TCP socket, or a TLS session
// on one. Both are non-blocking underneath; their reads and writes suspend the
// calling task while the socket is not ready, through one edge-triggered
// watcher per socket, so a busy connection costs a read and a write per
// exchange and no registration with the event loop. A read that drains the
// socket waits for readiness before the next one, unless the event loop has
// reported the peer's end, which the next read then finds at once: when bytes
// and the end arrive together, edge-triggered readiness reports them once.
//
//   Socket socket(accepted_fd);          // owns the descriptor from here on
//   std::size_t n = socket.read(buffer); // 0 at the end of the stream
//   socket.write_parts({head, body});    // one writev
//   socket.close();
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/fiber/fiber.h"
#include "platform/io/file_descriptor.h"
#include "platform/io/io.h"

struct ssl_st;
struct ssl_ctx_st;

namespace HTTP {

// How a read limit counts: from the next wait on, over every wait that follows
// (Whole), or afresh for each wait (EachWait).
enum class ReadLimit { Whole, EachWait };

// A stream that can send several pieces in one go.
class Transport : public IO {
 public:
  // Limits how long later reads wait for the peer to `seconds`, counted as
  // `kind` says; nullopt lifts the limit. A read that waits longer throws
  // TimeoutError. Setting a limit costs no system call and no timer.
  virtual void set_read_limit(std::optional<double> seconds, ReadLimit kind) {
    (void)seconds;
    (void)kind;
  }
  // Writes every byte of `parts`, in order; by default one write() per piece.
  // Throws ConnectionError when the peer has gone. May suspend the calling task.
  virtual void write_parts(std::span<const std::string_view> parts);
  void write_parts(std::initializer_list<std::string_view> parts) {
    write_parts(std::span<const std::string_view>(parts.begin(), parts.size()));
  }
  // Wakes a task that waits on the stream and makes later reads see its end:
  // how a closing server ends its idle connections.
  virtual void shut_down() noexcept {}
  // Closes after sending what was written, reading and dropping what the peer
  // still sends for at most `seconds`, so that unread input does not make the
  // system reset the connection before the peer has read the last answer.
  virtual void linger(double seconds) {
    (void)seconds;
    close();
  }
};

// A connected TCP socket; owns its descriptor.
class Socket final : public Transport {
 public:
  explicit Socket(int fd);
  ~Socket() override { close(); }

  // Reads up to buffer.size() bytes; 0 at the end of the stream. Throws
  // ConnectionError when the connection failed.
  std::size_t read(std::span<char> buffer) override;
  void write(std::string_view bytes) override;
  void write_parts(std::span<const std::string_view> parts) override;
  using Transport::write_parts;
  void close() override;
  [[nodiscard]] bool closed() const override { return fd_.closed(); }
  void shut_down() noexcept override;
  void linger(double seconds) override;
  void set_read_limit(std::optional<double> seconds, ReadLimit kind) override;

  [[nodiscard]] int fd() const noexcept { return fd_.get(); }
  // Suspends the calling task until the socket is readable, within the read
  // limit; throws TimeoutError once that has passed.
  void wait_for_input();
  // Suspends the calling task until the socket is writable (true) or `seconds`
  // have passed (false).
  bool wait_writable(std::optional<double> seconds = std::nullopt);

 private:
  FileDescriptor fd_;
  Fiber::Watcher watcher_;      // closes before the descriptor: the event loop still knows it
  bool maybe_readable_ = true;  // a new connection's request is usually there already
  std::optional<std::chrono::steady_clock::duration> read_limit_;
  ReadLimit read_limit_kind_ = ReadLimit::EachWait;
  std::optional<std::chrono::steady_clock::time_point>
      read_deadline_;  // Whole: from its first wait
};

// A TLS session over a socket; owns the socket.
class TLSSocket final : public Transport {
 public:
  // Runs the server side of the handshake, within the TLS handshake time limit.
  // Throws ConnectionError when it fails and TimeoutError when the client is
  // too slow; the socket is then closed. Suspends the calling task.
  TLSSocket(std::unique_ptr<Socket> socket, ssl_ctx_st* context);
  ~TLSSocket() override { close(); }

  std::size_t read(std::span<char> buffer) override;
  void write(std::string_view bytes) override;
  // Gathers small pieces into one record rather than one record each.
  void write_parts(std::span<const std::string_view> parts) override;
  using Transport::write_parts;
  // Sends the close alert when the peer can take it, then closes the socket.
  void close() override;
  [[nodiscard]] bool closed() const override { return !ssl_; }
  void shut_down() noexcept override { socket_->shut_down(); }
  void linger(double seconds) override;
  void set_read_limit(std::optional<double> seconds, ReadLimit kind) override {
    socket_->set_read_limit(seconds, kind);
  }

 private:
  // Waits as OpenSSL's last result asks; throws ConnectionError on a real error.
  void wait_for(int result, const char* operation);
  // Sends the close alert when it can and frees the session; at most once.
  void end_session() noexcept;

  struct FreeSession {
    void operator()(ssl_st* session) const noexcept;
  };

  std::unique_ptr<Socket> socket_;
  std::unique_ptr<ssl_st, FreeSession> ssl_;
};

}  // namespace HTTP
