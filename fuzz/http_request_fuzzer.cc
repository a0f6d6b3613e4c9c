// Arbitrary bytes through the request parser, as a connection feeds it: message
// after message, resuming after every stop with the bytes not yet consumed.
// The input is parsed twice, once in one piece and once in small pieces whose
// size the first byte picks; both must tell the same story, since parsing may
// not depend on where reads split the stream. Any difference aborts.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/request_parser.h"

namespace {

using HTTP::RequestParser;
using Stop = RequestParser::Stop;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "http_request_fuzzer: %s\n", what);
  std::abort();
}

// A view handed out by the parser or the request must lie inside `within`.
void check_inside(std::string_view part, std::string_view within, const char* what) {
  if (part.empty()) return;
  if (part.data() < within.data() || part.data() + part.size() > within.data() + within.size()) {
    fail(what);
  }
}

void describe_head(const HTTP::Request& request, const RequestParser& parser, std::string& story) {
  // A target without a path ("*", "host:443") has the path "/", from outside it.
  if (request.path() != "/") check_inside(request.path(), request.resource(), "path() outside");
  if (request.query()) check_inside(*request.query(), request.resource(), "query() outside");
  story += "head " + request.method() + " [" + request.resource() + "] [" +
           std::string(request.path()) + "] [" + std::string(request.query().value_or("-")) + "] " +
           request.version();
  for (const auto& entry : request.headers()) story += " [" + entry.name + ": " + entry.value + "]";
  story += request.has_body() ? " body" : "";
  story += request.keep_alive() ? " keep-alive" : "";
  story += parser.expects_continue() ? " continue" : "";
  story += '\n';
}

// A complete message's body must be as long as its framing says. A CONNECT
// request has none whatever its headers say: its bytes would be a tunnel's.
void check_body_length(const HTTP::Request& request, std::string_view body) {
  if (!request.has_body()) {
    if (!body.empty()) fail("body bytes for a request without a body");
    return;
  }
  if (request.headers().contains("Transfer-Encoding")) return;
  std::optional<std::string_view> length = request.headers().get("Content-Length");
  if (!length) fail("a body without Content-Length or Transfer-Encoding");
  std::uint64_t expected = 0;
  auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), expected);
  if (error != std::errc() || end != length->data() + length->size()) return;
  if (body.size() != expected) fail("a body of another length than its Content-Length");
}

// What the parser makes of `input` when it arrives `piece` bytes at a time. Body
// pieces are joined per message: how many there are depends on the split.
std::string parse(std::string_view input, std::size_t piece) {
  HTTP::Request request;
  RequestParser parser(request);
  std::string story;
  std::string body;
  auto end_of_body = [&] {
    if (!body.empty()) story += "body [" + body + "]\n";
    body.clear();
  };
  std::size_t begin = 0;  // the first byte not consumed
  std::size_t end = std::min(piece, input.size());
  while (begin < input.size()) {
    // An empty feed would tell http-parser the stream has ended.
    if (begin == end) end = std::min(end + piece, input.size());
    std::string_view fed = input.substr(begin, end - begin);
    RequestParser::Step step = parser.feed(fed);
    if (step.consumed > fed.size()) fail("consumed more than fed");
    begin += step.consumed;
    switch (step.stop) {
      case Stop::NeedMore:
        if (begin != end) fail("NeedMore left bytes unconsumed");
        break;
      case Stop::Headers:
        if (!parser.headers_complete()) fail("Headers before headers_complete()");
        describe_head(request, parser, story);
        break;
      case Stop::Body:
        check_inside(parser.body_piece(), fed, "body_piece() outside the fed bytes");
        if (parser.body_piece().empty()) fail("Body with an empty piece");
        body += parser.body_piece();
        break;
      case Stop::Complete:
        if (!parser.complete()) fail("Complete before complete()");
        check_body_length(request, body);
        end_of_body();
        story += "complete\n";
        parser.start();
        break;
      case Stop::Error:
        if (parser.error_status() < 400 || parser.error_status() > 599) fail("error status");
        end_of_body();
        return story + "error " + std::to_string(parser.error_status()) + "\n";
    }
  }
  end_of_body();
  return story;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = data[0] % 16 + 1;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string whole = parse(input, input.size());
  std::string pieces = parse(input, piece);
  if (whole != pieces) {
    std::fprintf(stderr, "in one piece:\n%s\nin pieces of %zu:\n%s\n", whole.c_str(), piece,
                 pieces.c_str());
    fail("the story depends on where the input splits");
  }
  return 0;
}
