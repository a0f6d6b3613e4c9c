#include "vellamy/test/vellamy_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace VellamyTest {

namespace {

constexpr auto TIME_LIMIT = std::chrono::seconds(20);

// Owns one socket; closed when it goes away.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket() failed");
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { ::close(fd_); }
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port that nothing listens on right now; the program binds it soon after.
int free_port() {
  Socket socket;
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no free port");
  }
  return ntohs(address.sin_port);
}

bool connects(int port) {
  Socket socket;
  const sockaddr_in address = loopback(port);
  return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

Answer parse_answer(std::string raw) {
  Answer answer;
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (raw.size() < 12 || head_end == std::string::npos) {
    answer.raw = std::move(raw);
    return answer;
  }
  answer.status = std::stoi(raw.substr(9, 3));
  std::size_t line = raw.find("\r\n") + 2;
  while (line < head_end) {
    const std::size_t end = raw.find("\r\n", line);
    const std::size_t colon = raw.find(':', line);
    if (colon < end) {
      std::size_t value = colon + 1;
      while (value < end && raw[value] == ' ') ++value;
      answer.headers[lower(raw.substr(line, colon - line))] = raw.substr(value, end - value);
    }
    line = end + 2;
  }
  answer.body = raw.substr(head_end + 4);
  answer.raw = std::move(raw);
  return answer;
}

VellamyProcess::VellamyProcess(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vellamy_test.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  std::filesystem::create_directories(folder_ / "public");
  std::filesystem::create_directories(folder_ / "lib/corvane");
  std::filesystem::create_directory_symlink(CORVANE_IMAGES, folder_ / "lib/corvane/images");
  for (const auto& [path, contents] : files) {
    std::filesystem::create_directories((folder_ / path).parent_path());
    std::ofstream(folder_ / path, std::ios::binary) << contents;
  }
  port_ = free_port();
  const std::string port = std::to_string(port_);
  const std::string out = (folder_ / "stdout.txt").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log < 0 || ::chdir(folder_.c_str()) != 0 || ::dup2(log, STDOUT_FILENO) < 0) ::_exit(127);
    ::execl(VELLAMY_PATH, "vellamy", "-b", "127.0.0.1", "-p", port.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  wait_until_accepting();
}

void VellamyProcess::wait_until_accepting() {
  const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
  while (!connects(port_)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      throw std::runtime_error("vellamy ended before it listened; output:\n" + output());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("vellamy does not accept connections");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the program is starting
  }
}

VellamyProcess::~VellamyProcess() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

int VellamyProcess::stop() {
  if (status_) return *status_;
  ::kill(pid_, SIGINT);
  const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return *status_;
}

std::string VellamyProcess::output() const {
  std::ifstream in(folder_ / "stdout.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// Connects to `port` and sends all of `bytes`, with the exchange's time limit.
void connect_and_send(const Socket& socket, int port, std::string_view bytes) {
  const sockaddr_in address = loopback(port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("connect failed");
  }
  timeval limit{static_cast<time_t>(TIME_LIMIT.count()), 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(socket.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

void VellamyProcess::abandon(std::string_view bytes, bool reset) const {
  Socket socket;
  connect_and_send(socket, port_, bytes);
  if (reset) {
    const linger now{1, 0};  // closing with a zero linger time sends RST
    ::setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
  }
}

std::string VellamyProcess::exchange(std::string_view request) const {
  Socket socket;
  connect_and_send(socket, port_, request);
  std::string answer;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (n < 0) throw std::runtime_error("no answer within the time limit");
    if (n == 0) return answer;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
}

Answer VellamyProcess::request(std::string_view method, std::string_view resource,
                               std::string_view body) const {
  std::string request = std::string(method) + " " + std::string(resource) +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!body.empty()) {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  }
  return parse_answer(exchange(request + "\r\n" + std::string(body)));
}

}  // namespace VellamyTest
