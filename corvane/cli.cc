/*
 * Applies start-up settings to the shared configuration in a fixed order: environment, then
 * command line, then TLS. The option callbacks write host and port straight into the configuration
 * but only remember the TLS request and file names, which configure_ssl() checks and loads once
 * parsing has finished.
 */
#include "corvane/cli.h"

#include <cstdlib>

#include "corvane/ssl.h"
#include "platform/fs/file.h"
#include "platform/runtime/main.h"
#include "platform/runtime/stdio.h"
#include "platform/text/convert.h"

namespace Corvane {

CLI::CLI(std::span<const std::string> args) : config_(config()) {
  read_env();
  (void)parse(args);
  configure_ssl();
}

void CLI::read_env() {
  if (const char* env = std::getenv("CORVANE_ENV")) config_.set_env(env);
}

OptionParser CLI::parse(std::span<const std::string> args) {
  OptionParser parser;
  parser.on("-b HOST", "--bind HOST", "Host to bind (defaults to 0.0.0.0)",
            [this](std::string_view host) { config_.set_host_binding(std::string(host)); });
  parser.on("-p PORT", "--port PORT", "Port to listen for connections (defaults to 3000)",
            [this](std::string_view port) { config_.set_port(to_i32(port)); });
  parser.on("-s", "--ssl", "Enables SSL", [this] { ssl_requested_ = true; });
  parser.on("--ssl-key-file FILE", "SSL key file",
            [this](std::string_view file) { key_file_ = file; });
  parser.on("--ssl-cert-file FILE", "SSL certificate file",
            [this](std::string_view file) { cert_file_ = file; });
  parser.on("-h", "--help", "Shows this help", [&parser] {
    Stdio::puts(parser.to_s());
    exit_program(0);
  });
  // The hook runs before parse(), so the options it declares are known when the arguments are
  // read.
  if (config_.extra_options_hook) (*config_.extra_options_hook)(parser);
  parser.parse(std::vector<std::string>(args.begin(), args.end()));
  return parser;
}

void CLI::configure_ssl() {
  // File names given without "-s" have no effect, even when the files do not exist.
  if (!ssl_requested_) return;
  // A start that cannot serve TLS is a failed start: status 1, not 0.
  if (key_file_.empty() || !File::file(key_file_)) {
    Stdio::puts("SSL Key Not Found");
    exit_program(1);
  }
  if (cert_file_.empty() || !File::file(cert_file_)) {
    Stdio::puts("SSL Certificate Not Found");
    exit_program(1);
  }
  SSL ssl;
  // Both files have been checked by now, so no context is built for a missing one.
  ssl.set_key_file(key_file_);
  ssl.set_cert_file(cert_file_);
  config_.set_ssl(ssl.context());
}

}  // namespace Corvane
