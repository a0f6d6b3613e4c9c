// A small program for the runtime's tests: argv[1] picks what it does, so that
// each way of ending a program can be watched from outside.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/runtime/main.h"
#include "platform/runtime/stdio.h"

// Outside an anonymous namespace so that the backtrace can name it.
[[gnu::noinline]] void probe_failing_step() { throw ArgumentError("Invalid Float64: 1,5"); }

namespace {

void run(std::string_view mode, std::span<char*> args) {
  at_exit([] { Stdio::puts("first registered"); });
  at_exit([] { Stdio::puts("last registered"); });
  if (mode == "lines") {
    Stdio::puts("one");
    Stdio::print("two");
    std::printf(" and %s\n", "printf");
    std::cout << "cout" << std::endl;
    Stdio::puts("");
    Stdio::print("no line end");
  } else if (mode == "raise") {
    Stdio::puts("before");
    probe_failing_step();
  } else if (mode == "raise-empty") {
    throw Exception();
  } else if (mode == "raise-std") {
    throw std::out_of_range("gone");
  } else if (mode == "raise-other") {
    throw 42;
  } else if (mode == "exit") {
    Stdio::puts("before");
    Stdio::print("partial");
    exit_program(3);
  } else if (mode == "handler-raises") {
    at_exit([] { throw IndexError(); });
    at_exit([] { exit_program(4); });  // exits with the handlers not yet run
  } else if (mode == "echo") {
    while (auto line = Stdio::read_line()) Stdio::puts("<" + *line + ">");
  } else if (mode == "tty") {
    Stdio::puts(Stdio::stdout_tty() ? "terminal" : "no terminal");
  } else if (mode == "killed") {
    Stdio::puts("whole line");
    std::fputs("error line\n", stderr);
    Stdio::print("unfinished");
    ::raise(SIGKILL);
  } else if (mode == "args") {
    for (char* arg : args) Stdio::puts(arg);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return run_program(argc, argv, [](std::span<char*> args) {
    run(args.empty() ? "" : args[0], args.empty() ? args : args.subspan(1));
  });
}
