#include "platform/http/server.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/fiber/fiber.h"
#include "platform/http/connection.h"
#include "platform/http/errors.h"
#include "platform/http/handler.h"
#include "platform/http/tls.h"
#include "platform/io/file_descriptor.h"
#include "platform/runtime/main.h"

namespace HTTP {
namespace {

// The kernel caps it at net.core.somaxconn; asking for more costs nothing.
constexpr int BACKLOG = 4096;
// Once the process is out of descriptors, accepting waits this long before it
// tries again, rather than spinning on a queue it cannot take from.
constexpr double ACCEPT_RETRY_SECONDS = 0.05;

void serve_connection(std::shared_ptr<ServerState> state, int fd) {
  auto socket = std::make_unique<Socket>(fd);
  std::unique_ptr<Transport> transport;
  if (state->tls) {
    try {
      transport = std::make_unique<TLSSocket>(std::move(socket), state->tls->get());
    } catch (const ConnectionError&) {
      return;  // a failed handshake ends only this connection
    } catch (const TimeoutError&) {
      return;
    }
  } else {
    transport = std::move(socket);
  }
  auto connection = std::make_unique<Connection>(std::move(state), std::move(transport));
  connection->serve();
}

// Failures of accept() that say the listening socket itself is closed or
// broken; only these end listening.
bool listening_socket_broken(int error) {
  return error == EBADF || error == EINVAL || error == ENOTSOCK || error == EFAULT;
}

// Failures that say the process is out of descriptors or memory for now.
bool out_of_resources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Serves `fd` in a task of its own. A task that cannot be started refuses this
// connection only: it is closed, with a line on standard error.
void start_connection(const std::shared_ptr<ServerState>& state, FileDescriptor fd) {
  try {
    Fiber::spawn([state, fd = fd.get()] { serve_connection(state, fd); }, "HTTP connection");
  } catch (const Fiber::StackError& error) {
    report(std::string("HTTP::Server: connection refused: ") + error.what() + "\n");
    return;
  }
  (void)fd.release();  // the task owns it now
}

// Accepts every connection waiting in the queue; false once the server closed.
bool accept_waiting(const std::shared_ptr<ServerState>& state) {
  for (;;) {
    if (state->closed) return false;
    FileDescriptor fd(
        ::accept4(state->listen_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.closed()) {
      int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return true;
      if (out_of_resources(error)) {
        Fiber::sleep(ACCEPT_RETRY_SECONDS);
        continue;
      }
      if (!listening_socket_broken(error)) continue;  // that connection's failure, not ours
      if (state->closed) return false;
      throw Exception(std::string("accept: ") + std::strerror(error));
    }
    // Answers go out whole in one write; Nagle's delay would only hold back the
    // next one behind the client's delayed acknowledgement.
    int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    start_connection(state, std::move(fd));
  }
}

}  // namespace

Server::Server(std::string host, int port, std::vector<std::shared_ptr<Handler>> handlers)
    : host_(std::move(host)), port_(port), state_(std::make_shared<ServerState>()) {
  for (std::size_t i = 0; i + 1 < handlers.size(); ++i) handlers[i]->set_next(handlers[i + 1]);
  state_->handlers = std::move(handlers);
}

Server::~Server() { close(); }

void Server::set_tls(std::shared_ptr<TLSContext> context) { state_->tls = std::move(context); }

const std::shared_ptr<TLSContext>& Server::tls() const noexcept { return state_->tls; }

void Server::set_closing_step(Response::ClosingStep step) {
  state_->closing_step = std::move(step);
}

bool Server::listening() const noexcept { return state_->listening; }

bool Server::closed() const noexcept { return state_->closed; }

void Server::bind() {
  if (!state_->listen_fd.closed()) return;
  if (state_->closed) throw BindError("Server is closed");
  std::string address = host_ + ":" + std::to_string(port_);
  if (port_ < 0 || port_ > 65535) throw BindError("Invalid port " + std::to_string(port_));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int error = ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found)) {
    throw BindError("Could not bind to '" + address + "': " + ::gai_strerror(error));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  int error = 0;
  for (addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
    FileDescriptor fd(::socket(candidate->ai_family,
                               candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                               candidate->ai_protocol));
    if (fd.closed()) {
      error = errno;
      continue;
    }
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.get(), candidate->ai_addr, candidate->ai_addrlen) != 0 ||
        ::listen(fd.get(), BACKLOG) != 0) {
      error = errno;
      continue;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
      port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    }
    state_->listen_fd = std::move(fd);
    return;
  }
  throw BindError("Could not bind to '" + address + "': " + std::strerror(error));
}

void Server::listen() {
  if (state_->closed) throw Exception("Server is closed");
  if (state_->listening) throw Exception("Server is already listening");
  bind();
  // The task keeps the state alive: the Server object may go while it waits.
  std::shared_ptr<ServerState> state = state_;
  state->listen_watcher = std::make_unique<Fiber::Watcher>(state->listen_fd.get());
  state->listening = true;
  try {
    while (accept_waiting(state)) state->listen_watcher->wait_readable();
  } catch (...) {
    state->listening = false;
    throw;
  }
  state->listening = false;
}

void Server::close() {
  ServerState& state = *state_;
  if (state.closed) return;
  state.closed = true;
  // The watcher wakes the listening task, which then sees `closed`.
  if (state.listen_watcher) state.listen_watcher->close();
  state.listen_fd.close();
  state.stop_connections();
}

}  // namespace HTTP
