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

Pool::~Pool() {
  // The timer task may sleep on; with nothing left to time it ends when it wakes.
  waits_->queue.clear();
}

std::shared_ptr<Connection> Pool::checkout() {
  // A wait ends with a connection handed over or with room for a new one, which
  // another task may take first when the factory suspends: look again each time.
  for (;;) {
    if (!available_.empty()) {
      std::shared_ptr<Connection> connection = pick_available();
      remove_available(*connection);
      return connection;
    }
    if (can_increase_pool()) {
      std::shared_ptr<Connection> connection = build_resource();
      remove_available(*connection);
      return connection;
    }
    wait_for_available();
  }
}

Pool::Checkout Pool::checkout_some(const std::vector<std::weak_ptr<Connection>>& candidates) {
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
  // Read afresh: while checkout() waited, other tasks may have added to the list
  // (and moved its elements).
  bool candidate = std::any_of(candidates.begin(), candidates.end(),
                               [&](const auto& each) { return same_owner(each, connection); });
  return {std::move(connection), candidate};
}

inline void Pool::take_back(const std::shared_ptr<Connection>& connection) {
  if (connection->closed()) {
    // Already forgotten by its close; lending it again would hand out a dead one.
    delete_(*connection);
    return;
  }
  if (!can_increase_idle_pool()) {
    // The close forgets it through the database's discard, which may drop
    // the very reference that `connection` is, and gives its room to a waiter.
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

void Pool::with_each_idle(const std::function<void(Connection&)>& body) {
  std::vector<std::shared_ptr<Connection>> idle = available_;
  for (const std::shared_ptr<Connection>& connection : idle) {
    if (!remove_available(*connection)) continue;  // lent while an earlier body waited
    try {
      body(*connection);
    } catch (...) {
      connection->close();
      throw;
    }
    if (connection->closed()) continue;  // and so forgotten
    available_.push_back(connection);
    if (are_waiting_for_resource()) availability_.send(std::monostate{});
  }
}

void Pool::delete_(const Connection& connection) {
  std::size_t removed =
      std::erase_if(all_connections_, [&](const auto& each) { return each.get() == &connection; });
  remove_available(connection);
  // A closed connection leaves room: a waiting checkout may open a new one.
  if (removed > 0 && !closing_ && are_waiting_for_resource() && can_increase_pool()) {
    availability_.send(std::monostate{});
  }
}

void Pool::close() {
  // Each close removes its connection from the lists, so walk a copy. The room
  // this makes is not handed to waiters: they fail instead.
  std::vector<std::shared_ptr<Connection>> connections = all_connections_;
  closing_ = true;
  try {
    for (const std::shared_ptr<Connection>& connection : connections) connection->close();
  } catch (...) {
    closing_ = false;
    throw;
  }
  closing_ = false;
  all_connections_.clear();
  available_.clear();
  fail_waiting();
}

std::shared_ptr<Connection> Pool::build_resource() {
  // Counted while it opens: another task's checkout must not open one more
  // beyond max_pool_size meanwhile.
  ++opening_;
  std::shared_ptr<Connection> connection;
  try {
    connection = factory_();
  } catch (...) {
    --opening_;
    throw;
  }
  --opening_;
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

bool Pool::remove_available(const Connection& connection) noexcept {
  // available_ is a set: a connection enters it only when it is not there yet.
  auto idle = find_available(connection);
  if (idle == available_.end()) return false;
  available_.erase(idle);
  return true;
}

void Pool::wait_for_available() {
  auto helper = std::make_shared<TimeoutHelper>(clock().now() + checkout_timeout_);
  // Counted only once its timer runs: a wait that cannot start counts nowhere.
  start(helper);
  inc_waiting_resource();
  std::variant<std::monostate, std::monostate> received;
  try {
    received = Fiber::select(availability_, helper->receive_select_action());
  } catch (const Fiber::ClosedChannelError&) {
    // close() failed this wait and has already forgotten and uncounted it; the
    // pool may be gone by now, so touch nothing of it.
    throw Error("Database is closed");
  }
  if (received.index() == 0) {
    // Before any other task runs: the timer must not fire for this wait, and a
    // later release must not count this task as waiting.
    forget(*helper);
    dec_waiting_resource();
    return;
  }
  dec_waiting_resource();
  throw PoolTimeout();
}

void Pool::start(const std::shared_ptr<TimeoutHelper>& helper) {
  Waits& waits = *waits_;
  waits.queue.push_back(helper);
  if (waits.timer_running) return;
  try {
    waits.clock->start([shared = waits_] { keep_time(shared); });
  } catch (...) {
    waits.queue.pop_back();
    throw;
  }
  waits.timer_running = true;
}

void Pool::forget(const TimeoutHelper& helper) noexcept {
  // Usually the first: the channel hands connections to the longest waiter.
  std::deque<std::shared_ptr<TimeoutHelper>>& queue = waits_->queue;
  auto found =
      first_of(queue.begin(), queue.end(), [&](const auto& each) { return each.get() == &helper; });
  if (found != queue.end()) queue.erase(found);
}

void Pool::keep_time(const std::shared_ptr<Waits>& waits) {
  // Every wait of a pool has the same timeout, so deadlines come in queue order.
  while (!waits->queue.empty()) {
    std::shared_ptr<TimeoutHelper> first = waits->queue.front();
    double left = first->deadline_ - waits->clock->now();
    if (left > 0) {
      waits->clock->sleep(left);
      continue;
    }
    waits->queue.pop_front();
    // The waiter listens: it leaves the queue before it stops listening. The
    // send switches to it, and it gives up before any other task runs.
    first->timer_channel_.send(std::monostate{});
  }
  waits->timer_running = false;
}

void Pool::fail_waiting() noexcept {
  std::deque<std::shared_ptr<TimeoutHelper>> failed;
  failed.swap(waits_->queue);
  for (const std::shared_ptr<TimeoutHelper>& helper : failed) {
    // Uncounted now, not when the waiter runs: a release in between must not
    // send to a task that no longer listens.
    dec_waiting_resource();
    helper->timer_channel_.close();
  }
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
