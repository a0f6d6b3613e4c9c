// The framework's own failures. RouteNotFound and CustomException are raised on
// ordinary request paths and turned into error pages by the exception handler
// (exception_handler.h); InvalidPathStartException stops a program that
// declares a route badly.
#pragma once

#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/http/context.h"

namespace Corvane::Exceptions {

// A route declared with a path that does not start with "/". The message
// suggests the path with the slash added.
class InvalidPathStartException final : public Exception {
 public:
  InvalidPathStartException(std::string_view method, std::string_view path)
      : Exception("Route declaration " + std::string(method) + " \"" + std::string(path) +
                  "\" needs to start with '/', should be " + std::string(method) + " \"/" +
                  std::string(path) + "\"") {}
  std::string_view class_name() const noexcept override {
    return "Corvane::Exceptions::InvalidPathStartException";
  }
};

// No route for the request's routing method and path.
class RouteNotFound final : public Exception {
 public:
  explicit RouteNotFound(HTTP::ServerContext& context);
  std::string_view class_name() const noexcept override {
    return "Corvane::Exceptions::RouteNotFound";
  }
};

// The response's status has a registered error page: the exception handler
// answers with that page. The message carries the status at construction.
class CustomException final : public Exception {
 public:
  explicit CustomException(HTTP::ServerContext& context)
      : Exception("Rendered error with " + std::to_string(context.response().status())) {}
  std::string_view class_name() const noexcept override {
    return "Corvane::Exceptions::CustomException";
  }
};

}  // namespace Corvane::Exceptions
