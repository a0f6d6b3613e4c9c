#include "platform/http/connection.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/http/errors.h"
#include "platform/http/handler.h"
#include "platform/http/reason_phrase.h"
#include "platform/http/time_limits.h"
#include "platform/runtime/main.h"

namespace HTTP {
namespace {

// Writes that reach this size go out at once with what is gathered, uncopied.
constexpr std::size_t WRITE_DIRECTLY_FROM = 4 * 1024;

}  // namespace

// ServerState

void ServerState::add(Connection* connection) noexcept {
  connection->next_ = first_;
  if (first_) first_->previous_ = connection;
  first_ = connection;
}

void ServerState::remove(Connection* connection) noexcept {
  // A connection that is not in the list has no previous_ and is not first_, so removing it
  // changes nothing. Clearing both links at the end keeps that true for a second call.
  if (connection->previous_) {
    connection->previous_->next_ = connection->next_;
  } else if (first_ == connection) {
    first_ = connection->next_;
  }
  if (connection->next_) connection->next_->previous_ = connection->previous_;
  connection->previous_ = connection->next_ = nullptr;
}

void ServerState::stop_connections() noexcept {
  for (Connection* connection = first_; connection; connection = connection->next_) {
    connection->stop();
  }
}

// Outbox

std::size_t Connection::Outbox::read(std::span<char>) {
  throw Exception("Can't read from a connection's output");
}

void Connection::Outbox::write(std::string_view bytes) {
  if (bytes.size() >= WRITE_DIRECTLY_FROM) {
    // The gathered bytes come first, which keeps the output in the order it was written.
    transport_.write_parts({pending_, bytes});
    pending_.clear();
    return;
  }
  pending_.append(bytes);
  if (pending_.size() >= FLUSH_AT) flush();
}

void Connection::Outbox::flush() {
  if (pending_.empty()) return;
  transport_.write(pending_);
  pending_.clear();
}

// Body

std::size_t Connection::Body::read(std::span<char> buffer) {
  // An empty buffer must neither set off a 100 Continue nor wait for input.
  if (buffer.empty()) return 0;
  Connection& connection = connection_;
  if (connection.piece_.empty()) {
    // The client is told to go on only when a handler first asks for the body. A handler that
    // answers without reading it never sends the 100.
    if (connection.continue_pending_) connection.send_continue();
    if (!connection.next_body_piece()) return 0;
  }
  std::size_t n = std::min(buffer.size(), connection.piece_.size());
  std::memcpy(buffer.data(), connection.piece_.data(), n);
  // What did not fit stays for the next call: a piece of 10 bytes read into a buffer of 4 comes
  // out as 4, 4 and 2.
  connection.piece_.remove_prefix(n);
  return n;
}

void Connection::Body::write(std::string_view) { throw Exception("Can't write to a request body"); }

// Upgraded

std::size_t Connection::Upgraded::read(std::span<char> buffer) {
  Connection& connection = connection_;
  // Bytes that arrived together with the upgrade request are still in the buffer and have to be
  // handed out before the transport is read directly.
  if (connection.begin_ == connection.end_) return connection.transport_->read(buffer);
  std::size_t n = std::min(buffer.size(), connection.end_ - connection.begin_);
  std::memcpy(buffer.data(), connection.buffer_.get() + connection.begin_, n);
  connection.begin_ += n;
  return n;
}

void Connection::Upgraded::write(std::string_view bytes) { connection_.transport_->write(bytes); }

void Connection::Upgraded::close() { connection_.transport_->close(); }

bool Connection::Upgraded::closed() const { return connection_.transport_->closed(); }

// Connection

Connection::Connection(std::shared_ptr<ServerState> server, std::unique_ptr<Transport> transport)
    : server_(std::move(server)),
      transport_(std::move(transport)),
      buffer_(new char[READ_BUFFER_SIZE]),
      outbox_(*transport_),
      body_(*this),
      upgraded_(*this),
      parser_(request_),
      response_(outbox_),
      context_(request_, response_) {
  request_.body_ = &body_;
  response_.set_closing_step(server_->closing_step);
  response_.set_take_over([this]() -> IO& { return take_over(); });
  response_.set_keep_alive_check([this] { return body_can_be_skipped(); });
  server_->add(this);
}

Connection::~Connection() {
  server_->remove(this);
  transport_->close();
}

void Connection::stop() noexcept {
  stopping_ = true;
  // Only a connection waiting for a new request is cut off. A busy one finishes its exchange, and
  // run then sees stopping_.
  if (idle_) transport_->shut_down();
}

void Connection::serve() noexcept {
  try {
    run();
  } catch (const ConnectionError&) {
    // The client went away; nobody is left to answer.
  } catch (const BodyError&) {
  } catch (const TimeoutError&) {
    timed_out_ = true;
  } catch (...) {
    report_current_exception();
  }
  finish();
}

void Connection::run() {
  if (server_->closed) return;
  for (;;) {
    parser_.start();
    if (!read_head()) return;
    exchange();
    if (response_.upgraded() || !response_.keep_alive() || broken_ || stopping_) return;
    // The next head starts where this body ends, so what the handler left unread has to be
    // consumed first.
    if (!skip_body()) return;
  }
}

bool Connection::read_head() {
  for (;;) {
    if (begin_ == end_) {
      bool mid_head = parser_.started();
      try {
        if (!fill(mid_head ? Phase::Head : Phase::Idle)) return false;
      } catch (const TimeoutError&) {
        timed_out_ = true;
        if (mid_head) refuse(408);
        return false;
      }
    }
    RequestParser::Step step = parse();
    if (step.stop == RequestParser::Stop::Headers) return true;
    if (step.stop == RequestParser::Stop::Error) {
      refuse(parser_.error_status());
      return false;
    }
  }
}

void Connection::exchange() {
  response_.prepare(request_);
  piece_ = {};
  continue_pending_ = parser_.expects_continue() && request_.has_body();
  try {
    call_handlers();
    if (!response_.closed()) response_.close();
  } catch (const ConnectionError&) {
    throw;
  } catch (const TimeoutError&) {
    throw;
  } catch (const BodyError&) {
    broken_ = true;
    answer_failure(400);
  } catch (...) {
    report_current_exception();
    answer_failure(500);
  }
  context_.clear_state();
}

void Connection::call_handlers() {
  if (server_->handlers.empty()) {
    answer_not_found(context_);
    return;
  }
  // Only the first handler is called from here; reaching the others is up to the chain.
  server_->handlers.front()->call(context_);
}

void Connection::answer_failure(int status) {
  context_.clear_state();
  if (response_.headers_sent() || response_.upgraded()) {
    // Part of the answer is out: closing mid-body is the only way left to tell
    // the client that it is not whole.
    broken_ = true;
    return;
  }
  response_.prepare(request_);
  // A failed exchange ends its connection: whatever the chain left half done
  // stays with it.
  response_.close_connection();
  answer_plainly(status);
}

void Connection::refuse(int status) {
  // Makes finish linger even when the buffer is empty, as the client may still be sending the rest
  // of what was refused.
  refused_ = true;
  response_.prepare(request_);
  response_.close_connection();
  answer_plainly(status);
}

void Connection::answer_plainly(int status) {
  // The platform's own answers keep their length: a layer's step (which may be
  // what failed) does not run for them.
  response_.set_closing_step({});
  response_.set_status(status);
  response_.set_content_type("text/plain");
  response_.write(reason_phrase(status));
  response_.write("\n");
  response_.close();
  response_.set_closing_step(server_->closing_step);
}

bool Connection::skip_body() {
  // The client waits for our 100 before it sends the body; it will not come.
  if (continue_pending_) return false;
  std::size_t skipped = piece_.size();
  piece_ = {};
  try {
    while (next_body_piece()) {
      skipped += piece_.size();
      // Dropped before the next round, because fill requires that no piece is left when it reuses
      // the buffer.
      piece_ = {};
      // Reading a short rest keeps the connection usable; beyond the limit, closing is preferred
      // to reading on. The test comes after the piece is counted, so the total may pass the limit
      // by part of one piece.
      if (skipped > MAX_SKIPPED_BODY) return false;
    }
  } catch (const BodyError&) {
    return false;
  }
  return true;
}

bool Connection::body_can_be_skipped() const {
  if (!request_.has_body() || parser_.complete()) return true;
  // The client waits for our 100 before it sends the body; it will not come.
  if (continue_pending_) return false;
  // A chunked body's size is not known before it is read (body_left() is 0).
  return parser_.body_left() + piece_.size() <= MAX_SKIPPED_BODY;
}

bool Connection::next_body_piece() {
  while (!parser_.complete()) {
    if (begin_ == end_ && !fill(Phase::Body)) {
      broken_ = true;
      throw BodyError("Connection closed before the end of the request body");
    }
    RequestParser::Step step = parse();
    if (step.stop == RequestParser::Stop::Body) {
      piece_ = parser_.body_piece();
      return true;
    }
    if (step.stop == RequestParser::Stop::Error) {
      broken_ = true;
      throw BodyError("Malformed request body");
    }
  }
  return false;
}

void Connection::send_continue() {
  continue_pending_ = false;
  // Once the final headers are out, a 100 would land in the middle of the answer.
  if (response_.headers_sent()) return;
  outbox_.write("HTTP/1.1 100 Continue\r\n\r\n");
  outbox_.flush();
}

bool Connection::fill(Phase phase) {
  assert(begin_ == end_ && piece_.empty() && "input left in the buffer");
  outbox_.flush();
  begin_ = end_ = 0;
  idle_ = !parser_.started();
  if (idle_ && stopping_) return false;
  if (phase != phase_) set_phase(phase);
  std::size_t n = transport_->read(std::span<char>(buffer_.get(), READ_BUFFER_SIZE));
  idle_ = false;
  end_ = n;
  return n > 0;
}

// The transport keeps the limit from one request to the next, so that a kept
// connection whose requests arrive whole sets it once.
void Connection::set_phase(Phase phase) {
  phase_ = phase;
  switch (phase) {
    case Phase::Unlimited:
      transport_->set_read_limit(std::nullopt, ReadLimit::EachWait);
      return;
    case Phase::Idle:
      transport_->set_read_limit(TimeLimits::in_force(TimeLimits::IDLE_SECONDS),
                                 ReadLimit::EachWait);
      return;
    case Phase::Head:
      transport_->set_read_limit(TimeLimits::in_force(TimeLimits::REQUEST_HEAD_SECONDS),
                                 ReadLimit::Whole);
      return;
    case Phase::Body:
      transport_->set_read_limit(TimeLimits::in_force(TimeLimits::BODY_READ_SECONDS),
                                 ReadLimit::EachWait);
      return;
  }
}

RequestParser::Step Connection::parse() {
  RequestParser::Step step = parser_.feed(std::string_view(buffer_.get() + begin_, end_ - begin_));
  begin_ += step.consumed;
  return step;
}

IO& Connection::take_over() {
  // The upgrade request has no body; finishing its message leaves the buffer
  // holding exactly what the client sent after it.
  while (next_body_piece()) piece_ = {};
  outbox_.flush();
  // What the upgraded protocol waits for is its own business.
  set_phase(Phase::Unlimited);
  return upgraded_;
}

void Connection::finish() noexcept {
  try {
    outbox_.flush();
    bool input_left = begin_ != end_ || (parser_.started() && !parser_.complete());
    if (!response_.upgraded() && !timed_out_ &&
        (refused_ || (input_left && !transport_->closed()))) {
      transport_->linger(LINGER_SECONDS);
    }
  } catch (...) {
    // Closing is all that is left to do, whatever went wrong.
  }
  transport_->close();
}

}  // namespace HTTP
