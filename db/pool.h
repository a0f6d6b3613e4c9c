// The connections of one database: opened up front, lent to one statement run
// at a time, waited for when the pool is full, kept idle within a limit, and
// retried when a connection is lost or refused.
//
//   DB::Pool pool(options, [&] { return driver.build_connection(db); });
//   auto connection = pool.checkout();        // may wait up to checkout_timeout
//   ... run one statement on it ...
//   pool.release(connection);                 // idle again, or closed above the limit
//   auto rows = pool.run_with_retries([&] { return run_once(); });
//
// Every connection the pool opened and has not forgotten is in all_connections();
// an idle one is in available() as well. Tasks switch only in a checkout's wait,
// in the hand-over to a waiting checkout (of a released connection, or of the
// room that a closed one leaves), in the retry loop's sleep, in the timer task
// and wherever the driver waits (opening a connection, running a statement); the
// lists are never left half-changed across those points, and a connection being
// opened counts against max_pool_size. The pool has no closed state: after
// close() a checkout opens new connections. Waits and sleeps run on clock().
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

#include "db/clock.h"
#include "db/connection.h"
#include "db/driver.h"
#include "db/errors.h"
#include "platform/fiber/fiber.h"

namespace DB {

// True when `reference` and `connection` (a shared or weak pointer) share their
// owner: for a connection owned by its own shared pointer (as drivers make
// them), the same connection. Unlike lock(), it never touches the counts.
template <typename Other>
[[nodiscard]] bool same_owner(const std::weak_ptr<Connection>& reference,
                              const Other& connection) noexcept {
  return !reference.owner_before(connection) && !connection.owner_before(reference);
}

class Pool {
 public:
  using Factory = std::function<std::shared_ptr<Connection>()>;

  // One wait of a checkout: its channel receives once at `deadline` (on the
  // pool's clock), unless the wait ended first. One timer task per pool serves
  // every wait in turn and ends when no wait is left, so short waits leave no
  // sleeping tasks behind.
  class TimeoutHelper {
   public:
    explicit TimeoutHelper(double deadline) : deadline_(deadline) {}
    TimeoutHelper(const TimeoutHelper&) = delete;
    TimeoutHelper& operator=(const TimeoutHelper&) = delete;

    // The channel to select on; it receives once when the time is up, and is
    // closed when the pool closes while the wait goes on.
    [[nodiscard]] Fiber::Channel<std::monostate>& receive_select_action() noexcept {
      return timer_channel_;
    }

   private:
    friend class Pool;
    double deadline_;
    Fiber::Channel<std::monostate> timer_channel_;
  };

  // Which connection a checkout_some() gave, and whether it was a candidate.
  struct Checkout {
    std::shared_ptr<Connection> connection;
    bool candidate;
  };

  // Opens options.initial_pool_size connections with `factory` (none when 0 or
  // less). A factory failure passes on after the connections opened so far are
  // closed again.
  Pool(const PoolOptions& options, Factory factory);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  [[nodiscard]] int32_t initial_pool_size() const noexcept { return initial_pool_size_; }
  [[nodiscard]] int32_t max_pool_size() const noexcept { return max_pool_size_; }
  [[nodiscard]] int32_t max_idle_pool_size() const noexcept { return max_idle_pool_size_; }
  [[nodiscard]] double checkout_timeout() const noexcept { return checkout_timeout_; }
  [[nodiscard]] int32_t retry_attempts() const noexcept { return retry_attempts_; }
  [[nodiscard]] double retry_delay() const noexcept { return retry_delay_; }
  // Idle connections, longest idle first.
  [[nodiscard]] const std::vector<std::shared_ptr<Connection>>& available() const noexcept {
    return available_;
  }
  // Checkouts now waiting for a connection to come free.
  [[nodiscard]] int32_t waiting() const noexcept { return waiting_; }
  // Every connection of the pool, in opening order.
  [[nodiscard]] const std::vector<std::shared_ptr<Connection>>& all_connections() const noexcept {
    return all_connections_;
  }

  // The clock for waits, sleeps and the timer task; Clock::INSTANCE() unless
  // replaced. Replace it before the pool is first used.
  void set_clock(Clock& clock) noexcept { waits_->clock = &clock; }
  [[nodiscard]] Clock& clock() const noexcept { return *waits_->clock; }

  // A connection for the caller's exclusive use: the longest idle one, else a
  // new one while max_pool_size allows, else the first to come free or the room
  // that a closed one leaves. Suspends the calling task while it waits; throws
  // PoolTimeout after checkout_timeout seconds, Error "Database is closed" when
  // the pool closes meanwhile, the clock's failure when no timer task can be
  // started, and passes on a factory failure with both lists unchanged.
  std::shared_ptr<Connection> checkout();

  // The first of `candidates` (in order) that is alive and idle; else checkout(),
  // flagged as a candidate when it is one of them. May suspend as checkout()
  // does; `candidates` is read again afterwards, since another task may change it
  // meanwhile, and must outlive the call.
  Checkout checkout_some(const std::vector<std::weak_ptr<Connection>>& candidates);

  // Takes back a checked-out connection: idle again while fewer than
  // max_idle_pool_size are idle, else closed and forgotten. A connection already
  // closed is only forgotten. When a checkout waits, it is handed the turn at once
  // and runs before release() returns.
  void release(std::shared_ptr<Connection> connection);
  void release(Connection& connection);

  // Runs `body` on each connection idle now, one after the other, each out of
  // the idle list while `body` runs on it and back afterwards (last in the
  // list). When `body` fails, that connection is closed and the failure passes on.
  void with_each_idle(const std::function<void(Connection&)>& body);

  // Forgets `connection`: removes it from both lists. Does not close it. The
  // room it leaves goes at once to a waiting checkout.
  void delete_(const Connection& connection);

  // Closes every connection, checked out or idle, and empties both lists. Every
  // waiting checkout fails with Error "Database is closed" when it next runs.
  void close();

  // The result of `attempt()`, which runs again when it fails with
  // ConnectionLost (that connection is forgotten and closed) or
  // ConnectionRefused. The first round holds one attempt per idle connection
  // plus one while the pool may grow; retry_attempts more follow, each after
  // sleeping retry_delay seconds. Then throws PoolRetryAttemptsExceeded. Any
  // other failure passes on at once. Suspends the calling task while it sleeps.
  template <typename Attempt>
  std::invoke_result_t<Attempt&> run_with_retries(Attempt&& attempt);

 private:
  // What the timer task shares with the pool, so that it never reaches a pool
  // that is gone: the waits in the order of their deadlines.
  struct Waits {
    Clock* clock = &Clock::INSTANCE();
    std::deque<std::shared_ptr<TimeoutHelper>> queue;
    bool timer_running = false;
  };

  std::shared_ptr<Connection> build_resource();
  void take_back(const std::shared_ptr<Connection>& connection);
  [[nodiscard]] bool can_increase_pool() const noexcept {
    return max_pool_size_ == 0 ||
           static_cast<int64_t>(all_connections_.size()) + opening_ < max_pool_size_;
  }
  [[nodiscard]] bool can_increase_idle_pool() const noexcept {
    return static_cast<int64_t>(available_.size()) < max_idle_pool_size_;
  }
  [[nodiscard]] const std::shared_ptr<Connection>& pick_available() const noexcept;
  [[nodiscard]] bool is_available(const Connection& connection) const noexcept;
  [[nodiscard]] std::vector<std::shared_ptr<Connection>>::const_iterator find_available(
      const Connection& connection) const noexcept;
  // Takes `connection` out of the idle list; false when it was not there.
  bool remove_available(const Connection& connection) noexcept;
  void wait_for_available();
  void start(const std::shared_ptr<TimeoutHelper>& helper);
  void forget(const TimeoutHelper& helper) noexcept;
  static void keep_time(const std::shared_ptr<Waits>& waits);
  void fail_waiting() noexcept;
  void inc_waiting_resource();
  void dec_waiting_resource();
  [[nodiscard]] bool are_waiting_for_resource() const noexcept;

  int32_t initial_pool_size_;
  int32_t max_pool_size_;
  double checkout_timeout_;
  int32_t retry_attempts_;
  double retry_delay_;
  // Small lists walked by identity: a pool holds a handful of connections.
  std::vector<std::shared_ptr<Connection>> available_;
  std::vector<std::shared_ptr<Connection>> all_connections_;
  int32_t max_idle_pool_size_;
  Factory factory_;
  Fiber::Channel<std::monostate> availability_;
  int32_t waiting_ = 0;
  Fiber::Mutex waiting_lock_;  // guards waiting_ and nothing else
  std::shared_ptr<Waits> waits_ = std::make_shared<Waits>();
  bool closing_ = false;  // close() wakes nobody for the room it makes
  int32_t opening_ = 0;   // connections the factory is opening: a driver may suspend
};

template <typename Attempt>
std::invoke_result_t<Attempt&> Pool::run_with_retries(Attempt&& attempt) {
  const int64_t first_round =
      static_cast<int64_t>(available_.size()) + (can_increase_pool() ? 1 : 0);
  for (int64_t i = 0; i < first_round + retry_attempts_; ++i) {
    if (i >= first_round) clock().sleep(retry_delay_);
    try {
      return attempt();
    } catch (const ConnectionLost& lost) {
      if (const std::shared_ptr<Connection>& connection = lost.connection()) {
        delete_(*connection);
        connection->close();
      }
    } catch (const ConnectionRefused&) {
      // Tried again on the next round.
    }
  }
  throw PoolRetryAttemptsExceeded();
}

}  // namespace DB
