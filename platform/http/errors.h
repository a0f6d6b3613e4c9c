// The failures of the HTTP layer that reach handlers and callers.
//
//   try { request.body().read_all(); } catch (const HTTP::BodyError& e) { ... }
//
// The server itself stops ConnectionError, BodyError and TimeoutError at the connection:
// they end that connection without a report, since the client caused them.
#pragma once

#include "platform/exception.h"

namespace HTTP {

// A connection failed under a read or write: the client reset it or went away.
// Raised by reads and writes on sockets and TLS sessions; the connection is
// unusable afterwards.
class ConnectionError final : public Exception {
 public:
  using Exception::Exception;
  std::string_view class_name() const noexcept override { return "HTTP::ConnectionError"; }
};

// A request body that cannot be read to its end: malformed chunked coding, or
// the client closed the connection before the announced length. Raised by reads
// of HTTP::Request::body(); the connection is closed after the exchange.
class BodyError final : public Exception {
 public:
  using Exception::Exception;
  std::string_view class_name() const noexcept override { return "HTTP::BodyError"; }
};

// A client kept the server waiting past one of its time limits (see
// server.h). Raised by reads on sockets and TLS sessions; the server closes the
// connection without a report.
class TimeoutError final : public Exception {
 public:
  using Exception::Exception;
  std::string_view class_name() const noexcept override { return "HTTP::TimeoutError"; }
};

// The server's address cannot be bound or listened on ("address in use").
// Raised by HTTP::Server::bind() and listen(); the server stays unbound.
class BindError final : public Exception {
 public:
  using Exception::Exception;
  std::string_view class_name() const noexcept override { return "HTTP::BindError"; }
};

}  // namespace HTTP
