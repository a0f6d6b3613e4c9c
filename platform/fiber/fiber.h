// Cooperative tasks on the program's one operating-system thread: start a task,
// sleep, wait for a descriptor, pass values over unbuffered channels, select over
// several channel receives, lock a task mutex, and handle a signal in a task.
//
//   Fiber::Channel<int> numbers;
//   Fiber::spawn([&] { numbers.send(42); });
//   int n = numbers.receive();          // 42: the receive lets the new task run
//
// The program's main flow is a task too; nothing starts the scheduler. A task runs
// until it waits (a sleep, a descriptor, a channel, a mutex) or yields; then the
// next ready task runs, in the order in which tasks became ready. When no task is
// ready, the waiting task's thread runs the event loop until a timer, descriptor or
// signal makes one ready. When main() returns the program ends and every other task
// is abandoned where it waits.
//
// Each task has its own stack with a guard region below it, so an overflow faults
// instead of overwriting memory; the fault is reported on standard error, naming
// the task, and then ends the process as a crash (going on is unsafe). An
// exception that escapes a task other than the main flow ends only that task,
// with a report on standard error.
//
// Limits: all of this is for the one thread that first used it; no call may come
// from another thread or from a signal handler. When every task waits on a channel
// or mutex and nothing else can happen (no timer, descriptor wait or signal handler),
// the program is deadlocked: it reports so on standard error and aborts.
#pragma once

#include <cassert>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "platform/exception.h"

namespace Fiber {

// The system refused the memory for a new task's stack (an address-space limit,
// or the limit on mappings). Raised by spawn(); no task was started.
class StackError final : public Exception {
 public:
  using Exception::Exception;
  std::string_view class_name() const noexcept override { return "Fiber::StackError"; }
};

// Starts a new task running `body` and makes it ready; it first runs when the
// calling task waits or yields. The calling task goes on at once. `name`, a
// text that outlives the task, names it in reports. Throws StackError when no
// stack can be had; `body` is then dropped unrun.
void spawn(std::function<void()> body, const char* name = "task");

// Suspends the calling task after every task that is ready now has run once
// (descriptors and timers are polled, without waiting, when none is ready).
void yield();

// Suspends the calling task for at least `seconds` seconds; zero, a negative
// value or NaN only yields.
void sleep(double seconds);

// Suspends the calling task until `fd` is readable, has hung up or has an error;
// returns false when `timeout_seconds` passed first. A descriptor that cannot be
// polled (a regular file) counts as readable at once. Throws Exception when the
// event loop refuses the descriptor (not open, for example).
bool wait_readable(int fd, std::optional<double> timeout_seconds = std::nullopt);
// As wait_readable, for writing.
bool wait_writable(int fd, std::optional<double> timeout_seconds = std::nullopt);

// Watches one descriptor for its owner, which waits on it again and again (a
// connection's socket). Unlike wait_readable(), which registers the descriptor with
// the event loop for each wait, a Watcher registers it once, edge-triggered, and
// remembers readiness that arrived while no task waited; a wait may therefore
// return when the descriptor is not ready after all, and the owner then simply
// tries its read or write again. close() must run before the descriptor closes, and
// while a watcher is open the free wait_readable()/wait_writable() must not be used
// on its descriptor.
class Watcher {
 public:
  explicit Watcher(int fd);
  Watcher(Watcher&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Watcher& operator=(Watcher other) noexcept {  // move-only: the parameter can only be moved in
    std::swap(state_, other.state_);
    return *this;
  }
  ~Watcher() { close(); }

  // Suspends the calling task until the descriptor has become readable (or hung up,
  // or errored) since the last wait for reading; false when `timeout_seconds`
  // passed first. One task at a time may wait for reading, one for writing. A
  // descriptor that cannot be polled (a regular file) counts as ready at once; one
  // that the event loop refuses throws Exception.
  bool wait_readable(std::optional<double> timeout_seconds = std::nullopt);
  // As wait_readable, for writing.
  bool wait_writable(std::optional<double> timeout_seconds = std::nullopt);
  // As wait_readable, until `deadline` (false once it has passed). Unlike a
  // timeout, a deadline costs no timer per wait: the watcher keeps one timer,
  // armed by the first such wait and moved only when a deadline comes sooner
  // than the one it was armed for, or when it fires before the current deadline.
  bool wait_readable_until(std::chrono::steady_clock::time_point deadline);
  // True once the event loop has reported that the peer closed its side of the
  // connection, so that a read which drained the descriptor must read on to its
  // end instead of waiting for readiness that will not come again. Edge-triggered
  // readiness reports data and the end together when they arrive together.
  [[nodiscard]] bool peer_closed() const noexcept;
  // Stops watching; runs at most once. A task that waits is woken as if ready.
  void close() noexcept;
  [[nodiscard]] bool closed() const noexcept { return state_ == nullptr; }

  struct State;  // public only for the event loop's callbacks
  struct Wait;

 private:
  bool wait(bool reading, std::optional<double> timeout_seconds);
  // True when readiness is already known (or the descriptor cannot be polled),
  // so that no wait is needed; registers the descriptor on first use.
  bool take_readiness(bool reading);
  bool suspend_in(bool reading, std::optional<double> timeout_seconds, bool until_deadline);
  State* state_;
};

// Suspends the calling task until no task is ready and none waits for a timer or
// a descriptor: every other task has ended or waits on a channel, a mutex or a
// signal. Meant for tests, and for a main flow that must let its tasks finish.
void run_until_idle();

// Runs `handler` in a task of its own each time `signal_number` arrives; replaces
// the handler installed earlier for that signal. The signal is caught by the event
// loop, so the handler runs as an ordinary task, never in signal context.
void on_signal(int signal_number, std::function<void()> handler);

// For tests only: the next `count` stack allocations fail as if the system had
// refused the memory.
namespace testing {
void fail_stack_allocations(int count);
}  // namespace testing

// Thrown by Channel::send, Channel::receive and select on a closed channel.
class ClosedChannelError : public Exception {
 public:
  ClosedChannelError() : Exception("Channel is closed") {}
  std::string_view class_name() const noexcept override { return "Fiber::ClosedChannelError"; }
};

// The scheduler's hooks for the templates below; not for other callers.
namespace detail {
struct Task;

// A task waiting in some queue; the node lives on the waiting task's stack.
struct Waiter {
  Waiter* previous = nullptr;
  Waiter* next = nullptr;
  Task* task = nullptr;
};

// A FIFO of waiters, linked through the nodes themselves so waiting allocates nothing.
class WaiterList {
 public:
  [[nodiscard]] bool empty() const noexcept { return first_ == nullptr; }
  void push_back(Waiter* waiter) noexcept;
  // The first waiter, unlinked; nullptr when the list is empty.
  Waiter* pop_front() noexcept;
  void remove(Waiter* waiter) noexcept;

 private:
  Waiter* first_ = nullptr;
  Waiter* last_ = nullptr;
};

// One select's registrations, so that whichever channel wakes it can take it off
// all the others before any other task runs.
struct SelectState {
  struct Registration {
    WaiterList* list;
    Waiter* waiter;
  };
  Registration* registrations = nullptr;
  std::size_t count = 0;
  std::size_t index = 0;  // the channel that woke the select
  bool closed = false;    // woken because that channel closed

  // Unregisters from every channel but `woken`, whose list already let go of it.
  void resolve(std::size_t woken, bool by_close) noexcept;
};

Task* current_task() noexcept;
// Suspends the calling task until another makes it ready.
void suspend();
void make_ready(Task* task);
// Makes the calling task ready and runs `task` at once; the caller goes on once
// `task` waits and the tasks ready before the caller have run.
void switch_to(Task* task);

template <typename... T>
struct Select;
}  // namespace detail

// An unbuffered channel: a send waits until a receiver takes the value. A send to a
// task that waits in receive() or select() hands the value over and switches to that
// task at once; the sender is only made ready, and goes on when its turn comes.
//
// Closing wakes every task that waits on the channel; their sends and receives, and
// every later one, throw ClosedChannelError. A value type carrying nothing is
// written Channel<std::monostate>.
template <typename T>
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() {
    assert(receivers_.empty() && senders_.empty() && "channel destroyed while waited on");
  }

  // Hands `value` to a task waiting in receive() or select() and switches to it; with
  // none waiting, suspends the calling task until a receiver takes the value.
  // Throws ClosedChannelError when the channel is closed, or closes while this waits.
  void send(T value) {
    if (closed_) throw ClosedChannelError();
    if (auto* receiver = static_cast<ReceiveWaiter*>(receivers_.pop_front())) {
      receiver->slot->emplace(std::move(value));
      if (receiver->select != nullptr) receiver->select->resolve(receiver->index, false);
      detail::switch_to(receiver->task);
      return;
    }
    SendWaiter waiter;
    waiter.task = detail::current_task();
    waiter.value = &value;
    senders_.push_back(&waiter);
    detail::suspend();
    if (!waiter.taken) throw ClosedChannelError();
  }

  // Takes the value of a waiting sender, which is made ready; with none waiting,
  // suspends the calling task until a sender comes. Throws ClosedChannelError when
  // the channel is closed, or closes while this waits.
  T receive() {
    if (std::optional<T> value = take_from_sender()) return std::move(*value);
    if (closed_) throw ClosedChannelError();
    std::optional<T> slot;
    ReceiveWaiter waiter;
    waiter.task = detail::current_task();
    waiter.slot = &slot;
    receivers_.push_back(&waiter);
    detail::suspend();
    if (!slot) throw ClosedChannelError();
    return std::move(*slot);
  }

  // Closes the channel and makes every waiting task ready; later calls do nothing.
  void close() {
    if (closed_) return;
    closed_ = true;
    while (auto* receiver = static_cast<ReceiveWaiter*>(receivers_.pop_front())) {
      if (receiver->select != nullptr) receiver->select->resolve(receiver->index, true);
      detail::make_ready(receiver->task);
    }
    while (auto* sender = static_cast<SendWaiter*>(senders_.pop_front())) {
      detail::make_ready(sender->task);
    }
  }

  [[nodiscard]] bool closed() const noexcept { return closed_; }

 private:
  template <typename... U>
  friend struct detail::Select;

  struct ReceiveWaiter : detail::Waiter {
    std::optional<T>* slot = nullptr;
    detail::SelectState* select = nullptr;  // nullptr for a plain receive
    std::size_t index = 0;                  // this channel's place in the select
  };
  struct SendWaiter : detail::Waiter {
    T* value = nullptr;
    bool taken = false;
  };

  std::optional<T> take_from_sender() {
    auto* sender = static_cast<SendWaiter*>(senders_.pop_front());
    if (sender == nullptr) return std::nullopt;
    std::optional<T> value(std::move(*sender->value));
    sender->taken = true;
    detail::make_ready(sender->task);
    return value;
  }

  detail::WaiterList receivers_;
  detail::WaiterList senders_;
  bool closed_ = false;
};

namespace detail {
template <typename... T>
struct Select {
  using Result = std::variant<T...>;

  template <std::size_t... I>
  static Result run(std::index_sequence<I...>, Channel<T>&... channels) {
    std::optional<Result> ready;
    (take_waiting<I>(ready, channels), ...);
    if (ready) return std::move(*ready);

    std::tuple<std::optional<T>...> slots;
    std::tuple<typename Channel<T>::ReceiveWaiter...> waiters;
    SelectState::Registration registrations[] = {{&channels.receivers_, &std::get<I>(waiters)}...};
    SelectState state;
    state.registrations = registrations;
    state.count = sizeof...(T);
    (enlist(std::get<I>(waiters), std::get<I>(slots), state, I), ...);
    (channels.receivers_.push_back(&std::get<I>(waiters)), ...);
    suspend();
    if (state.closed) throw ClosedChannelError();
    std::optional<Result> result;
    (take_woken<I>(result, state.index, std::get<I>(slots)), ...);
    return std::move(*result);
  }

  // Takes the value of a sender already waiting on `channel`, unless an earlier
  // channel gave one.
  template <std::size_t I, typename U>
  static void take_waiting(std::optional<Result>& ready, Channel<U>& channel) {
    if (ready) return;
    if (std::optional<U> value = channel.take_from_sender()) {
      ready.emplace(std::in_place_index<I>, std::move(*value));
      return;
    }
    if (channel.closed()) throw ClosedChannelError();
  }

  template <typename Waiter, typename Slot>
  static void enlist(Waiter& waiter, Slot& slot, SelectState& state, std::size_t index) {
    waiter.task = current_task();
    waiter.slot = &slot;
    waiter.select = &state;
    waiter.index = index;
  }

  template <std::size_t I, typename U>
  static void take_woken(std::optional<Result>& result, std::size_t woken, std::optional<U>& slot) {
    if (woken == I) result.emplace(std::in_place_index<I>, std::move(*slot));
  }
};
}  // namespace detail

// Receives from whichever channel first has a sender: at once from the first of
// `channels` (in argument order) whose sender already waits, else suspends the
// calling task until a send on any of them. The result's index() tells which channel
// gave the value. A task woken here stops listening on the other channels before any
// other task runs. Throws ClosedChannelError when a channel it would wait on is
// closed, or closes while it waits.
template <typename... T>
std::variant<T...> select(Channel<T>&... channels) {
  static_assert(sizeof...(T) > 0, "select needs a channel");
  return detail::Select<T...>::run(std::index_sequence_for<T...>{}, channels...);
}

// A mutex between tasks, usable with std::lock_guard and std::unique_lock. It is
// handed on in the order in which tasks asked for it.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Suspends the calling task while another task holds the mutex.
  void lock();
  // Hands the mutex to the task that has waited longest, which is made ready, or
  // frees it. Only the holder may unlock.
  void unlock();
  // Takes the mutex when it is free; never suspends.
  [[nodiscard]] bool try_lock();

 private:
  detail::Task* holder_ = nullptr;
  detail::WaiterList waiters_;
};

}  // namespace Fiber
