// An HTTP/1.1 server: it binds an address when it starts listening, serves each
// connection in a task of its own and passes every request through an ordered
// chain of handlers:
//
//   auto hello = std::make_shared<Hello>();            // an HTTP::Handler
//   HTTP::Server server("127.0.0.1", 0, {hello});
//   server.bind();                                    // port 0: the system picks
//   int port = server.port();
//   Fiber::spawn([&] { server.listen(); });           // until server.close()
//
// Connections stay open between requests unless a side says "Connection:
// close", and pipelined requests are answered in order; the answers to the
// requests that arrived together go out in one write. Request bodies are
// streamed to the handlers, never held whole.
//
// A request the server cannot accept is answered and its connection closed:
// 400 for a malformed request, ambiguous framing or an HTTP/1.1 request
// without exactly one "Host" (see request_parser.h), 414 for a request line
// over 8 KiB, 431 for headers over 16 KiB, 505 for a version other than
// HTTP/1.x. A body that a handler leaves unread is skipped (up to 1 MiB, else
// the connection closes). "Expect: 100-continue" is answered when a
// handler first reads the body. An exception that escapes the chain ends only
// its connection: the client gets status 500 and "Connection: close" when
// nothing was sent yet (else the connection is closed mid-answer), and the
// exception's report goes to standard error. A client that goes away ends only
// its connection, and so does one that stalls past a fixed time limit (60 s for
// the TLS handshake, a request head and each wait for body bytes, 75 s for an
// idle kept connection; a head cut short gets 408 first). An answer after which
// the server closes says "Connection: close". A handler that leaves a 1xx
// status (other than 101 through upgrade()) gets its client a 500.
//
// With a TLS context, each connection runs the TLS handshake first, in its own
// task; a failed handshake ends only that connection. A connection that cannot
// get a task (no memory for its stack) is closed at once, with one line on
// standard error; an accept() that fails loses only that connection, and only
// a broken listening socket ends listen().
//
// The server's settings (handlers, TLS, closing step) are fixed before it
// listens; everything runs in tasks of the thread that listens.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/http/context.h"
#include "platform/http/response.h"

namespace HTTP {

class Handler;
class TLSContext;
class ServerState;

class Server {
 public:
  using Context = ServerContext;
  using Response = ServerResponse;

  // A server for `host` (a numeric address or a name; "0.0.0.0" for every IPv4
  // address) and `port` (0 lets the system choose), running `handlers` in
  // order; each handler's next becomes the one after it. Binds nothing yet.
  Server(std::string host, int port, std::vector<std::shared_ptr<Handler>> handlers);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Closes the server; connections still open end when their current exchange does.
  ~Server();

  // Connections run TLS with `context` from now on; nullptr for plain HTTP.
  void set_tls(std::shared_ptr<TLSContext> context);
  [[nodiscard]] const std::shared_ptr<TLSContext>& tls() const noexcept;
  // The step every response's close() runs first (see response.h).
  void set_closing_step(Response::ClosingStep step);

  // Binds and listens on the address, so that clients can connect; listen()
  // then accepts them. Throws BindError when the address cannot be bound. Does
  // nothing when already bound.
  void bind();
  // Accepts connections until close(), each served in a new task; binds first
  // when bind() has not run. Suspends the calling task until close(). Throws
  // BindError as bind() does, and Exception when called while listening or closed.
  void listen();
  // Stops listening: the task in listen() returns, the address is released, idle
  // connections close and busy ones close after their current exchange. At
  // most once; later calls do nothing.
  void close();

  [[nodiscard]] bool listening() const noexcept;
  [[nodiscard]] bool closed() const noexcept;
  [[nodiscard]] const std::string& host() const noexcept { return host_; }
  // The port asked for; once bound, the port actually bound.
  [[nodiscard]] int port() const noexcept { return port_; }

 private:
  std::string host_;
  int port_;
  std::shared_ptr<ServerState> state_;
};

}  // namespace HTTP
