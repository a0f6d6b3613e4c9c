#include "platform/http/socket.h"

#include <errno.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/http/errors.h"
#include "platform/http/time_limits.h"

namespace HTTP {
namespace {

[[noreturn]] void fail(const char* operation, int error) {
  throw ConnectionError(std::string(operation) + ": " + std::strerror(error));
}

// Most iovecs one sendmsg takes; longer lists go out in several calls.
constexpr std::size_t MAX_PARTS = 64;

// The TLS session's own socket I/O. OpenSSL's socket BIO writes with write(),
// so a peer that has reset the connection would raise SIGPIPE and end the
// whole process (its close alert after a failed read is enough); this one
// sends with MSG_NOSIGNAL and is otherwise the same. The BIO holds the
// descriptor, which it does not close.
int session_fd(BIO* bio) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool should_retry(ssize_t result) {
  return result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

int session_read(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n = ::read(session_fd(bio), data, static_cast<std::size_t>(size));
  if (should_retry(n)) BIO_set_retry_read(bio);
  if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  return static_cast<int>(n);
}

int session_write(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n = ::send(session_fd(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (should_retry(n)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

long session_control(BIO* bio, int command, long, void* pointer) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:  // how OpenSSL tells a peer's end from a failed read
      return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    case BIO_C_GET_FD:
      if (pointer) *static_cast<int*>(pointer) = session_fd(bio);
      return session_fd(bio);
    default:
      return 0;
  }
}

// Null when OpenSSL cannot make one.
BIO* new_session_bio(int fd) {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(
        BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "HTTP session socket");
    if (made) {
      BIO_meth_set_read(made, session_read);
      BIO_meth_set_write(made, session_write);
      BIO_meth_set_ctrl(made, session_control);
    }
    return made;
  }();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) return nullptr;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
  BIO_set_init(bio, 1);
  return bio;
}

}  // namespace

void Transport::write_parts(std::span<const std::string_view> parts) {
  for (std::string_view part : parts) {
    if (!part.empty()) write(part);
  }
}

// Socket

Socket::Socket(int fd) : fd_(fd), watcher_(fd) {}

void Socket::set_read_limit(std::optional<double> seconds, ReadLimit kind) {
  read_deadline_.reset();
  read_limit_kind_ = kind;
  read_limit_.reset();
  if (seconds) {
    read_limit_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(*seconds));
  }
}

void Socket::wait_for_input() {
  if (!read_limit_) {
    watcher_.wait_readable();
    return;
  }
  if (read_limit_kind_ == ReadLimit::EachWait || !read_deadline_) {
    read_deadline_ = std::chrono::steady_clock::now() + *read_limit_;
  }
  if (!watcher_.wait_readable_until(*read_deadline_)) {
    throw TimeoutError("read: the client sent nothing within the time limit");
  }
}

bool Socket::wait_writable(std::optional<double> seconds) {
  return watcher_.wait_writable(seconds);
}

std::size_t Socket::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  if (fd_.closed()) throw ConnectionError("read: socket closed");
  for (;;) {
    // Waiting first when the last read drained the socket saves a read that
    // could only say "would block".
    if (!maybe_readable_) wait_for_input();
    ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    if (n > 0) {
      // After the peer's end was reported, the next read finds it at once.
      maybe_readable_ = static_cast<std::size_t>(n) == buffer.size() || watcher_.peer_closed();
      return static_cast<std::size_t>(n);
    }
    if (n == 0) return 0;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      maybe_readable_ = false;
      continue;
    }
    if (errno == EINTR) continue;
    fail("read", errno);
  }
}

void Socket::write(std::string_view bytes) {
  if (fd_.closed()) throw ConnectionError("write: socket closed");
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone is an error to report, not a SIGPIPE.
    ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_writable();
    } else if (errno != EINTR) {
      fail("write", errno);
    }
  }
}

void Socket::write_parts(std::span<const std::string_view> parts) {
  if (fd_.closed()) throw ConnectionError("write: socket closed");
  iovec vectors[MAX_PARTS];
  std::size_t next = 0;  // the first part not yet handed to the system
  std::size_t skip = 0;  // bytes of that part already sent
  while (next < parts.size()) {
    std::size_t count = 0;
    for (std::size_t i = next; i < parts.size() && count < MAX_PARTS; ++i) {
      std::string_view part = i == next ? parts[i].substr(skip) : parts[i];
      if (part.empty()) continue;
      vectors[count++] = iovec{const_cast<char*>(part.data()), part.size()};
    }
    if (count == 0) return;
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = count;
    ssize_t sent = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait_writable();
        continue;
      }
      if (errno == EINTR) continue;
      fail("write", errno);
    }
    // Step over what went out.
    auto left = static_cast<std::size_t>(sent);
    while (next < parts.size()) {
      std::size_t rest = parts[next].size() - skip;
      if (left < rest) {
        skip += left;
        break;
      }
      left -= rest;
      skip = 0;
      ++next;
    }
  }
}

void Socket::shut_down() noexcept {
  if (!fd_.closed()) ::shutdown(fd_.get(), SHUT_RDWR);
}

void Socket::linger(double seconds) {
  if (fd_.closed()) return;
  ::shutdown(fd_.get(), SHUT_WR);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(seconds));
  constexpr std::size_t MAX_DRAINED = 1 << 20;
  char scratch[4096];
  std::size_t drained = 0;
  while (drained < MAX_DRAINED) {
    ssize_t n = ::read(fd_.get(), scratch, sizeof scratch);
    if (n > 0) {
      drained += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0 || !watcher_.wait_readable(left)) break;
  }
  close();
}

void Socket::close() {
  watcher_.close();  // before the descriptor goes: the event loop still knows it
  fd_.close();
}

// TLSSocket

void TLSSocket::FreeSession::operator()(ssl_st* session) const noexcept { SSL_free(session); }

TLSSocket::TLSSocket(std::unique_ptr<Socket> socket, ssl_ctx_st* context)
    : socket_(std::move(socket)), ssl_(SSL_new(context)) {
  BIO* bio = ssl_ ? new_session_bio(socket_->fd()) : nullptr;
  if (!bio) {
    close();
    throw ConnectionError("TLS: cannot start a session");
  }
  SSL_set_bio(ssl_.get(), bio, bio);  // the session owns the BIO from here on
  socket_->set_read_limit(TimeLimits::in_force(TimeLimits::TLS_HANDSHAKE_SECONDS),
                          ReadLimit::Whole);
  try {
    for (;;) {
      ERR_clear_error();
      int result = SSL_accept(ssl_.get());
      if (result == 1) break;
      wait_for(result, "TLS handshake");
    }
  } catch (...) {
    // No close alert after a failed handshake: the peer may be no TLS client at all.
    ssl_.reset();
    socket_->close();
    throw;
  }
}

void TLSSocket::wait_for(int result, const char* operation) {
  int error = SSL_get_error(ssl_.get(), result);
  if (error == SSL_ERROR_WANT_READ) {
    socket_->wait_for_input();
    return;
  }
  if (error == SSL_ERROR_WANT_WRITE) {
    socket_->wait_writable();
    return;
  }
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    throw ConnectionError(std::string(operation) + ": " + text);
  }
  if (error == SSL_ERROR_SYSCALL && errno != 0) fail(operation, errno);
  throw ConnectionError(std::string(operation) + ": connection closed");
}

std::size_t TLSSocket::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  if (!ssl_) throw ConnectionError("read: TLS session closed");
  for (;;) {
    ERR_clear_error();
    int n = SSL_read(ssl_.get(), buffer.data(),
                     static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30)));
    if (n > 0) return static_cast<std::size_t>(n);
    if (SSL_get_error(ssl_.get(), n) == SSL_ERROR_ZERO_RETURN) return 0;
    wait_for(n, "read");
  }
}

void TLSSocket::write(std::string_view bytes) {
  if (!ssl_) throw ConnectionError("write: TLS session closed");
  while (!bytes.empty()) {
    ERR_clear_error();
    int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
    int n = SSL_write(ssl_.get(), bytes.data(), chunk);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // A retried SSL_write must repeat the same bytes, which this loop does.
    wait_for(n, "write");
  }
}

void TLSSocket::write_parts(std::span<const std::string_view> parts) {
  constexpr std::size_t GATHER_BELOW = 16 * 1024;
  std::string gathered;
  for (std::string_view part : parts) {
    if (part.size() >= GATHER_BELOW) {
      if (!gathered.empty()) write(std::exchange(gathered, {}));
      write(part);
      continue;
    }
    gathered.append(part);
    if (gathered.size() >= GATHER_BELOW) write(std::exchange(gathered, {}));
  }
  if (!gathered.empty()) write(gathered);
}

void TLSSocket::end_session() noexcept {
  if (!ssl_) return;
  // One non-blocking try at the close alert; a peer that cannot take it now
  // has gone or does not care.
  ERR_clear_error();
  SSL_shutdown(ssl_.get());
  ssl_.reset();
  ERR_clear_error();
}

void TLSSocket::linger(double seconds) {
  end_session();
  socket_->linger(seconds);
}

void TLSSocket::close() {
  if (!ssl_) return;
  end_session();
  socket_->close();
}

}  // namespace HTTP
