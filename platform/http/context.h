// One exchange as the handlers see it (HTTP::Server::Context): the request, the
// response being built, and one slot in which a layer above keeps its own
// per-request state without this layer knowing its type:
//
//   struct Additions : HTTP::Server::Context::State { std::string method; };
//   Additions& additions = context.state<Additions>();   // made on first use
//
// The server makes one context per connection and starts it afresh for each
// request; the state is dropped when the exchange ends.
#pragma once

#include <cassert>
#include <memory>
#include <type_traits>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace HTTP {

// HTTP::Server::Context; declared outside the server so that handlers can name
// it without the server's header.
class ServerContext {
 public:
  // Base of what a layer above attaches to an exchange.
  class State {
   public:
    virtual ~State() = default;
  };

  ServerContext(Request& request, ServerResponse& response) noexcept
      : request_(request), response_(response) {}
  ServerContext(const ServerContext&) = delete;
  ServerContext& operator=(const ServerContext&) = delete;

  [[nodiscard]] Request& request() noexcept { return request_; }
  [[nodiscard]] const Request& request() const noexcept { return request_; }
  [[nodiscard]] ServerResponse& response() noexcept { return response_; }

  // The attached state, made when there is none yet, by `Concrete`'s constructor
  // taking the context if it has one, else by its default constructor. One
  // layer owns the slot: asking for another type than the one attached is a bug.
  template <typename Concrete>
  [[nodiscard]] Concrete& state() {
    if (!state_) {
      if constexpr (std::is_constructible_v<Concrete, ServerContext&>) {
        state_ = std::make_unique<Concrete>(*this);
      } else {
        state_ = std::make_unique<Concrete>();
      }
    }
    auto* concrete = dynamic_cast<Concrete*>(state_.get());
    assert(concrete && "the exchange's state belongs to another type");
    return *concrete;
  }
  // True when a state is attached.
  [[nodiscard]] bool has_state() const noexcept { return state_ != nullptr; }
  // Drops the attached state; the server does so after each exchange.
  void clear_state() noexcept { state_.reset(); }

 private:
  Request& request_;
  ServerResponse& response_;
  std::unique_ptr<State> state_;
};

}  // namespace HTTP
