#include "platform/http/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

namespace HTTP {
namespace {

// "call: " and the first queued error's text; empties the queue.
TLSError failure(const char* call) {
  unsigned long code = ERR_get_error();
  std::string text = "Unknown or no error";
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text = buffer;
  }
  ERR_clear_error();
  return TLSError(std::string(call) + ": " + text);
}

}  // namespace

void TLSContext::FreeContext::operator()(ssl_ctx_st* context) const noexcept {
  SSL_CTX_free(context);
}

TLSContext::TLSContext() {
  ERR_clear_error();
  context_.reset(SSL_CTX_new(TLS_server_method()));
  if (!context_) throw failure("SSL_CTX_new");
  SSL_CTX* context = context_.get();
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // A client that drops the connection without a close alert ends its stream;
  // it does not break the server's read.
  SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_IGNORE_UNEXPECTED_EOF |
                                   SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
}

void TLSContext::use_private_key_file(std::string_view path) {
  ERR_clear_error();
  if (SSL_CTX_use_PrivateKey_file(context_.get(), std::string(path).c_str(), SSL_FILETYPE_PEM) !=
      1) {
    throw failure("SSL_CTX_use_PrivateKey_file");
  }
}

void TLSContext::use_certificate_chain_file(std::string_view path) {
  ERR_clear_error();
  if (SSL_CTX_use_certificate_chain_file(context_.get(), std::string(path).c_str()) != 1) {
    throw failure("SSL_CTX_use_certificate_chain_file");
  }
}

}  // namespace HTTP
