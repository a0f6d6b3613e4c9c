// Loads the TLS private key and certificate chain for the server:
//
//   Corvane::SSL ssl;
//   ssl.set_key_file("server.key");      // PEM
//   ssl.set_cert_file("server.crt");
//   Corvane::config().set_ssl(ssl.context());
#pragma once

#include <memory>
#include <string_view>

#include "platform/http/tls.h"

namespace Corvane {

class SSL {
 public:
  // A new TLS server context. Throws HTTP::TLSError when OpenSSL cannot make one.
  SSL() : context_(std::make_shared<HTTP::TLSContext>()) {}

  // Throws HTTP::TLSError "SSL_CTX_use_PrivateKey_file: ..." when refused.
  void set_key_file(std::string_view path) { context_->use_private_key_file(path); }
  // Throws HTTP::TLSError "SSL_CTX_use_certificate_chain_file: ..." when refused.
  void set_cert_file(std::string_view path) { context_->use_certificate_chain_file(path); }

  [[nodiscard]] const std::shared_ptr<HTTP::TLSContext>& context() const noexcept {
    return context_;
  }

 private:
  std::shared_ptr<HTTP::TLSContext> context_;
};

}  // namespace Corvane
