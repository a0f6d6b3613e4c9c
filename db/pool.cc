#include "db/pool.h"

#include <algorithm>
#include <utility>

namespace DB {

namespace {

// The first element of [first, last) that `wanted` accepts. A plain loop:
// std::find_if's unrolling costs more than it saves on lists of one or two.
template <typename Iterator, typename Wanted>
Iterator first_of(Iterator first, Iterator last, Wanted wanted) {
  while (first != last && !wanted(*first)) ++first;
  return first;
}

}  // namespace

void Pool::TimeoutHelper::start() {
  Fiber::spawn([self = shared_from_this()] {
    Fiber::sleep(self->timeout_);
    if (!self->cancelled_) self->timer_channel_.send(std::monostate{});
  });
}

Pool::Pool(const PoolOptions& options, Factory factory)
    : initial_pool_size_(options.initial_pool_size),
      max_pool_size_(options.max_pool_size),
      checkout_timeout_(options.checkout_timeout),
      retry_attempts_(options.retry_attempts),
      retry_delay_(options.retry_delay),
      max_idle_pool_size_(options.max_idle_pool_size),
      factory_(std::move(factory)) {
  try {
    while (static_cast<int64_t>(all_connections_.size()) < initial_pool_size_) build_resource();
  } catch (...) {
    // The caller gets no pool, so nobody else could ever close these.
    close();
    throw;
  }
}

std::shared_ptr<Connection> Pool::checkout() {
  std::shared_ptr<Connection> connection;
  if (!available_.empty()) {
    connection = pick_available();
  } else if (can_increase_pool()) {
    connection = build_resource();
  } else {
    wait_for_available();
    connection = pick_available();
  }
  remove_available(*connection);
  return connection;
}

Pool::Checkout Pool::checkout_some(std::span<const std::weak_ptr<Connection>> candidates) {
  for (const std::weak_ptr<Connection>& candidate : candidates) {
    // An idle connection is alive (available_ owns it), so finding the
    // candidate's owner there answers both questions without locking it.
    auto idle = first_of(available_.begin(), available_.end(),
                         [&](const auto& each) { return same_owner(candidate, each); });
    if (idle != available_.end()) {
      std::shared_ptr<Connection> connection = std::move(*idle);
      if (idle + 1 == available_.end()) {
        available_.pop_back();  // the usual case: the one idle connection
      } else {
        available_.erase(idle);
      }
      return {std::move(connection), true};
    }
  }
  std::shared_ptr<Connection> connection = checkout();
  bool candidate = std::any_of(candidates.begin(), candidates.end(),
                               [&](const auto& each) { return each.lock() == connection; });
  return {std::move(connection), candidate};
}

inline void Pool::take_back(const std::shared_ptr<Connection>& connection) {
  if (!can_increase_idle_pool()) {
    // The close forgets it through the database's discard, which may drop
    // the very reference that `connection` is.
    std::shared_ptr<Connection> closing = connection;
    closing->close();
    delete_(*closing);
    return;
  }
  if (!is_available(*connection)) available_.push_back(connection);
  if (are_waiting_for_resource()) availability_.send(std::monostate{});
}

void Pool::release(std::shared_ptr<Connection> connection) { take_back(connection); }

void Pool::release(Connection& connection) {
  // The pool's own reference saves asking the connection for one.
  auto owned = first_of(all_connections_.begin(), all_connections_.end(),
                        [&](const auto& each) { return each.get() == &connection; });
  if (owned == all_connections_.end()) return take_back(connection.shared_from_this());
  take_back(*owned);
}

void Pool::delete_(const Connection& connection) {
  std::erase_if(all_connections_, [&](const auto& each) { return each.get() == &connection; });
  remove_available(connection);
}

void Pool::close() {
  // Each close removes its connection from the lists, so walk a copy.
  std::vector<std::shared_ptr<Connection>> connections = all_connections_;
  for (const std::shared_ptr<Connection>& connection : connections) connection->close();
  all_connections_.clear();
  available_.clear();
}

std::shared_ptr<Connection> Pool::build_resource() {
  std::shared_ptr<Connection> connection = factory_();
  all_connections_.push_back(connection);
  available_.push_back(connection);
  return connection;
}

const std::shared_ptr<Connection>& Pool::pick_available() const noexcept {
  return available_.front();
}

bool Pool::is_available(const Connection& connection) const noexcept {
  return find_available(connection) != available_.end();
}

std::vector<std::shared_ptr<Connection>>::const_iterator Pool::find_available(
    const Connection& connection) const noexcept {
  return first_of(available_.begin(), available_.end(),
                  [&](const auto& each) { return each.get() == &connection; });
}

void Pool::remove_available(const Connection& connection) noexcept {
  // available_ is a set: a connection enters it only when it is not there yet.
  auto idle = find_available(connection);
  if (idle != available_.end()) available_.erase(idle);
}

void Pool::wait_for_available() {
  auto timeout = std::make_shared<TimeoutHelper>(checkout_timeout_);
  inc_waiting_resource();
  timeout->start();
  auto received = Fiber::select(availability_, timeout->receive_select_action());
  if (received.index() == 0) {
    // Before any other task runs: the timer must find the wait cancelled, and a
    // later release must not count this task as waiting.
    timeout->cancel();
    dec_waiting_resource();
    return;
  }
  dec_waiting_resource();
  throw PoolTimeout();
}

void Pool::inc_waiting_resource() {
  waiting_lock_.lock();
  ++waiting_;
  waiting_lock_.unlock();
}

void Pool::dec_waiting_resource() {
  waiting_lock_.lock();
  --waiting_;
  waiting_lock_.unlock();
}

bool Pool::are_waiting_for_resource() const noexcept {
  // No task switches while waiting_lock_ is held, so nobody holds it here and
  // the read needs no lock; every release asks, and would pay two calls.
  return waiting_ > 0;
}

}  // namespace DB
