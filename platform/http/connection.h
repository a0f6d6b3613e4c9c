// Internal to platform/http/.
//
// One client connection of the server, served by one task: it reads requests
// into a buffer of its own, parses every request the buffer holds, runs the
// handler chain for each, and writes the answers of the requests that arrived
// together in one go before it waits for more input. The request, response and
// context objects are reused from one request to the next, so a connection
// whose requests look alike stops allocating.
//
//   Connection connection(state, std::make_unique<Socket>(fd));
//   connection.serve();   // until the connection ends; never throws
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/context.h"
#include "platform/http/request.h"
#include "platform/http/request_parser.h"
#include "platform/http/response.h"
#include "platform/http/socket.h"
#include "platform/io/file_descriptor.h"

namespace HTTP {

class Connection;
class Handler;
class TLSContext;

// What a server shares with its connections' tasks; it outlives the Server
// object while connections still run.
class ServerState {
 public:
  std::vector<std::shared_ptr<Handler>> handlers;
  std::shared_ptr<TLSContext> tls;
  ServerResponse::ClosingStep closing_step;
  // The listening socket, once bound; the watcher is made when listening starts.
  FileDescriptor listen_fd;
  std::unique_ptr<Fiber::Watcher> listen_watcher;
  bool listening = false;
  bool closed = false;

  void add(Connection* connection) noexcept;
  void remove(Connection* connection) noexcept;
  // Asks every open connection to end: idle ones at once, busy ones after
  // their current exchange.
  void stop_connections() noexcept;

 private:
  Connection* first_ = nullptr;
};

class Connection {
 public:
  static constexpr std::size_t READ_BUFFER_SIZE = 16 * 1024;
  // Gathered answers are written once they reach this size, pipelined or not.
  static constexpr std::size_t FLUSH_AT = 64 * 1024;
  // Body bytes a handler left unread that are skipped to keep the connection;
  // a longer rest closes it instead.
  static constexpr std::size_t MAX_SKIPPED_BODY = 1024 * 1024;
  // How long a connection refused with an error keeps reading before it closes.
  static constexpr double LINGER_SECONDS = 2.0;

  Connection(std::shared_ptr<ServerState> server, std::unique_ptr<Transport> transport);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Serves requests until the connection ends, then closes it. Suspends the
  // calling task while it waits for the client. Reports failures of the
  // handler chain on standard error; never throws.
  void serve() noexcept;
  // Ends the connection: at once when it waits for a request, else after the
  // exchange in progress.
  void stop() noexcept;

 private:
  friend class ServerState;

  // Gathers the bytes of answers until flush(), which writes them in one go.
  class Outbox final : public IO {
   public:
    explicit Outbox(Transport& transport) : transport_(transport) {}
    std::size_t read(std::span<char> buffer) override;
    void write(std::string_view bytes) override;
    void flush() override;

   private:
    Transport& transport_;
    std::string pending_;
  };
  // The request body: the pieces the parser finds, read off the connection on demand.
  class Body final : public IO {
   public:
    explicit Body(Connection& connection) : connection_(connection) {}
    std::size_t read(std::span<char> buffer) override;
    void write(std::string_view bytes) override;

   private:
    Connection& connection_;
  };
  // The raw stream after an upgrade: what the buffer still holds, then the transport.
  class Upgraded final : public IO {
   public:
    explicit Upgraded(Connection& connection) : connection_(connection) {}
    std::size_t read(std::span<char> buffer) override;
    void write(std::string_view bytes) override;
    void close() override;
    [[nodiscard]] bool closed() const override;

   private:
    Connection& connection_;
  };

  // What a read waits for, which decides its time limit.
  enum class Phase { Unlimited, Idle, Head, Body };

  void run();
  // Reads and parses until the next request's headers are complete; false when
  // the connection is over (end of input, or a refused request).
  bool read_head();
  void exchange();
  void call_handlers();
  // Answers a failed exchange with `status` when nothing was sent yet; the
  // connection closes after it either way.
  void answer_failure(int status);
  // Answers a request that cannot be parsed, with a closing connection.
  void refuse(int status);
  // Sends a short platform answer, skipping the closing step of a layer above.
  void answer_plainly(int status);
  // Skips what the handlers left of the body; false when the connection has to
  // close instead.
  bool skip_body();
  // False when what the handlers have left of the body so far could not be
  // skipped: the answer then says that the connection closes. A chunked rest
  // of unknown size is found out only while skipping.
  [[nodiscard]] bool body_can_be_skipped() const;
  // Moves on to the next piece of body; false at the end of the message. Throws
  // BodyError.
  bool next_body_piece();
  void send_continue();
  // Reads more input into the empty buffer, sending gathered answers first;
  // false at the end of the stream. Throws TimeoutError when the phase's time
  // limit passes first.
  bool fill(Phase phase);
  void set_phase(Phase phase);
  RequestParser::Step parse();
  IO& take_over();
  void finish() noexcept;

  std::shared_ptr<ServerState> server_;
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // the first byte not yet parsed
  std::size_t end_ = 0;
  std::string_view piece_;  // body bytes parsed and not yet read; inside buffer_
  Outbox outbox_;
  Body body_;
  Upgraded upgraded_;
  Request request_;
  RequestParser parser_;
  ServerResponse response_;
  ServerContext context_;
  bool continue_pending_ = false;
  bool broken_ = false;   // the stream is out of step: close after the exchange
  bool refused_ = false;  // an error answer went out: close, and linger
  bool idle_ = false;     // waiting for the first byte of a request
  bool stopping_ = false;
  bool timed_out_ = false;          // the client stalled: close without lingering
  Phase phase_ = Phase::Unlimited;  // the read limit the transport holds
  Connection* previous_ = nullptr;  // in the server's list
  Connection* next_ = nullptr;
};

}  // namespace HTTP
