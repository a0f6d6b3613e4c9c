// Applies CORVANE_ENV, the command line and TLS to the configuration, at once
// on construction:
//
//   -b, --bind HOST    -p, --port PORT    -s, --ssl    --ssl-key-file FILE
//   --ssl-cert-file FILE    -h, --help
//
// "-h" prints the help and ends the process with status 0. A bad option throws
// (the program ends with status 1 and standard output stays empty).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/config.h"
#include "platform/options/option_parser.h"

namespace Corvane {

class CLI {
 public:
  // Reads the environment, parses `args` (the program's arguments without its
  // name) and configures TLS. Throws OptionParser::InvalidOption,
  // OptionParser::MissingOption, ArgumentError "Invalid Int32: ..." and
  // HTTP::TLSError. Ends the process for "-h", and with status 1 when TLS is
  // asked for and a file is missing.
  explicit CLI(std::span<const std::string> args);

  // CORVANE_ENV, also when empty, becomes `env`.
  void read_env();
  // Declares the options (and the program's, through extra_options_hook) and
  // applies `args`.
  OptionParser parse(std::span<const std::string> args);
  // Only when "-s" was given: loads the key, then the certificate, into `ssl`.
  void configure_ssl();

  [[nodiscard]] bool ssl_requested() const noexcept { return ssl_requested_; }
  [[nodiscard]] const std::string& key_file() const noexcept { return key_file_; }
  [[nodiscard]] const std::string& cert_file() const noexcept { return cert_file_; }

 private:
  bool ssl_requested_ = false;
  std::string key_file_;
  std::string cert_file_;
  Config& config_;
};

}  // namespace Corvane
