// The server's answer to one request (HTTP::Server::Response): a status, header
// fields and a body written as a stream. The body goes through an output
// buffer; the status line and headers go out when the buffer first overflows or
// when the response closes, so until then every part of the answer can change:
//
//   response.set_status(404);
//   response.set_content_type("text/plain");
//   response.write("Not Found\n");
//   response.close();        // "Content-Length: 10", then the body
//
// Framing is chosen when the headers go out: a body that is complete by then
// gets "Content-Length" (replacing any set, which could only disagree with it);
// a longer one keeps a "Content-Length" the handler set, or else is sent with
// the chunked coding (to HTTP/1.0 clients: until the connection closes). A
// response to HEAD, and one with status 1xx, 204 or 304, sends its status line
// and headers only: what handlers write is dropped, no length is added and no
// chunk framing is sent.
//
// close() first runs the closing step, which a layer above may install to adjust
// the headers (the framework sets "Content-Length" there), then sends what is
// left. Changes to the status or headers after headers_sent() reach this object
// but not the client.
//
// Bytes go to the output stream given at construction. The server hands each
// response a stream that gathers the bytes of pipelined answers and writes them
// together, so close() does not by itself mean the bytes have left; flush() does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/http/request.h"
#include "platform/io/io.h"

namespace HTTP {

// HTTP::Server::Response; declared outside the server so that handlers and
// helpers can name it without the server's header.
class ServerResponse final : public IO {
 public:
  static constexpr std::size_t BUFFER_SIZE = 8 * 1024;
  // Runs first in close(): may change the status and headers and write a last
  // piece of body. It sees headers_sent() and buffered_size() as they are.
  using ClosingStep = std::function<void(ServerResponse&)>;
  // The server's way to hand the raw connection to upgrade().
  using TakeOver = std::function<IO&()>;
  // The server's answer, just before the headers go out, to whether the
  // connection can carry another request after this answer.
  using KeepAliveCheck = std::function<bool()>;

  // A response writing to `output`, answering a GET until prepare() says otherwise.
  explicit ServerResponse(IO& output);
  // A response to `request`, writing to `output`.
  ServerResponse(IO& output, const Request& request);
  ServerResponse(const ServerResponse&) = delete;
  ServerResponse& operator=(const ServerResponse&) = delete;

  // Starts over for `request`: status 200, no headers, nothing written. Called by
  // the server for each exchange, and after a failure before anything was sent.
  void prepare(const Request& request);

  [[nodiscard]] int status() const noexcept { return status_; }
  // Throws ArgumentError for a code outside 100 to 999.
  void set_status(int status);
  [[nodiscard]] Headers& headers() noexcept { return headers_; }
  [[nodiscard]] const Headers& headers() const noexcept { return headers_; }
  // The "Content-Type" header, absent when none is set.
  [[nodiscard]] std::optional<std::string_view> content_type() const noexcept;
  // Sets the "Content-Type" header. Throws as Headers::set does.
  void set_content_type(std::string_view type);
  // Sets the "Content-Length" header.
  void set_content_length(std::uint64_t length);

  // Responses cannot be read; throws Exception.
  std::size_t read(std::span<char> buffer) override;
  // Adds `bytes` to the body. Throws Exception on a closed response or when the
  // body would exceed a "Content-Length" already sent, and ConnectionError when
  // the client has gone. May suspend the calling task while the bytes go out.
  void write(std::string_view bytes) override;
  // Sends the headers and the buffered body now; the rest of the body follows
  // in chunks unless a "Content-Length" is set. May suspend the calling task.
  void flush() override;
  // Runs the closing step, then sends the headers if they are still here, the
  // buffered body and the last chunk. At most once; later calls do nothing.
  // Throws ArgumentError when the status is 1xx: only upgrade() sends 101, and
  // the server sends "100 Continue" itself.
  void close() override;
  [[nodiscard]] bool closed() const override { return closed_; }
  [[nodiscard]] bool headers_sent() const noexcept { return headers_sent_; }
  // Body bytes written and not yet sent: the whole body while !headers_sent().
  [[nodiscard]] std::size_t buffered_size() const noexcept { return buffer_.size(); }
  // True when this answers a HEAD request, so no body goes out whatever is
  // written; a closing step must not take the written bytes for the length.
  [[nodiscard]] bool answers_head() const noexcept { return head_request_; }

  // Sends the status line and headers at once and hands over the connection's
  // raw byte stream: the exchange is over, and the caller speaks its own
  // protocol on the stream until it ends. Needs status 101 (throws
  // ArgumentError otherwise) and a response whose headers are not sent yet.
  // The server closes the connection when the handler returns.
  [[nodiscard]] IO& upgrade();
  // True after upgrade().
  [[nodiscard]] bool upgraded() const noexcept { return upgraded_; }

  // True when the connection may carry another request after this answer: the
  // client allows it, the answer does not say "Connection: close", and its body
  // was sent whole with a length the client can tell.
  [[nodiscard]] bool keep_alive() const noexcept { return keep_alive_; }
  // Asks for the connection to close after this answer; the headers say so when
  // they are still to be sent.
  void close_connection() noexcept { keep_alive_ = false; }

  // For the server: the step close() runs first (none by default), how
  // upgrade() reaches the raw connection (by default the output stream), and
  // what says that the connection ends after this answer (false from the check
  // adds "Connection: close").
  void set_closing_step(ClosingStep step) { closing_step_ = std::move(step); }
  void set_take_over(TakeOver take_over) { take_over_ = std::move(take_over); }
  void set_keep_alive_check(KeepAliveCheck check) { keep_alive_check_ = std::move(check); }

 private:
  void check_open() const;
  // Writes the status line and headers; `complete` when the buffer holds the
  // whole body. Throws ArgumentError for a status 1xx, which is no final answer,
  // unless `upgrading`.
  void send_headers(bool complete, bool upgrading = false);
  void choose_framing(bool complete);
  // Sends `first` and `second` as body bytes (one chunk when chunked).
  void send_body(std::string_view first, std::string_view second);

  IO& output_;
  int status_ = 200;
  Headers headers_;
  std::string buffer_;
  std::string head_;  // the status line and headers being sent, kept for its capacity
  ClosingStep closing_step_;
  TakeOver take_over_;
  KeepAliveCheck keep_alive_check_;
  std::optional<std::uint64_t> declared_length_;
  std::uint64_t body_sent_ = 0;
  bool head_request_ = false;
  bool http10_ = false;
  bool keep_alive_ = true;
  bool body_allowed_ = true;
  bool chunked_ = false;
  bool headers_sent_ = false;
  bool closed_ = false;
  bool upgraded_ = false;
};

}  // namespace HTTP
