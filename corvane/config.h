// The framework's one configuration object and its process-wide registries.
// A program changes settings before Corvane::run(), which applies the
// environment and the command line and assembles the handler chain:
//
//   Corvane::Config& config = Corvane::config();
//   config.set_port(8080);
//   config.logging = false;
//   Corvane::run();
//
// The configuration and the registries are written only while the program
// starts and read by every request afterwards, without locks. Each
// process-wide object is created on first read (`INSTANCE()`, `HANDLERS()`, ...).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvane/release.h"
#include "platform/collections/ordered_map.h"
#include "platform/fs/file.h"
#include "platform/http/context.h"
#include "platform/http/handler.h"
#include "platform/http/response.h"
#include "platform/http/server.h"
#include "platform/http/tls.h"
#include "platform/options/option_parser.h"

namespace Corvane {

class BaseLogHandler;
class CommonExceptionHandler;

class Config {
 public:
  // Either a switch (no static-file handler whatever its value) or the options
  // "dir_listing" and "gzip".
  using StaticOptions = std::variant<bool, OrderedMap<std::string, bool>>;
  using StaticHeadersHook = std::function<void(HTTP::ServerResponse& response,
                                               std::string_view path, const File::Info& status)>;
  using ExtraOptionsHook = std::function<void(OptionParser& parser)>;
  // An error page: (request context, exception) to the page text.
  using ErrorHandler = std::function<std::string(HTTP::ServerContext&, const std::exception&)>;
  using Handlers = std::vector<std::shared_ptr<HTTP::Handler>>;
  using CustomHandlers =
      std::vector<std::pair<std::optional<std::int32_t>, std::shared_ptr<HTTP::Handler>>>;
  using ErrorHandlers = OrderedMap<std::int32_t, ErrorHandler>;

  // The configuration with every default. Only INSTANCE() makes one; tests may
  // make their own.
  Config();

  // The one configuration of the process, created on first use.
  [[nodiscard]] static Config& INSTANCE();
  // The handler chain the server runs; created empty, filled by setup().
  [[nodiscard]] static Handlers& HANDLERS();
  [[nodiscard]] static CustomHandlers& CUSTOM_HANDLERS();
  [[nodiscard]] static Handlers& FILTER_HANDLERS();
  // Error pages by status code.
  [[nodiscard]] static ErrorHandlers& ERROR_HANDLERS();

  [[nodiscard]] Handlers& handlers() const { return HANDLERS(); }
  [[nodiscard]] ErrorHandlers& error_handlers() const { return ERROR_HANDLERS(); }

  // Each setter stores its argument and returns it.
  const std::string& set_env(std::string env) { return env_ = std::move(env); }
  const std::string& set_host_binding(std::string host) { return host_binding_ = std::move(host); }
  std::int32_t set_port(std::int32_t port) { return port_ = port; }
  const std::shared_ptr<HTTP::TLSContext>& set_ssl(std::shared_ptr<HTTP::TLSContext> ssl) {
    return ssl_ = std::move(ssl);
  }
  const std::shared_ptr<HTTP::Server>& set_server(std::shared_ptr<HTTP::Server> server) {
    return server_ = std::move(server);
  }
  bool set_running(bool running) { return running_ = running; }

  [[nodiscard]] const std::string& env() const noexcept { return env_; }
  [[nodiscard]] const std::string& host_binding() const noexcept { return host_binding_; }
  [[nodiscard]] std::int32_t port() const noexcept { return port_; }
  [[nodiscard]] const std::shared_ptr<HTTP::TLSContext>& ssl() const noexcept { return ssl_; }
  [[nodiscard]] const std::shared_ptr<HTTP::Server>& server() const noexcept { return server_; }
  [[nodiscard]] bool running() const noexcept { return running_; }

  // The request logger. Throws NilAssertionError "Nil assertion failed" before
  // setup() chose one.
  [[nodiscard]] BaseLogHandler& logger() const;
  void set_logger(std::shared_ptr<BaseLogHandler> logger) { logger_ = std::move(logger); }

  // Stores under `code` a procedure calling `handler`; a procedure stored
  // earlier for the code is replaced and the code keeps its first place.
  // Returns the stored procedure.
  const ErrorHandler& add_error_handler(std::int32_t code, ErrorHandler handler);

  // "https" when `ssl` is set, else "http".
  [[nodiscard]] std::string_view scheme() const noexcept { return ssl_ ? "https" : "http"; }

  // Assembles the handler chain once (setup.cc). Throws IndexError "Index out of
  // bounds" for a custom handler placed outside the chain; the handlers inserted
  // until then stay and both added-flags stay false.
  void setup();

  // Fields a program and the framework's own steps read and write directly.
  StaticOptions static_options = default_static_options();
  std::optional<StaticHeadersHook> static_headers_hook;
  std::string public_folder = "./public";
  bool logging = true;
  std::shared_ptr<CommonExceptionHandler> exception_handler;
  bool rescue_errors = true;
  bool router_added = false;
  bool defaults_added = false;
  bool shutdown_message = true;
  std::int32_t handler_position = 0;
  std::optional<ExtraOptionsHook> extra_options_hook;

  [[nodiscard]] static OrderedMap<std::string, bool> default_static_options();

 private:
  // Inserts `handler` at handler_position and moves the position past it.
  void insert_next(std::shared_ptr<HTTP::Handler> handler);
  void setup_init_handler();
  void setup_log_handler();
  void setup_error_handler();
  void setup_static_file_handler();
  void setup_custom_handlers();
  void setup_filter_handlers();

  std::shared_ptr<HTTP::TLSContext> ssl_;
  std::shared_ptr<HTTP::Server> server_;
  std::string host_binding_ = "0.0.0.0";
  std::int32_t port_ = 3000;
  std::string env_ = "development";
  std::shared_ptr<BaseLogHandler> logger_;
  bool running_ = false;
};

// The configuration: Config::INSTANCE().
[[nodiscard]] inline Config& config() { return Config::INSTANCE(); }

}  // namespace Corvane
