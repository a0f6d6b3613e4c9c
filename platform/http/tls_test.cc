/*
 * Exercises TLS from loading PEM files to serving HTTPS over real connections. The first test only
 * loads files into a context and checks the error text; the others build a throwaway certificate,
 * start a live server with it and talk to it from client code. Clients are of three kinds: libcurl
 * for ordinary requests, a raw socket for bytes that are no proper handshake, and OpenSSL run
 * directly on a raw socket where a test must control how a connection ends. Two tests also compare
 * the count of open descriptors before and after, so a connection that the server fails to release
 * shows up.
 */
#include "platform/http/tls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/http/server_test_support.h"
#include "platform/http/test_support.h"

namespace {

using HTTP::ServerContext;
using HTTP::testing::Client;
using HTTP::testing::Fetch;
using HTTP::testing::handler;
using HTTP::testing::LiveServer;
using HTTP::testing::open_descriptors;
using HTTP::testing::RawClient;
using HTTP::testing::run_client_stalled;
using HTTP::testing::ScaledTimeLimits;
using ::testing::StartsWith;

// A fresh P-256 key and a self-signed certificate for "localhost", written as
// PEM files into a folder of their own; removed with the object.
class TestCertificate {
 public:
  TestCertificate() {
    // The process id keeps test processes running side by side apart, and the counter keeps
    // objects within one process apart: the first gets a name ending in ".1", the second ".2".
    folder_ = std::filesystem::temp_directory_path() /
              ("http_tls_test." + std::to_string(::getpid()) + "." + std::to_string(++count_));
    std::filesystem::create_directories(folder_);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from a minute ago until an hour from now; the past start leaves room for a client that
    // compares whole seconds or a slightly different clock.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate its own authority: clients
    // verify the server by passing this very file as CURLOPT_CAINFO. Signing comes last because
    // the signature covers every field set above.
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    FILE* file = std::fopen(key_file().c_str(), "w");
    // No cipher and no passphrase are given, so the key is written unencrypted and loads without a
    // prompt.
    PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
    file = std::fopen(certificate_file().c_str(), "w");
    PEM_write_X509(file, certificate);
    std::fclose(file);
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
  ~TestCertificate() { std::filesystem::remove_all(folder_); }

  [[nodiscard]] std::string key_file() const { return folder_ / "server.key"; }
  [[nodiscard]] std::string certificate_file() const { return folder_ / "server.crt"; }
  // A server context presenting this key and certificate.
  [[nodiscard]] std::shared_ptr<HTTP::TLSContext> context() const {
    auto tls = std::make_shared<HTTP::TLSContext>();
    tls->use_private_key_file(key_file());
    tls->use_certificate_chain_file(certificate_file());
    return tls;
  }

 private:
  static inline int count_ = 0;
  std::filesystem::path folder_;
};

// Runs `load` and returns the TLSError's message, or "no failure" when nothing was thrown. An
// exception of another type passes through and fails the test.
std::string failure_of(const std::function<void()>& load) {
  try {
    load();
  } catch (const HTTP::TLSError& error) {
    EXPECT_EQ(error.class_name(), "HTTP::TLSError");
    return error.what();
  }
  return "no failure";
}

TEST(HTTPTLS, LoadFailuresNameTheCallAndOpenSSLsFirstError) {
  TestCertificate certificate;
  HTTP::TLSContext context;
  // The "error:" after the call's name comes from OpenSSL's own formatting, so matching it shows
  // that a queued error was found, not the "Unknown or no error" fallback.
  EXPECT_THAT(failure_of([&] { context.use_private_key_file("/nonexistent/key.pem"); }),
              StartsWith("SSL_CTX_use_PrivateKey_file: error:"));
  // A certificate is no key, and a key is no certificate chain.
  EXPECT_THAT(failure_of([&] { context.use_private_key_file(certificate.certificate_file()); }),
              StartsWith("SSL_CTX_use_PrivateKey_file: error:"));
  EXPECT_THAT(failure_of([&] { context.use_certificate_chain_file(certificate.key_file()); }),
              StartsWith("SSL_CTX_use_certificate_chain_file: error:"));
  // The same context that refused three loads now takes the matching pair, so a failed load does
  // not spoil it for later ones.
  EXPECT_EQ(failure_of([&] {
              context.use_private_key_file(certificate.key_file());
              context.use_certificate_chain_file(certificate.certificate_file());
            }),
            "no failure");
}

TEST(HTTPTLS, ServesHTTPSAndSurvivesAFailedHandshake) {
  TestCertificate certificate;
  auto tls = certificate.context();
  LiveServer live({handler([](ServerContext& context) {
                    context.response().write("secret " + context.request().body().read_all());
                  })},
                  tls);
  live.run_client([&] {
    // Plain HTTP to the TLS port: that handshake fails, and only that connection ends.
    RawClient plain(live.port());
    plain.send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    (void)plain.receive();
    EXPECT_TRUE(plain.saw_end());

    Client client;
    auto secure = [&](CURL* curl) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, certificate.certificate_file().c_str());
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);  // the name is "localhost", the URL an IP
      curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    };
    Fetch first = client.fetch(live.url("/", "https"), [&](CURL* curl) {
      secure(curl);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "words");
    });
    EXPECT_EQ(first.result, CURLE_OK) << curl_easy_strerror(first.result);
    EXPECT_EQ(first.body, "secret words");
    // Zero new connects shows that the server kept the TLS connection after the POST. The request
    // has no body, so only the handler's prefix comes back.
    Fetch second = client.fetch(live.url("/", "https"), secure);
    EXPECT_EQ(second.body, "secret ");
    EXPECT_EQ(second.connects, 0);

    // Versions below TLS 1.2 are refused.
    Fetch old = client.fetch(live.url("/", "https"), [&](CURL* curl) {
      secure(curl);
      // The protocol version is settled in the handshake, so the request must not travel over the
      // connection kept from above.
      curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
      // Set after secure(), whose TLS 1.2 minimum it replaces. The two values combine into a
      // range: at least TLS 1.0, at most TLS 1.1.
      curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                       static_cast<long>(CURL_SSLVERSION_TLSv1_0) |
                           static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_1));
    });
    EXPECT_NE(old.result, CURLE_OK);
  });
}

TEST(HTTPTLS, AClientThatResetsAKeptConnectionEndsOnlyThatConnection) {
  TestCertificate certificate;
  auto tls = certificate.context();
  LiveServer live({handler([](ServerContext& context) { context.response().write("kept"); })}, tls);
  live.run_client([&] {
    // The reset reaches the server while it waits for the next request; its
    // close alert then goes to a broken socket, which must not raise SIGPIPE.
    RawClient raw(live.port());
    SSL_CTX* client_context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(client_context);
    SSL_set_fd(ssl, raw.fd());
    EXPECT_EQ(SSL_connect(ssl), 1);
    std::string request = "GET / HTTP/1.1\r\nHost: t\r\n\r\n";
    EXPECT_GT(SSL_write(ssl, request.data(), static_cast<int>(request.size())), 0);
    std::string answer;
    char buffer[1024];
    int n = 0;
    // Reads on until the body has arrived, since the head and body may come in separate records;
    // stopping earlier could reset the connection in mid-answer.
    while (answer.find("\r\n\r\nkept") == std::string::npos &&
           (n = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
    // SSL_free() sends no close alert and leaves the descriptor open, as SSL_set_fd() only lends
    // it. The server therefore learns of the end from the reset below.
    SSL_free(ssl);
    SSL_CTX_free(client_context);
    raw.reset();

    // A fresh connection that is served normally proves that the server process outlived the
    // reset.
    Client client;
    Fetch fetch = client.fetch(live.url("/", "https"), [&](CURL* curl) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, certificate.certificate_file().c_str());
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    });
    EXPECT_EQ(fetch.result, CURLE_OK) << curl_easy_strerror(fetch.result);
    EXPECT_EQ(fetch.body, "kept");
  });
}

// A TLS client on a raw socket, so that a test chooses when its bytes go out.
class TLSClient {
 public:
  TLSClient(SSL_CTX* context, int port) : raw_(port, 2.0), ssl_(SSL_new(context)) {
    SSL_set_fd(ssl_, raw_.fd());
    connected_ = SSL_connect(ssl_) == 1;
  }
  // The session goes first, while raw_ still holds the descriptor that it borrows; members are
  // destroyed after this body.
  ~TLSClient() { SSL_free(ssl_); }
  TLSClient(const TLSClient&) = delete;
  TLSClient& operator=(const TLSClient&) = delete;

  [[nodiscard]] bool connected() const { return connected_; }
  void send(std::string_view bytes) {
    SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
  }
  // Reads until `until` appears or the stream ends; ended() then says which.
  std::string receive(std::string_view until = {}) {
    std::string received;
    char buffer[1024];
    while (until.empty() || received.find(until) == std::string::npos) {
      int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n <= 0) {
        int error = SSL_get_error(ssl_, n);
        // A close alert or a broken socket counts as the end. EAGAIN only means that no data came
        // in time, so the connection is still open and ended() stays false.
        ended_ = error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && errno != EAGAIN);
        break;
      }
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
  }
  [[nodiscard]] bool ended() const { return ended_; }
  // Goes to the socket directly, past the session, so the server sees the TCP stream end without a
  // close alert.
  void shutdown_write() { raw_.shutdown_write(); }

 private:
  RawClient raw_;
  SSL* ssl_;
  bool connected_ = false;
  bool ended_ = false;
};

TEST(HTTPTLS, AStalledHandshakeEndsAtItsTimeLimit) {
  ScaledTimeLimits limits(0.002);  // 0.12 s
  TestCertificate certificate;
  auto tls = certificate.context();
  LiveServer live({handler([](ServerContext&) {})}, tls);
  // Counted with the server already listening, so only descriptors of the connections below can
  // make a difference.
  const std::size_t idle = open_descriptors();
  testing::internal::CaptureStderr();
  live.run_client([&] {
    RawClient silent(live.port(), 5.0);
    RawClient partial(live.port(), 5.0);
    // The explicit length is needed because the fifth byte is zero, where a plain C string would
    // stop.
    partial.send(std::string("\x16\x03\x01\x02\x00\x01", 6));  // a ClientHello's first bytes
    EXPECT_EQ(silent.receive(), "");
    EXPECT_TRUE(silent.saw_end());
    EXPECT_EQ(partial.receive(), "");
    EXPECT_TRUE(partial.saw_end());
  });
  // A client that is too slow is an expected event, so the server writes nothing to stderr about
  // it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(open_descriptors(), idle);
}

TEST(HTTPTLS, SeesTheEndOfAStreamThatArrivesWithItsLastBytes) {
  TestCertificate certificate;
  auto tls = certificate.context();
  LiveServer live({handler([](ServerContext& context) {
                    context.response().write(context.request().body().read_all());
                  })},
                  tls);
  SSL_CTX* client_context = SSL_CTX_new(TLS_client_method());
  const std::string get = "GET / HTTP/1.1\r\nHost: t\r\n\r\n";
  // One ending per row: a complete request, and a request that promises 9 body bytes but delivers
  // 3. The end of the stream thus meets the server once between requests and once within a body.
  const std::string lasts[] = {get, "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 9\r\n\r\nabc"};
  constexpr std::size_t PER_ROW = 10;
  const std::size_t idle = open_descriptors();
  // Declared outside the lambdas because the connections live through three phases: a first
  // exchange, the stalled send and the final check.
  std::vector<std::unique_ptr<TLSClient>> clients;
  live.run_client([&] {
    for (std::size_t i = 0; i < PER_ROW * std::size(lasts); ++i) {
      auto& client = clients.emplace_back(std::make_unique<TLSClient>(client_context, live.port()));
      ASSERT_TRUE(client->connected());
      client->send(get);
      EXPECT_THAT(client->receive("\r\n\r\n"), StartsWith("HTTP/1.1 200 OK"));
    }
  });
  run_client_stalled([&] {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      // Ten connections per row: 0 to 9 send lasts[0], 10 to 19 send lasts[1]. The end follows the
      // bytes directly, so that both can be waiting when the server next looks.
      clients[i]->send(lasts[i / PER_ROW]);
      clients[i]->shutdown_write();
    }
  });
  live.run_client([&] {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      (void)clients[i]->receive();
      // The time limits are not scaled here, so a server that missed the end would keep waiting
      // for 60 s within a body or 75 s between requests, and the client would find its connection
      // open.
      EXPECT_TRUE(clients[i]->ended()) << "connection " << i << " still open";
    }
  });
  // Closes the client sockets before the count below, which would otherwise include them.
  clients.clear();
  SSL_CTX_free(client_context);
  EXPECT_EQ(open_descriptors(), idle);
}

}  // namespace
