#include "platform/runtime/main.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "platform/runtime/stdio.h"

namespace {

std::vector<std::function<void()>>& HANDLERS() {
  // Made on first use, so at_exit() also works while another file's static objects are being
  // initialized.
  static std::vector<std::function<void()>> handlers;
  return handlers;
}

ReportSink& REPORT_SINK() {
  static ReportSink sink;
  return sink;
}

// Each handler is taken off the list before it runs, so a handler that calls
// exit_program() or registers another one never makes a handler run twice.
void run_handlers() noexcept {
  auto& handlers = HANDLERS();
  while (!handlers.empty()) {
    std::function<void()> handler = std::move(handlers.back());
    handlers.pop_back();
    try {
      handler();
    } catch (...) {
      report_current_exception();
    }
  }
}

void flush_streams() noexcept {
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

int run_program(int argc, char** argv, const std::function<void(std::span<char*> args)>& body) {
  Stdio::line_buffer();
  std::span<char*> args(argv, static_cast<std::size_t>(argc));
  try {
    body(args.empty() ? args : args.subspan(1));
  } catch (...) {
    // The handlers run first and may print; the report comes last. Their own
    // failures are handled inside, so this one is the exception in hand again.
    run_handlers();
    report_current_exception();
    flush_streams();
    return 1;
  }
  run_handlers();
  flush_streams();
  return 0;
}

void at_exit(std::function<void()> handler) { HANDLERS().push_back(std::move(handler)); }

void exit_program(int status) {
  // Called from a handler, this drains the rest of the list in a nested loop; std::exit then ends
  // the process, so the outer loop never resumes.
  run_handlers();
  flush_streams();
  std::exit(status);
}

std::string exception_report(const std::exception& exception) {
  std::string report = exception.what();
  report += " (";
  report += exception_class_name(exception);
  report += ")\n";
  // The cast gives null for an exception not derived from Exception, and the report stays at one
  // line.
  if (const auto* ours = dynamic_cast<const Exception*>(&exception)) {
    for (const std::string& frame : ours->backtrace().frames()) {
      report += frame;
      report += '\n';
    }
  }
  return report;
}

void set_report_sink(ReportSink sink) { REPORT_SINK() = std::move(sink); }

void report(std::string_view report) noexcept {
  if (const ReportSink& sink = REPORT_SINK()) {
    try {
      sink(report);
    } catch (...) {
    }
    return;
  }
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

void report_current_exception() noexcept {
  try {
    throw;
  } catch (const std::exception& exception) {
    try {
      report(exception_report(exception));
    } catch (...) {  // no memory for the report: its message alone, without allocating
      report(exception.what());
      report("\n");
    }
  } catch (...) {
    report(" (unknown exception)\n");
  }
}
