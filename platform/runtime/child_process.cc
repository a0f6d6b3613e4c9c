/*
 * Starts a program with its standard streams tied to pipes, or to a pseudo-terminal for its
 * output, then serves them from one poll loop until both output streams end or the time limit
 * passes. Afterwards it reaps the child and turns the wait status into one number. The loop keeps
 * no separate flags: a closed descriptor is its record that a stream is finished.
 */
#include "platform/runtime/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/exception.h"
#include "platform/io/file_descriptor.h"

extern char** environ;

namespace ChildProcess {
namespace {

// Reads errno, so nothing that may change errno can come between the failed call and this one.
// posix_spawn returns its error instead, which run() first copies into errno.
[[noreturn]] void fail(const std::string& what) {
  throw Exception(what + ": " + std::strerror(errno));
}

// The two ends of a pipe; the parent keeps one of each child stream's.
struct Pipe {
  FileDescriptor read;
  FileDescriptor write;
};

void open_pipe(Pipe& pipe) {
  int fds[2];
  // Close-on-exec keeps the parent's ends out of the child, which would never see the end of its
  // input while holding a copy of the write end.
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
  pipe.read = FileDescriptor(fds[0]);
  pipe.write = FileDescriptor(fds[1]);
}

// Reads what is there into `out`; closes `fd` at the end of the stream. A
// pseudo-terminal reports its end as EIO once the child's side is closed.
void drain(FileDescriptor& fd, std::string& out) {
  char buffer[8192];
  ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  fd.close();
}

}  // namespace

Result run(const std::string& path, const std::vector<std::string>& args, std::string_view input,
           const Options& options) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe in, out, err;
  open_pipe(in);
  open_pipe(err);
  if (options.stdout_terminal) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) fail("openpty");
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    out.read = FileDescriptor(master);
    out.write = FileDescriptor(slave);
  } else {
    open_pipe(out);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies dup2 makes do not carry close-on-exec, so these three stay open in the new program
  // while the originals close.
  posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    errno = spawned;
    fail("posix_spawn " + path);
  }
  // As long as the parent held a write end too, reading the child's output would never reach its
  // end.
  in.read.close();
  out.write.close();
  err.write.close();
  ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);

  Result result;
  std::size_t written = 0;
  if (input.empty()) in.write.close();
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  while (!out.read.closed() || !err.read.closed()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    std::array<pollfd, 3> polls{
        {{in.write.get(), POLLOUT, 0}, {out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}}};
    if (::poll(polls.data(), polls.size(), static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    if (polls[0].revents != 0) {
      ssize_t n = ::write(in.write.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A pipe may take just part of the input, so `written` carries over between rounds. An error
      // such as EPIPE, from a child that stopped reading, ends the input without failing the run.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        in.write.close();
      }
    }
    if (polls[1].revents != 0) drain(out.read, result.out);
    if (polls[2].revents != 0) drain(err.read, result.err);
  }
  in.write.close();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that exits with 3 gives 3; one killed by SIGKILL, signal 9, gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace ChildProcess
