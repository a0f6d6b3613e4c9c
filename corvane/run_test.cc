// Start-up: the command line, the environment, the ready and shutdown lines,
// SIGINT and TLS, with the test program run as a child process; run() and
// stop() in the "test" environment in-process.
#include "corvane/run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "corvane/corvane.h"
#include "corvane/release.h"
#include "corvane/test_support.h"
#include "platform/runtime/child_process.h"

// Handed to posix_spawn() so that the child gets this process's environment; POSIX leaves the
// declaration to the program.
extern char** environ;

namespace {

using Corvane::Release::kOlder;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

// The older release's ready and shutdown texts carry a line feed of their own.
std::string line(std::string text) { return text + (kOlder ? "\n\n" : "\n"); }

// Runs the test program to its end, with `env` (NAME=value, or -u NAME) in
// front of its arguments.
ChildProcess::Result run_app(std::vector<std::string> env, const std::vector<std::string>& args) {
  // Drops a CORVANE_ENV inherited from the test's own environment, so the program starts in
  // "development" unless a row sets the variable again. The entries of `env` come later in the
  // command and therefore win.
  std::vector<std::string> all = {"-u", "CORVANE_ENV"};
  all.insert(all.end(), env.begin(), env.end());
  all.push_back(TEST_APP_PATH);
  all.insert(all.end(), args.begin(), args.end());
  // The limit ends a program that starts to listen when the test expected it to exit.
  return ChildProcess::run("/usr/bin/env", all, "", {.time_limit = std::chrono::seconds(20)});
}

// Compared with the whole output, so column widths and line ends count too.
const std::string HELP =
    "    -b HOST, --bind HOST             Host to bind (defaults to 0.0.0.0)\n"
    "    -p PORT, --port PORT             Port to listen for connections (defaults to 3000)\n"
    "    -s, --ssl                        Enables SSL\n"
    "    --ssl-key-file FILE              SSL key file\n"
    "    --ssl-cert-file FILE             SSL certificate file\n"
    "    -h, --help                       Shows this help\n";

TEST(CorvaneCommandLine, Help) {
  // In the last case -h takes effect before the unknown -x is reported, so the status is still 0.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"--help"}, {"-h", "-x"}}) {
    SCOPED_TRACE(args.back());
    ChildProcess::Result result = run_app({}, args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, HELP);
  }
  // An option that the program adds itself is listed after the built-in ones.
  ChildProcess::Result extra = run_app({"TEST_APP_EXTRA_OPTION=1"}, {"-h"});
  EXPECT_EQ(extra.out, HELP + "    --greeting TEXT                  What / answers\n");
}

TEST(CorvaneCommandLine, ErrorsEndWithStatusOneAndNothingOnStandardOutput) {
  struct Row {
    std::vector<std::string> args;
    const char* message;
  };
  // Each text stops at the opening parenthesis, so what follows it is left open. 99999999999 is a
  // number but lies above 2147483647, the largest 32-bit signed value, and is refused just like
  // "abc".
  const Row rows[] = {
      {{"-p", "abc"}, "Invalid Int32: abc ("},
      {{"-p", "abc", "-h"}, "Invalid Int32: abc ("},  // the port is applied before the help
      {{"-p"}, "Missing option: -p ("},
      {{"-x"}, "Invalid option: -x ("},
      {{"--port=99999999999"}, "Invalid Int32: 99999999999 ("},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    ChildProcess::Result result = run_app({}, row.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, StartsWith(row.message));
  }
}

// In "test" run() returns right after the ready line, so the ready line shows
// what the command line and the environment made of the settings.
TEST(CorvaneCommandLine, ReadyLineInTheTestEnvironment) {
  struct Row {
    std::vector<std::string> env;
    std::vector<std::string> args;
    const char* ready;
  };
  // The rows fix how options combine. Of two -p the later one counts (81), but --port beats -p
  // even when -p comes last (81, not 80). A value may be attached, as in "-p8080", blanks around a
  // number are ignored, a stray "foo" does no harm, and "-x" after "--" is no longer an option.
  const Row rows[] = {
      {{"CORVANE_ENV=test"}, {}, "[test] Corvane is ready to lead at http://0.0.0.0:3000"},
      {{"CORVANE_ENV=test"},
       {"-b", "127.0.0.1", "-p", "8080"},
       "[test] Corvane is ready to lead at http://127.0.0.1:8080"},
      {{"CORVANE_ENV=test"}, {"-p8080"}, "[test] Corvane is ready to lead at http://0.0.0.0:8080"},
      {{"CORVANE_ENV=test"},
       {"--port=8080"},
       "[test] Corvane is ready to lead at http://0.0.0.0:8080"},
      {{"CORVANE_ENV=test"},
       {"-p", "80", "-p", "81"},
       "[test] Corvane is ready to lead at http://0.0.0.0:81"},
      {{"CORVANE_ENV=test"},
       {"--port", "81", "-p", "80"},
       "[test] Corvane is ready to lead at http://0.0.0.0:81"},
      {{"CORVANE_ENV=test"},
       {"-b", "10.0.0.1", "--bind", "127.0.0.1", "foo"},
       "[test] Corvane is ready to lead at http://127.0.0.1:3000"},
      {{"CORVANE_ENV=test"},
       {"-p", " 42 ", "--", "-x"},
       "[test] Corvane is ready to lead at http://0.0.0.0:42"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ready);
    ChildProcess::Result result = run_app(row.env, row.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, line(row.ready));
  }
  // With logging off nothing is written.
  ChildProcess::Result quiet = run_app({"CORVANE_ENV=test", "TEST_APP_LOGGING=0"}, {});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

// A port nobody listens on, found by binding port 0 and letting it go.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so the port is 0 and the kernel picks a free one, which getsockname() then reports in
  // network byte order.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The test program running while the test talks to it: standard output is read
// line by line as it arrives, and the program is ended by a real signal.
class LiveApp {
 public:
  LiveApp(std::vector<std::string> env, std::vector<std::string> args) {
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the new program. The copies made by dup2
    // do not carry the flag, so only its standard output and error stay connected.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // posix_spawn() does not search PATH, so env is given with its full path; env then starts the
    // test program in its own place, and pid_ remains valid for signals.
    std::vector<std::string> all = {"/usr/bin/env", "-u", "CORVANE_ENV"};
    all.insert(all.end(), env.begin(), env.end());
    all.push_back(TEST_APP_PATH);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in `all`, which must not be changed before the spawn.
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    // The write ends are closed in this process next. While one stayed open here, drain() would
    // never reach the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~LiveApp() {
    // wait() sets pid_ to 0, so a program already waited for is not signalled again. The test
    // matters because kill() with process id 0 would signal the test's own process group.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)wait();
    }
    ::close(out_);
    ::close(err_);
  }

  // The next line of standard output with its line end; empty after 10 s or
  // at the end of the output.
  std::string read_line() {
    while (pending_.find('\n') == std::string::npos) {
      pollfd wait_for{out_, POLLIN, 0};
      // The limit applies to each wait for more bytes, not to the line as a whole.
      if (::poll(&wait_for, 1, 10'000) <= 0) return "";
      char buffer[512];
      ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return "";
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
    // One read may bring several lines. With "a\nb" pending, `end` is 2, "a\n" is returned and "b"
    // stays for the next call.
    std::size_t end = pending_.find('\n') + 1;
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end);
    return line;
  }
  void interrupt() { ::kill(pid_, SIGINT); }
  // Waits for the end; the exit status, or 128 + the signal.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    // A program ended by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Whatever remains on standard output / standard error, once the program ended.
  std::string rest_of_output() { return pending_ + drain(out_); }
  std::string error_output() { return drain(err_); }

 private:
  // Reads until the other end is closed, so it blocks while the program still runs; call wait()
  // first.
  static std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  pid_t pid_ = 0;
  int out_ = -1;
  int err_ = -1;
  // Bytes read from the pipe but not yet returned as a line; rest_of_output() puts them in front
  // of what it drains.
  std::string pending_;
};

// The ready line comes before the program binds its port, so the first
// connection may have to wait for the program to listen.
std::string http_get(int port, std::string_view path) {
  // 500 attempts with 10 ms between them give the program about five seconds to start listening.
  for (int attempt = 0; attempt < 500; ++attempt) {
    HTTP::testing::RawClient client(port);
    if (!client.connected()) {
      ::usleep(10'000);
      continue;
    }
    // "Connection: close" asks the server to end the connection after its answer and not keep it
    // for another request.
    client.send("GET " + std::string(path) + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    return client.receive();
  }
  return "";
}

TEST(CorvaneStartUp, ServesUntilInterrupted) {
  int port = free_port();
  LiveApp app({}, {"-b", "127.0.0.1", "-p", std::to_string(port)});
  std::string ready =
      "[development] Corvane is ready to lead at http://127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(app.read_line(), ready + "\n");
  // The older text brings its own line feed and log() adds one, so an empty line follows. It has
  // to be taken here, or the next read would return it in place of the request's line.
  if (kOlder) {
    EXPECT_EQ(app.read_line(), "\n");
  }
  // The blank line that ends the headers is part of the expected text, so the greeting must stand
  // at the very start of the body.
  EXPECT_THAT(http_get(port, "/"), HasSubstr("\r\n\r\nHello, World!"));
  EXPECT_THAT(app.read_line(), ::testing::MatchesRegex(".* 200 GET / .*\n"));
  EXPECT_THAT(http_get(port, "/fail"), StartsWith("HTTP/1.1 500"));
  EXPECT_EQ(app.read_line(), "Exception: failing on purpose (ArgumentError)\n");
  // The image route is registered outside "test"; until images exist it answers 404.
  EXPECT_THAT(http_get(port, "/__corvane__/404.png"), StartsWith("HTTP/1.1 "));
  app.interrupt();
  EXPECT_EQ(app.wait(), 0);
  // Taken after wait(), when the pipe has an end. Only the ending is compared because the image
  // request may have logged something before it.
  std::string rest = app.rest_of_output();
  EXPECT_THAT(rest, ::testing::EndsWith(line("Corvane is going to take a rest!")));
}

// Both settings suppress the shutdown line, but only with logging off is the ready line missing
// too. In that case there is nothing to read first, and the retries in http_get() do the waiting.
TEST(CorvaneStartUp, InterruptWithoutMessages) {
  for (const char* env : {"TEST_APP_LOGGING=0", "TEST_APP_QUIET_SHUTDOWN=1"}) {
    SCOPED_TRACE(env);
    int port = free_port();
    LiveApp app({env}, {"-b", "127.0.0.1", "-p", std::to_string(port)});
    bool quiet = std::string_view(env) == "TEST_APP_LOGGING=0";
    if (!quiet) {
      ASSERT_THAT(app.read_line(), HasSubstr("Corvane is ready"));
    }
    EXPECT_THAT(http_get(port, "/"), HasSubstr("Hello, World!"));
    app.interrupt();
    EXPECT_EQ(app.wait(), 0);
    EXPECT_THAT(app.rest_of_output(), ::testing::Not(HasSubstr("take a rest")));
  }
}

// A port on 127.0.0.1 that someone else listens on.
class OccupiedPort {
 public:
  // The socket stays open until the destructor, so the port remains taken for as long as the
  // object lives.
  OccupiedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = std::to_string(ntohs(address.sin_port));
  }
  ~OccupiedPort() { ::close(fd_); }
  [[nodiscard]] const std::string& port() const { return port_; }

 private:
  int fd_;
  std::string port_;
};

// start() writes the ready line before listen() binds, so the line appears on standard output
// although the program ends with status 1.
TEST(CorvaneStartUp, PortInUseFailsAfterTheReadyLine) {
  OccupiedPort occupied;
  ChildProcess::Result result = run_app({}, {"-b", "127.0.0.1", "-p", occupied.port()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            line("[development] Corvane is ready to lead at http://127.0.0.1:" + occupied.port()));
  EXPECT_FALSE(result.err.empty());
  // An empty CORVANE_ENV is an environment of its own, not "development".
  ChildProcess::Result empty =
      run_app({"CORVANE_ENV="}, {"-b", "127.0.0.1", "-p", occupied.port()});
  // Here env first removes the variable and then sets it to the empty text, which shows up between
  // the brackets.
  EXPECT_EQ(empty.out, line("[] Corvane is ready to lead at http://127.0.0.1:" + occupied.port()));
}

// A key and a self-signed certificate made by the openssl tool for this test.
class Certificate {
 public:
  // The process id in the folder's name keeps test processes that run side by side apart.
  Certificate()
      : folder_(std::filesystem::temp_directory_path() /
                ("corvane-tls-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    // -nodes leaves the key without a passphrase, so the server can load it unattended.
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
        "-subj /CN=localhost -days 1 -keyout " +
        key() + " -out " + cert() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  ~Certificate() { std::filesystem::remove_all(folder_); }
  [[nodiscard]] std::string key() const { return folder_ / "server.key"; }
  [[nodiscard]] std::string cert() const { return folder_ / "server.crt"; }
  [[nodiscard]] std::string folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

std::string https_get(int port) {
  HTTP::testing::Client client;
  for (int attempt = 0; attempt < 500; ++attempt) {  // until it listens, as http_get()
    HTTP::testing::Fetch fetch =
        client.fetch("https://127.0.0.1:" + std::to_string(port) + "/", [](CURL* curl) {
          // The certificate is signed by itself and no authority vouches for it, so curl would
          // refuse the connection with its usual checks.
          curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
          curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        });
    // Only a failed connection is tried again. Any other result is returned at once, so a failed
    // handshake ends the loop too and shows up as a wrong body.
    if (fetch.result != CURLE_COULDNT_CONNECT) return fetch.body;
    ::usleep(10'000);
  }
  return "";
}

TEST(CorvaneStartUp, ServesTls) {
  // A static initializer runs once per process, so the global set-up is not repeated when the test
  // is.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
  ASSERT_TRUE(curl_ready);
  Certificate certificate;
  int port = free_port();
  LiveApp app({}, {"-b", "127.0.0.1", "-p", std::to_string(port), "-s", "--ssl-key-file",
                   certificate.key(), "--ssl-cert-file", certificate.cert()});
  // Only the first line is read; the older release's extra empty line stays in the pipe, where
  // nothing depends on it.
  ASSERT_EQ(app.read_line(), "[development] Corvane is ready to lead at https://127.0.0.1:" +
                                 std::to_string(port) + "\n");
  EXPECT_EQ(https_get(port), "Hello, World!");
  app.interrupt();
  EXPECT_EQ(app.wait(), 0);
}

// Files that cannot be found are reported on standard output, files with unusable content on
// standard error. In every row the expected output lacks a ready line, so the failure has to come
// before it.
TEST(CorvaneStartUp, TlsFilesMissingOrRefused) {
  Certificate certificate;
  // Placed in the certificate's folder, so it is deleted together with it.
  std::string garbage = certificate.folder() + "/garbage.pem";
  std::system(("echo nonsense > " + garbage).c_str());
  struct Row {
    std::vector<std::string> args;
    const char* out;
    const char* err;
  };
  // The key is examined before the certificate: with the same garbage for both, the message names
  // the key.
  const Row rows[] = {
      {{"-s"}, "SSL Key Not Found\n", ""},
      {{"-s", "--ssl-key-file", "/nonexistent.key"}, "SSL Key Not Found\n", ""},
      {{"-s", "--ssl-key-file", certificate.key()}, "SSL Certificate Not Found\n", ""},
      {{"-s", "--ssl-key-file", certificate.key(), "--ssl-cert-file", "/nonexistent.crt"},
       "SSL Certificate Not Found\n",
       ""},
      {{"-s", "--ssl-key-file", garbage, "--ssl-cert-file", garbage},
       "",
       "SSL_CTX_use_PrivateKey_file: "},
      {{"-s", "--ssl-key-file", certificate.key(), "--ssl-cert-file", garbage},
       "",
       "SSL_CTX_use_certificate_chain_file: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.out) + row.err);
    ChildProcess::Result result = run_app({}, row.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, row.out);
    // An empty expected text matches anything, so those rows say nothing about standard error.
    EXPECT_THAT(result.err, StartsWith(row.err));
  }
}

// Runs the framework inside the test process, where run() returns only because CORVANE_ENV is
// "test"; the log goes to memory and not to standard output.
class CorvaneRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Corvane::testing::reset();
    ::setenv("CORVANE_ENV", "test", 1);
    Corvane::config().set_logger(std::make_shared<Corvane::CommonLogHandler>(log_.file()));
  }
  // The variable belongs to the whole process, so it must not stay set for the tests that follow.
  void TearDown() override { ::unsetenv("CORVANE_ENV"); }
  Corvane::testing::LogCapture log_;
};

TEST_F(CorvaneRun, TestEnvironmentReturnsAfterTheReadyLine) {
  // The span's type is written out to choose the overload for strings; there are no arguments.
  Corvane::run(std::span<const std::string>());
  Corvane::Config& config = Corvane::config();
  EXPECT_EQ(log_.text(), line("[test] Corvane is ready to lead at http://0.0.0.0:3000"));
  EXPECT_TRUE(config.running());
  ASSERT_TRUE(config.server());
  // Running and listening are separate: start() sets the flag in every environment, while listen()
  // is skipped in "test".
  EXPECT_FALSE(config.server()->listening());
  EXPECT_TRUE(config.error_handlers().contains(404));
  // In "test" neither the SIGINT trap nor the image route is set up.
  EXPECT_FALSE(
      Corvane::RouteHandler::INSTANCE()->lookup_route("GET", "/__corvane__/a.png").found());
  // A successful stop() returns false, and it clears the running flag, which makes the second call
  // throw.
  EXPECT_FALSE(Corvane::stop());
  EXPECT_FALSE(config.running());
  EXPECT_THAT([] { Corvane::stop(); }, ThrowsMessage<Exception>("Corvane is already stopped."));
}

TEST_F(CorvaneRun, OwnPagesAndServersStay) {
  Corvane::error(404,
                 [](HTTP::ServerContext&, const std::exception&) { return std::string("own"); });
  // Port 1234 is never bound, since nothing listens in "test".
  auto preset = std::make_shared<HTTP::Server>("127.0.0.1", 1234, Corvane::Config::Handlers{});
  Corvane::config().set_server(preset);
  Corvane::run(std::span<const std::string>());
  // The older release always makes its own server.
  EXPECT_EQ(Corvane::config().server() == preset, !kOlder);
  HTTP::Request request("GET", "/");
  MemoryIO output;
  HTTP::ServerResponse response(output, request);
  HTTP::ServerContext context(request, response);
  // Calls the registered page directly with a context built by hand. "own" proves that the page
  // run() adds for 404 did not replace the earlier one.
  EXPECT_EQ(Corvane::config().error_handlers()[404](context, std::runtime_error("x")), "own");
}

TEST_F(CorvaneRun, StopFailures) {
  EXPECT_THAT([] { Corvane::stop(); }, ThrowsMessage<Exception>("Corvane is already stopped."));
  // Sets the flag without run(), the one way here to be running with no server.
  Corvane::config().set_running(true);
  if constexpr (kOlder) {
    // No such check in the older release: the server always exists when running.
    return;
  } else {
    EXPECT_THAT([] { Corvane::stop(); },
                ThrowsMessage<Exception>("Corvane.config.server is not set. Please use "
                                         "Corvane.run to set the server."));
  }
}

}  // namespace
