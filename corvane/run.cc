#include "corvane/run.h"

#include <csignal>

#include "corvane/cli.h"
#include "corvane/config.h"
#include "corvane/handler.h"
#include "corvane/helpers/error_pages.h"
#include "corvane/helpers/image_route.h"
#include "corvane/helpers/output.h"
#include "corvane/init_handler.h"
#include "corvane/log_handler.h"
#include "corvane/release.h"
#include "corvane/route_handler.h"
#include "corvane/websocket_handler.h"
#include "platform/exception.h"
#include "platform/fiber/fiber.h"
#include "platform/http/server.h"
#include "platform/runtime/main.h"

namespace Corvane {

namespace {

// The older release's messages carry their own line feed; log() adds another.
std::string message(std::string text) {
  if constexpr (Release::kMessagesEndInLineFeed) text += '\n';
  return text;
}

void shutdown(Config& config) {
  if (config.shutdown_message) log(message("Corvane is going to take a rest!"));
  stop();
  exit_program(0);
}

void trap_and_add_image_route(Config& config) {
  if (config.env() == "test") return;
  Fiber::on_signal(SIGINT, [&config] { shutdown(config); });
  get("/__corvane__/:image", [](HTTP::ServerContext& context) { image_route(context); });
}

void create_server(Config& config) {
  if (Release::kKeepsPresetServer && config.server()) return;
  config.set_server(
      std::make_shared<HTTP::Server>(config.host_binding(), config.port(), config.handlers()));
}

}  // namespace

namespace {

// Steps up to the ready line; true when the server is to listen. What it makes
// on the way is gone before listening starts: the shutdown procedure exits from
// a task of its own while run() still waits in listen().
bool start(std::span<const std::string> args) {
  { CLI cli(args); }
  Config& config = Corvane::config();
  config.setup();
  if constexpr (Release::kKeepsPresetServer) {
    register_404_page();
    trap_and_add_image_route(config);
  }
  create_server(config);
  HTTP::Server& server = *config.server();
  server.set_tls(config.ssl());
  server.set_closing_step(close_output);
  if constexpr (!Release::kKeepsPresetServer) {
    register_404_page();
    trap_and_add_image_route(config);
  }
  config.set_running(true);
  log(message("[" + config.env() + "] Corvane is ready to lead at " + std::string(config.scheme()) +
              "://" + config.host_binding() + ":" + std::to_string(config.port())));
  return config.env() != "test";
}

void listen() {
  // The configuration holds the server; run() holds nothing while it listens.
  config().server()->listen();
}

}  // namespace

void run(std::span<char*> args) {
  // The copy of the arguments is gone before listening starts (see start()).
  if (start(std::vector<std::string>(args.begin(), args.end()))) listen();
}

void run(std::span<const std::string> args) {
  if (start(args)) listen();
}

void create_constants() {
  (void)Config::INSTANCE();
  (void)Config::HANDLERS();
  if constexpr (Release::kChainWithExtensions) {
    (void)Config::CUSTOM_HANDLERS();
    (void)Config::FILTER_HANDLERS();
  }
  (void)Config::ERROR_HANDLERS();
  (void)Handler::only_routes_tree();
  (void)Handler::exclude_routes_tree();
  (void)InitHandler::INSTANCE();
  (void)RouteHandler::INSTANCE();
  if constexpr (Release::kChainWithExtensions) (void)WebSocketHandler::INSTANCE();
}

bool stop() {
  Config& config = Corvane::config();
  if (!config.running()) throw Exception("Corvane is already stopped.");
  if constexpr (Release::kStopChecksServer) {
    if (!config.server()) {
      throw Exception(
          "Corvane.config.server is not set. Please use Corvane.run to set the server.");
    }
  }
  config.server()->close();
  config.set_running(false);
  return false;
}

}  // namespace Corvane
