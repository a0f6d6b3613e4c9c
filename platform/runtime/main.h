// The program runtime: every program's main() hands its top-level statements to
// run_program(), which sets up the standard streams, runs the statements and
// decides how the process ends.
//
//   int main(int argc, char** argv) {
//     return run_program(argc, argv, [](std::span<char*> args) {
//       at_exit([] { Stdio::puts("bye"); });
//       Stdio::puts("hello");            // "hello", then "bye"; status 0
//     });
//   }
//
// Every way out runs the handlers registered with at_exit(), once each, the
// latest registered first:
// - the body returns: status 0;
// - exit_program(status) anywhere: that status;
// - an exception escapes the body: the handlers run, then standard error gets
//   exception_report(), and the status is 1.
// Both standard streams are flushed on every one of these paths. Failures that
// the design stops elsewhere (a request's chain, a task's boundary) never reach
// here. Signals keep their default handling.
#pragma once

#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// Runs `body` with the arguments after the program name and returns the exit
// status for main() to return (0, or 1 after an unhandled exception). Standard
// output and standard error are line-buffered from here on (see stdio.h).
[[nodiscard]] int run_program(int argc, char** argv,
                              const std::function<void(std::span<char*> args)>& body);

// Registers `handler` to run when the program ends. A handler that throws is
// reported on standard error like an unhandled exception, and the remaining
// handlers still run; the exit status is not changed by it.
void at_exit(std::function<void()> handler);

// Ends the process with `status`: runs the at-exit handlers, flushes both
// standard streams, exits. Called from a handler, it goes on with the handlers
// not yet run.
[[noreturn]] void exit_program(int status);

// The report of an unhandled exception: its message (empty when it has none),
// " (", its class name, ")\n", then each backtrace frame followed by "\n". The
// standard library's exceptions carry no backtrace, so theirs is the first line.
[[nodiscard]] std::string exception_report(const std::exception& exception);

// Where reports of failures go: the program's final report, a task's or a
// request's failure, a refused connection. Standard error by default.
using ReportSink = std::function<void(std::string_view report)>;
// Sends every later report to `sink`; an empty sink restores standard error.
void set_report_sink(ReportSink sink);
// Writes `report` (whole lines) to the sink. A sink that throws loses the report.
void report(std::string_view report) noexcept;
// Reports the exception being handled: exception_report() for a std::exception,
// " (unknown exception)\n" for anything else. Only for use inside a catch block.
void report_current_exception() noexcept;
