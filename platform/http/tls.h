// A TLS server context (OpenSSL 3): the private key and certificate chain that
// the server presents, and the protocol settings of every session it accepts.
//
//   auto tls = std::make_shared<HTTP::TLSContext>();
//   tls->use_private_key_file("server.key");            // PEM
//   tls->use_certificate_chain_file("server.crt");     // PEM, leaf first
//   server.set_tls(tls);
//
// Sessions use TLS 1.2 or later (SSL 2, SSL 3, TLS 1.0 and 1.1 are off) and
// prefer the server's cipher order. A context is set up before the server
// listens and only read afterwards.
#pragma once

#include <memory>
#include <string_view>

#include "platform/exception.h"

struct ssl_ctx_st;

namespace HTTP {

// OpenSSL refused a key or certificate file. The message names the call, then
// ": " and the text of OpenSSL's first queued error, or "Unknown or no error".
class TLSError final : public Exception {
 public:
  using Exception::Exception;
  std::string_view class_name() const noexcept override { return "HTTP::TLSError"; }
};

class TLSContext {
 public:
  // A context without key or certificate. Throws TLSError when OpenSSL cannot
  // make one.
  TLSContext();
  TLSContext(const TLSContext&) = delete;
  TLSContext& operator=(const TLSContext&) = delete;

  // Loads the private key from a PEM file. Throws TLSError
  // "SSL_CTX_use_PrivateKey_file: ..."; the context keeps its earlier key then.
  void use_private_key_file(std::string_view path);
  // Loads the certificate chain from a PEM file. Throws TLSError
  // "SSL_CTX_use_certificate_chain_file: ...".
  void use_certificate_chain_file(std::string_view path);

  // The OpenSSL context, for the server's sessions.
  [[nodiscard]] ssl_ctx_st* get() const noexcept { return context_.get(); }

 private:
  struct FreeContext {
    void operator()(ssl_ctx_st* context) const noexcept;
  };
  std::unique_ptr<ssl_ctx_st, FreeContext> context_;
};

}  // namespace HTTP
