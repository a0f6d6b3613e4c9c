// The smallest server of the HTTP layer, for load tests: one handler answering
// every request with "Hello, World!" as "text/html".
//
//   http_hello 8080      # listens on 127.0.0.1:8080 until SIGINT or SIGTERM
//
// bench/http_hello_run.sh measures it with wrk against nginx.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/fiber/fiber.h"
#include "platform/http/handler.h"
#include "platform/http/server.h"

namespace {

class Hello final : public HTTP::Handler {
 public:
  void call(HTTP::Server::Context& context) override {
    context.response().set_content_type("text/html");
    context.response().write("Hello, World!");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: http_hello PORT\n");
    return 2;
  }
  HTTP::Server server("127.0.0.1", std::atoi(argv[1]), {std::make_shared<Hello>()});
  Fiber::on_signal(SIGINT, [&] { server.close(); });
  Fiber::on_signal(SIGTERM, [&] { server.close(); });
  server.listen();
  return 0;
}
