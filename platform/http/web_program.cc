/*
 * Runs a built program as a child process and talks to it over loopback TCP. The folder is filled
 * first; start() then picks a port, forks, execs the program and polls until a connection
 * succeeds, after which exchange() and abandon() each open a connection of their own to that port.
 * The process id and the stored exit status tie the methods together: whichever of
 * wait_until_accepting() and interrupt() reaps the child records its status, so the id is not
 * signalled once the system may have given it to another process.
 */
#include "platform/http/web_program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/http/server_test_support.h"

namespace HTTP::testing {

namespace {

constexpr auto TIME_LIMIT = std::chrono::seconds(20);

// A port that nothing listens on right now; the program binds it soon after.
int free_port() {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The zeroed address leaves the port 0, which asks the kernel to choose an unused one;
  // getsockname() reads the choice back. The descriptor closes on return and so frees the port for
  // the child.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (socket.closed() || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no free port");
  }
  return ntohs(address.sin_port);
}

// Turns a waitpid() status into one number, as shells do: exit code 3 gives 3, an end by SIGKILL
// (9) gives 137.
int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

WebProgram::WebProgram(std::string_view name) : name_(name) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (name_ + "_test.XXXXXX")).string();
  // mkdtemp() replaces the X's in place, so it needs the writable string, which then holds the
  // real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
}

WebProgram::~WebProgram() {
  // The child must end first, or it could still write into the folder while it is removed.
  // remove_all() takes away the images link itself, not the folder it points to.
  interrupt();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void WebProgram::lay_out_framework_folders(const std::filesystem::path& images) const {
  std::filesystem::create_directories(folder_ / "public");
  std::filesystem::create_directories(folder_ / "lib/corvane");
  std::filesystem::create_directory_symlink(images, folder_ / "lib/corvane/images");
}

void WebProgram::write_files(const Files& files) const {
  for (const auto& [path, text] : files) {
    std::filesystem::create_directories((folder_ / path).parent_path());
    std::ofstream(folder_ / path, std::ios::binary) << text;
  }
}

void WebProgram::start(const std::string& path, const Environment& environment,
                       std::optional<int> descriptor_limit) {
  port_ = free_port();
  const std::string port = std::to_string(port_);
  // The child changes folder before execl(), so a relative `path` would be looked up from folder_,
  // not from the test's working directory.
  const std::string program = std::filesystem::path(path).filename().string();
  const std::string out = (folder_ / "stdout.txt").string();
  const std::string err = (folder_ / "stderr.txt").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {  // the test process has one thread, so the child may set its environment
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failure here leaves by _exit(), which skips the exit handlers and stdio buffers copied
    // from the test process. The parent sees it as status 127.
    if (out_fd < 0 || err_fd < 0 || ::chdir(folder_.c_str()) != 0 ||
        ::dup2(out_fd, STDOUT_FILENO) < 0 || ::dup2(err_fd, STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    if (descriptor_limit) {
      // The hard limit is lowered too, so an unprivileged program cannot raise the soft one again.
      const rlimit limit{static_cast<rlim_t>(*descriptor_limit),
                         static_cast<rlim_t>(*descriptor_limit)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    }
    for (const auto& [variable, value] : environment) {
      if (value) {
        ::setenv(variable.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(variable.c_str());
      }
    }
    ::execl(path.c_str(), program.c_str(), "-b", "127.0.0.1", "-p", port.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  wait_until_accepting();
}

void WebProgram::wait_until_accepting() {
  const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
  // Each try is a real connection, so the program has accepted at least one before exchange()
  // opens its own.
  while (!RawClient(port_).connected()) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = exit_status(status);
      throw std::runtime_error(name_ + " ended before it listened; standard error:\n" + errors() +
                               "\nstandard output:\n" + output());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error(name_ + " does not accept connections");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the program is starting
  }
}

int WebProgram::interrupt() {
  if (status_) return *status_;
  if (pid_ <= 0) {  // never started; kill() would take -1 or 0 to mean many processes
    status_ = -1;
    return -1;
  }
  ::kill(pid_, SIGINT);
  const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
  int status = 0;
  // waitpid() gives 0 while the child runs. Polling keeps the deadline, which a blocking wait
  // could not; after SIGKILL the blocking wait is short and the result is 137.
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  status_ = exit_status(status);
  return *status_;
}

std::string WebProgram::output() const { return contents(folder_ / "stdout.txt"); }
std::string WebProgram::errors() const { return contents(folder_ / "stderr.txt"); }

std::string WebProgram::exchange(std::string_view request) const {
  RawClient client(port_);
  if (!client.connected()) throw std::runtime_error(name_ + " refused the connection");
  client.send(request);
  std::string answer = client.receive();
  if (!client.saw_close()) throw std::runtime_error("no whole answer within the time limit");
  return answer;
}

void WebProgram::abandon(std::string_view bytes, bool reset) const {
  RawClient client(port_);
  if (!client.connected()) throw std::runtime_error(name_ + " refused the connection");
  client.send(bytes);
  if (reset) client.reset();
}

std::string closing_request(std::string_view method, std::string_view resource,
                            std::string_view more_headers, std::string_view body) {
  // No Content-Length is added: a request with a body must bring its own in `more_headers`.
  return std::string(method) + " " + std::string(resource) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         std::string(more_headers) + "Connection: close\r\n\r\n" + std::string(body);
}

}  // namespace HTTP::testing
