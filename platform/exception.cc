/*
 * Records raw return addresses when an Exception is constructed and turns them into readable lines
 * only when frames() is called, so a throw does not pay for symbol lookup. The same demangling
 * serves function names in a trace and the names of exception types from outside the Exception
 * hierarchy.
 */
#include "platform/exception.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

std::string demangle(const char* name) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so it must be released with free, not delete.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  // Names that are not mangled C++, such as plain C functions, fail to demangle and are returned
  // unchanged.
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

}  // namespace

Backtrace Backtrace::capture(int skip) noexcept {
  Backtrace trace;
  // The spare slots make up for skipped frames: with skip = 1, two of 56 are dropped and 48 can
  // still be kept.
  std::array<void*, MAX_FRAMES + 8> raw{};
  int taken = ::backtrace(raw.data(), static_cast<int>(raw.size()));
  int first = std::min(taken, skip + 1);  // +1: this function's own frame
  for (int i = first; i < taken && trace.size_ < MAX_FRAMES; ++i) {
    trace.addresses_[trace.size_++] = raw[static_cast<std::size_t>(i)];
  }
  return trace;
}

std::vector<std::string> Backtrace::frames() const {
  std::vector<std::string> lines;
  lines.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    void* address = addresses_[i];
    Dl_info info{};
    char offset[32];
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
      std::snprintf(offset, sizeof offset, "%p", address);
      lines.emplace_back(offset);
      continue;
    }
    // Subtracting the load base gives an offset that stays the same when the binary is loaded at
    // another address.
    auto relative = reinterpret_cast<std::uintptr_t>(address) -
                    reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    std::snprintf(offset, sizeof offset, "+0x%zx", static_cast<std::size_t>(relative));
    std::string line = info.dli_sname ? demangle(info.dli_sname) + " at " : std::string("?? at ");
    lines.push_back(line + info.dli_fname + offset);
  }
  return lines;
}

// Skips one frame more than capture() itself, to leave out this constructor.
Exception::Exception(const std::string& message)
    : std::runtime_error(message), backtrace_(Backtrace::capture(1)) {}

std::string exception_class_name(const std::exception& exception) {
  if (const auto* ours = dynamic_cast<const Exception*>(&exception)) {
    return std::string(ours->class_name());
  }
  return demangle(typeid(exception).name());
}
