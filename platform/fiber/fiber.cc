#include "platform/fiber/fiber.h"

#include <cxxabi.h>
#include <event2/event.h>
#include <event2/event_struct.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/context/fiber.hpp>
#include <boost/context/preallocated.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/main.h"

#if defined(SANITIZE_ADDRESS)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace context = boost::context;

namespace {

// Sanitizer frames are several times larger, so sanitized builds get bigger stacks.
#if defined(SANITIZE_ADDRESS)
constexpr std::size_t STACK_SIZE = 2048 * 1024;
#else
constexpr std::size_t STACK_SIZE = 512 * 1024;
#endif
// Wider than one page, so that a large frame cannot step over the guard into the
// neighbouring mapping.
constexpr std::size_t GUARD_SIZE = 64 * 1024;
// Stacks of finished tasks kept for new ones; their touched pages stay resident.
constexpr std::size_t POOLED_STACKS = 64;
// Where the overflow report runs.
constexpr std::size_t SIGNAL_STACK_SIZE = 64 * 1024;

// A line built without allocating, for signal context.
class SignalText {
 public:
  void add(const char* text) noexcept {
    while (*text != '\0' && size_ < sizeof text_) text_[size_++] = *text++;
  }
  void add_number(std::uint64_t value) noexcept {
    char digits[20];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0 && size_ < sizeof text_) text_[size_++] = digits[--count];
  }
  void write_to(int fd) const noexcept { (void)!::write(fd, text_, size_); }

 private:
  char text_[256];
  std::size_t size_ = 0;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "Fiber: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Mirrors the C++ runtime's per-thread record of caught and uncaught exceptions
// (Itanium C++ ABI, __cxa_eh_globals). Each task keeps its own, so a task that
// suspends inside a catch block cannot have its exception popped by another task.
struct ExceptionState {
  void* caught = nullptr;
  unsigned int uncaught = 0;
};

ExceptionState& thread_exception_state() {
  static ExceptionState* state = reinterpret_cast<ExceptionState*>(abi::__cxa_get_globals());
  return *state;
}

// Guard-paged stacks, mmap'd so that pages no task has touched cost no memory.
class StackPool {
 public:
  context::stack_context allocate() {
    if (failures_to_inject_ > 0) {
      --failures_to_inject_;
      errno = ENOMEM;
      throw Fiber::StackError("Cannot allocate a task stack: " + error_text());
    }
    context::stack_context stack;
    stack.size = STACK_SIZE;
    if (!free_.empty()) {
      stack.sp = free_.back();
      free_.pop_back();
#if defined(SANITIZE_ADDRESS)
      // A finished task leaves its last frames poisoned.
      __asan_unpoison_memory_region(static_cast<char*>(stack.sp) - STACK_SIZE, STACK_SIZE);
#endif
      return stack;
    }
    void* base = ::mmap(nullptr, GUARD_SIZE + STACK_SIZE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED)
      throw Fiber::StackError("Cannot allocate a task stack: " + error_text());
    if (::mprotect(base, GUARD_SIZE, PROT_NONE) != 0) {
      std::string error = error_text();
      ::munmap(base, GUARD_SIZE + STACK_SIZE);
      throw Fiber::StackError("Cannot protect a task stack: " + error);
    }
#if defined(SANITIZE_ADDRESS)
    // The leak checker does not scan task stacks on its own; abandoned tasks still
    // hold what they reference.
    __lsan_register_root_region(static_cast<char*>(base) + GUARD_SIZE, STACK_SIZE);
#endif
    stack.sp = static_cast<char*>(base) + GUARD_SIZE + STACK_SIZE;
    return stack;
  }

  void deallocate(context::stack_context& stack) noexcept {
    if (free_.size() < POOLED_STACKS) {
      free_.push_back(stack.sp);
      return;
    }
    char* base = static_cast<char*>(stack.sp) - STACK_SIZE - GUARD_SIZE;
#if defined(SANITIZE_ADDRESS)
    __lsan_unregister_root_region(base + GUARD_SIZE, STACK_SIZE);
#endif
    ::munmap(base, GUARD_SIZE + STACK_SIZE);
  }

  void fail_allocations(int count) noexcept { failures_to_inject_ = count; }

 private:
  static std::string error_text() { return std::strerror(errno); }
  std::vector<void*> free_;
  int failures_to_inject_ = 0;
};

StackPool& stack_pool() {
  static StackPool* pool = new StackPool;
  return *pool;
}

// What Boost.Context calls to give a finished task's stack back.
struct PooledStack {
  context::stack_context allocate() { return stack_pool().allocate(); }
  void deallocate(context::stack_context& stack) noexcept { stack_pool().deallocate(stack); }
};

timeval to_timeval(double seconds) {
  if (!(seconds > 0)) return timeval{0, 0};
  seconds = std::min(seconds, 1e9);
  double whole = std::floor(seconds);
  auto micros = static_cast<long>(std::ceil((seconds - whole) * 1e6));
  if (micros >= 1000000) return timeval{static_cast<time_t>(whole) + 1, 0};
  return timeval{static_cast<time_t>(whole), micros};
}

// Only errors matter: every failure of ours is checked at the call and thrown.
void libevent_log(int severity, const char* message) {
  if (severity >= EVENT_LOG_ERR) std::fprintf(stderr, "libevent: %s\n", message);
}

// A descriptor that epoll refuses because it is always ready.
bool unpollable(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
}

}  // namespace

namespace Fiber::detail {

struct Task {
  context::fiber context;  // where the task resumes; empty while it runs
  std::function<void()> body;
  const char* name = "main";
  std::uint64_t number = 0;           // in the order of spawning; the main flow is 0
  const char* stack_limit = nullptr;  // the lowest byte of its own stack; none for the main flow
  Task* next_ready = nullptr;
  bool ready = false;
  ExceptionState exceptions;
#if defined(SANITIZE_ADDRESS)
  void* fake_stack = nullptr;
  const void* stack_bottom = nullptr;
  std::size_t stack_size = 0;
#endif
};

namespace {

class Scheduler;
Scheduler& scheduler();

class Scheduler {
 public:
  Scheduler() : current_(&main_task_) {
    report_overflows();
    event_set_log_callback(libevent_log);
    event_config* config = event_config_new();
    if (config == nullptr) fail("cannot configure the event loop");
    event_config_require_features(config, EV_FEATURE_ET | EV_FEATURE_O1);
    base_ = event_base_new_with_config(config);
    event_config_free(config);
    if (base_ == nullptr) fail("cannot create the event loop");
  }

  [[nodiscard]] Task* current() const noexcept { return current_; }
  [[nodiscard]] event_base* base() const noexcept { return base_; }

  void spawn(std::function<void()> body, const char* name) {
    auto task = std::make_unique<Task>();
    task->body = std::move(body);
    task->name = name;
    context::stack_context stack = stack_pool().allocate();
    task->number = ++spawned_;
    task->stack_limit = static_cast<const char*>(stack.sp) - stack.size;
#if defined(SANITIZE_ADDRESS)
    task->stack_bottom = static_cast<char*>(stack.sp) - stack.size;
    task->stack_size = stack.size;
#endif
    Task* raw = task.get();
    task->context =
        context::fiber(std::allocator_arg, context::preallocated(stack.sp, stack.size, stack),
                       PooledStack{}, [this, raw](context::fiber&&) { return run(raw); });
    make_ready(task.release());
  }

  void make_ready(Task* task) noexcept {
    assert(!task->ready && "task made ready twice");
    task->ready = true;
    task->next_ready = nullptr;
    if (last_ready_ == nullptr) {
      first_ready_ = task;
    } else {
      last_ready_->next_ready = task;
    }
    last_ready_ = task;
  }

  void suspend() { resume(next_ready()); }

  void switch_to(Task* task) {
    make_ready(current_);
    resume(task);
  }

  void yield() {
    if (first_ready_ == nullptr) poll_events(EVLOOP_NONBLOCK);
    make_ready(current_);
    suspend();
  }

  // Suspends the current task while it waits for a timer or a descriptor, counted
  // so that run_until_idle() goes on while such waits remain.
  void suspend_for_event() {
    ++event_waits_;
    suspend();
    --event_waits_;
  }

  void run_until_idle() {
    for (;;) {
      if (first_ready_ != nullptr) {
        yield();
        continue;
      }
      if (event_waits_ == 0) return;
      poll_events(EVLOOP_ONCE);
    }
  }

  void on_signal(int signal_number, std::function<void()> handler) {
    auto& installed = signal_handlers_[signal_number];
    if (installed) {
      installed->handler = std::move(handler);
      return;
    }
    installed = std::make_unique<SignalHandler>();
    installed->handler = std::move(handler);
    if (evsignal_assign(&installed->event, base_, signal_number, on_signal_event,
                        installed.get()) != 0 ||
        evsignal_add(&installed->event, nullptr) != 0) {
      signal_handlers_.erase(signal_number);
      throw Exception("Cannot handle signal " + std::to_string(signal_number));
    }
  }

 private:
  struct SignalHandler {
    struct event event {};
    std::function<void()> handler;
  };

  static void on_signal_event(evutil_socket_t, short, void* argument) {
    auto* installed = static_cast<SignalHandler*>(argument);
    try {
      Fiber::spawn(installed->handler, "signal handler");
    } catch (const Fiber::StackError&) {
      // Nothing may unwind through the event loop; this signal goes unhandled.
      report_current_exception();
    }
  }

  Task* next_ready() {
    while (first_ready_ == nullptr) poll_events(EVLOOP_ONCE);
    Task* task = first_ready_;
    first_ready_ = task->next_ready;
    if (first_ready_ == nullptr) last_ready_ = nullptr;
    task->ready = false;
    return task;
  }

  // Runs on whichever task's stack is waiting; the callbacks only make tasks ready.
  void poll_events(int flags) {
    int result = event_base_loop(base_, flags);
    if (result < 0) fail("the event loop failed");
    if (result == 1 && first_ready_ == nullptr && (flags & EVLOOP_NONBLOCK) == 0) {
      fail(
          "deadlock: every task waits on a channel or a mutex, and no timer, descriptor or "
          "signal can wake one");
    }
  }

  // Switches from the current task, which is already queued or registered where it
  // will be woken, to `next`; returns when the current task runs again.
  void resume(Task* next) {
    Task* previous = current_;
    if (next == previous) return;
    current_ = next;
    previous->exceptions = thread_exception_state();
    thread_exception_state() = next->exceptions;
#if defined(SANITIZE_ADDRESS)
    __sanitizer_start_switch_fiber(&previous->fake_stack, next->stack_bottom, next->stack_size);
#endif
    std::move(next->context).resume_with([previous](context::fiber&& from) {
      previous->context = std::move(from);
      return context::fiber();
    });
    finish_switch(previous);
  }

  // Tells the sanitizer that `arrived` runs again; learns the main flow's stack
  // from the first switch away from it.
  void finish_switch([[maybe_unused]] Task* arrived) {
#if defined(SANITIZE_ADDRESS)
    const void* from_bottom = nullptr;
    std::size_t from_size = 0;
    __sanitizer_finish_switch_fiber(arrived->fake_stack, &from_bottom, &from_size);
    if (!main_known_) {  // the first switch of all leaves the main flow
      main_task_.stack_bottom = from_bottom;
      main_task_.stack_size = from_size;
      main_known_ = true;
    }
#endif
  }

  // The whole life of a spawned task, on its own stack. Returns where to go next;
  // Boost.Context then gives the stack back to the pool.
  context::fiber run(Task* task) {
    finish_switch(task);
    try {
      task->body();
      task->body = nullptr;
    } catch (const context::detail::forced_unwind&) {
      throw;
    } catch (...) {
      report_current_exception();
    }
    Task* next = next_ready();
    current_ = next;
    thread_exception_state() = next->exceptions;
    delete task;
#if defined(SANITIZE_ADDRESS)
    __sanitizer_start_switch_fiber(nullptr, next->stack_bottom, next->stack_size);
#endif
    return std::move(next->context);
  }

  // A fault in the guard region below the running task's stack is an overflow:
  // it is reported on an alternate signal stack, since the task's own has no
  // room left, and the process then ends as the fault would have ended it.
  void report_overflows() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
      // Kept for the life of the thread, as the sanitizers' own is.
      void* memory = ::mmap(nullptr, SIGNAL_STACK_SIZE, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (memory == MAP_FAILED) return;
      stack_t alternate{};
      alternate.ss_sp = memory;
      alternate.ss_size = SIGNAL_STACK_SIZE;
      if (::sigaltstack(&alternate, nullptr) != 0) return;
    }
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, &fault_action_before());
  }

  static struct sigaction& fault_action_before() {
    static struct sigaction before {};
    return before;
  }

  // In signal context: only async-signal-safe calls.
  static void on_fault(int, siginfo_t* info, void*) {
    const Task* task = scheduler().current_;
    const char* address = static_cast<const char*>(info->si_addr);
    if (task->stack_limit != nullptr && address < task->stack_limit &&
        address >= task->stack_limit - GUARD_SIZE) {
      SignalText report;
      report.add("Fiber: stack overflow in task ");
      report.add_number(task->number);
      report.add(" (");
      report.add(task->name);
      report.add("): it ran past the end of its ");
      report.add_number(STACK_SIZE / 1024);
      report.add(" KiB stack into the guard page\n");
      report.write_to(STDERR_FILENO);
    }
    // Returning repeats the fault under the handling it had before: a crash.
    ::sigaction(SIGSEGV, &fault_action_before(), nullptr);
  }

  Task main_task_;
  Task* current_;
  std::uint64_t spawned_ = 0;
  Task* first_ready_ = nullptr;
  Task* last_ready_ = nullptr;
  event_base* base_ = nullptr;
  int event_waits_ = 0;
  std::map<int, std::unique_ptr<SignalHandler>> signal_handlers_;
#if defined(SANITIZE_ADDRESS)
  bool main_known_ = false;
#endif
};

// Never destroyed: at exit, tasks are abandoned where they wait.
Scheduler& scheduler() {
  static Scheduler* instance = new Scheduler;
  return *instance;
}

struct EventWait {
  Task* task;
  short what = 0;
};

void on_event(evutil_socket_t, short what, void* argument) {
  auto* wait = static_cast<EventWait*>(argument);
  wait->what = what;
  scheduler().make_ready(wait->task);
}

bool wait_for(int fd, short kind, std::optional<double> timeout_seconds) {
  Scheduler& tasks = scheduler();
  EventWait wait{tasks.current()};
  struct event event {};
  event_assign(&event, tasks.base(), fd, kind, on_event, &wait);
  timeval timeout{};
  if (timeout_seconds) timeout = to_timeval(*timeout_seconds);
  if (event_add(&event, timeout_seconds ? &timeout : nullptr) != 0) {
    if (unpollable(fd)) return true;
    throw Exception("Cannot wait for descriptor " + std::to_string(fd));
  }
  tasks.suspend_for_event();
  event_del(&event);
  return (wait.what & EV_TIMEOUT) == 0;
}

}  // namespace

void WaiterList::push_back(Waiter* waiter) noexcept {
  waiter->next = nullptr;
  waiter->previous = last_;
  if (last_ == nullptr) {
    first_ = waiter;
  } else {
    last_->next = waiter;
  }
  last_ = waiter;
}

Waiter* WaiterList::pop_front() noexcept {
  Waiter* waiter = first_;
  if (waiter != nullptr) remove(waiter);
  return waiter;
}

void WaiterList::remove(Waiter* waiter) noexcept {
  (waiter->previous ? waiter->previous->next : first_) = waiter->next;
  (waiter->next ? waiter->next->previous : last_) = waiter->previous;
  waiter->previous = waiter->next = nullptr;
}

void SelectState::resolve(std::size_t woken, bool by_close) noexcept {
  index = woken;
  closed = by_close;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != woken) registrations[i].list->remove(registrations[i].waiter);
  }
}

Task* current_task() noexcept { return scheduler().current(); }
void suspend() { scheduler().suspend(); }
void make_ready(Task* task) { scheduler().make_ready(task); }
void switch_to(Task* task) { scheduler().switch_to(task); }

}  // namespace Fiber::detail

namespace Fiber {

using detail::scheduler;

void spawn(std::function<void()> body, const char* name) {
  scheduler().spawn(std::move(body), name);
}

void yield() { scheduler().yield(); }

void sleep(double seconds) {
  if (!(seconds > 0)) {
    yield();
    return;
  }
  // The event loop's clock is coarse and may fire a little early; sleep on until the
  // precise clock agrees.
  using Clock = std::chrono::steady_clock;
  seconds = std::min(seconds, 1e9);
  Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(seconds));
  detail::Scheduler& tasks = scheduler();
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    detail::EventWait wait{tasks.current()};
    event timer{};
    evtimer_assign(&timer, tasks.base(), detail::on_event, &wait);
    timeval timeout = to_timeval(std::chrono::duration<double>(deadline - now).count());
    if (evtimer_add(&timer, &timeout) != 0) throw Exception("Cannot start a timer");
    tasks.suspend_for_event();
  }
}

bool wait_readable(int fd, std::optional<double> timeout_seconds) {
  return detail::wait_for(fd, EV_READ, timeout_seconds);
}

bool wait_writable(int fd, std::optional<double> timeout_seconds) {
  return detail::wait_for(fd, EV_WRITE, timeout_seconds);
}

void run_until_idle() { scheduler().run_until_idle(); }

void testing::fail_stack_allocations(int count) { stack_pool().fail_allocations(count); }

void on_signal(int signal_number, std::function<void()> handler) {
  scheduler().on_signal(signal_number, std::move(handler));
}

// Mutex

void Mutex::lock() {
  detail::Task* self = detail::current_task();
  assert(holder_ != self && "task mutex locked twice by its holder");
  if (holder_ == nullptr) {
    holder_ = self;
    return;
  }
  detail::Waiter waiter;
  waiter.task = self;
  waiters_.push_back(&waiter);
  detail::suspend();
  assert(holder_ == self && "task mutex woke a task it was not handed to");
}

void Mutex::unlock() {
  assert(holder_ == detail::current_task() &&
         "task mutex unlocked by a task that does not hold it");
  detail::Waiter* next = waiters_.pop_front();
  holder_ = next ? next->task : nullptr;
  if (next != nullptr) detail::make_ready(next->task);
}

bool Mutex::try_lock() {
  if (holder_ != nullptr) return false;
  holder_ = detail::current_task();
  return true;
}

// Watcher

struct Watcher::Wait {
  Watcher::State* state;
  bool reading;
  detail::Task* task;
  bool timed = false;     // by a timer of its own
  bool deadline = false;  // by the watcher's deadline
  bool timed_out = false;
  event timer{};
};

struct Watcher::State {
  int fd;
  struct event event {};
  // The reader's deadline, and the one timer that enforces it lazily.
  std::chrono::steady_clock::time_point deadline{};
  std::chrono::steady_clock::time_point timer_due{};
  struct event deadline_timer {};
  bool timer_armed = false;
  bool added = false;
  bool pollable = true;
  bool readable = false;  // readiness that arrived while no task waited
  bool writable = false;
  bool peer_closed = false;
  Watcher::Wait* reader = nullptr;
  Watcher::Wait* writer = nullptr;
};

namespace {

// Wakes the task of `wait`, which its slot no longer holds; its timer can fire no more.
void wake(Watcher::Wait* wait) noexcept {
  if (wait->timed) event_del(&wait->timer);
  scheduler().make_ready(wait->task);
}

void on_watch(evutil_socket_t, short what, void* argument) {
  auto* state = static_cast<Watcher::State*>(argument);
  if (what & EV_CLOSED) state->peer_closed = true;
  if (what & (EV_READ | EV_CLOSED)) {
    if (state->reader != nullptr) {
      wake(std::exchange(state->reader, nullptr));
    } else {
      state->readable = true;
    }
  }
  if (what & EV_WRITE) {
    if (state->writer != nullptr) {
      wake(std::exchange(state->writer, nullptr));
    } else {
      state->writable = true;
    }
  }
}

void arm_deadline_timer(Watcher::State& state, std::chrono::steady_clock::time_point now) {
  timeval delay = to_timeval(std::chrono::duration<double>(state.deadline - now).count());
  if (evtimer_add(&state.deadline_timer, &delay) != 0) throw Exception("Cannot start a timer");
  state.timer_armed = true;
  state.timer_due = state.deadline;
}

// Ends the reader's wait once its deadline has passed; a deadline that moved on
// since the timer was armed arms it again for the rest, and with no reader left
// waiting the next wait arms it.
void on_deadline(evutil_socket_t, short, void* argument) {
  auto& state = *static_cast<Watcher::State*>(argument);
  state.timer_armed = false;
  Watcher::Wait* reader = state.reader;
  if (reader == nullptr || !reader->deadline) return;
  auto now = std::chrono::steady_clock::now();
  if (now < state.deadline) {
    try {
      arm_deadline_timer(state, now);
      return;
    } catch (const Exception&) {
      // Without a timer the wait cannot be bounded; ending it now is the safe side.
    }
  }
  state.reader = nullptr;
  reader->timed_out = true;
  scheduler().make_ready(reader->task);
}

void on_watch_timeout(evutil_socket_t, short, void* argument) {
  auto* wait = static_cast<Watcher::Wait*>(argument);
  (wait->reading ? wait->state->reader : wait->state->writer) = nullptr;
  wait->timed_out = true;
  scheduler().make_ready(wait->task);
}

}  // namespace

Watcher::Watcher(int fd) : state_(new State{fd}) {
  event_assign(&state_->event, scheduler().base(), fd,
               EV_READ | EV_WRITE | EV_CLOSED | EV_PERSIST | EV_ET, on_watch, state_);
  evtimer_assign(&state_->deadline_timer, scheduler().base(), on_deadline, state_);
}

bool Watcher::wait_readable(std::optional<double> timeout_seconds) {
  return wait(/*reading=*/true, timeout_seconds);
}

bool Watcher::wait_writable(std::optional<double> timeout_seconds) {
  return wait(/*reading=*/false, timeout_seconds);
}

bool Watcher::wait_readable_until(std::chrono::steady_clock::time_point deadline) {
  if (take_readiness(/*reading=*/true)) return true;
  State& state = *state_;
  state.deadline = deadline;
  // The clock is read only to arm the timer; a deadline already past fires it at once.
  if (!state.timer_armed || deadline < state.timer_due) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    arm_deadline_timer(state, now);
  }
  return suspend_in(/*reading=*/true, std::nullopt, /*until_deadline=*/true);
}

bool Watcher::take_readiness(bool reading) {
  assert(state_ != nullptr && "wait on a closed watcher");
  State& state = *state_;
  bool& ready = reading ? state.readable : state.writable;
  if (ready) {
    ready = false;
    return true;
  }
  if (!state.added) {
    if (event_add(&state.event, nullptr) != 0) {
      if (!unpollable(state.fd))
        throw Exception("Cannot watch descriptor " + std::to_string(state.fd));
      state.pollable = false;
    }
    state.added = true;
  }
  return !state.pollable;
}

bool Watcher::wait(bool reading, std::optional<double> timeout_seconds) {
  if (take_readiness(reading)) return true;
  return suspend_in(reading, timeout_seconds, /*until_deadline=*/false);
}

bool Watcher::suspend_in(bool reading, std::optional<double> timeout_seconds, bool until_deadline) {
  State& state = *state_;
  detail::Scheduler& tasks = scheduler();
  Wait*& slot = reading ? state.reader : state.writer;
  assert(slot == nullptr && "two tasks wait on one watcher");
  Wait wait{&state, reading, tasks.current()};
  wait.deadline = until_deadline;
  if (timeout_seconds) {
    evtimer_assign(&wait.timer, tasks.base(), on_watch_timeout, &wait);
    timeval delay = to_timeval(*timeout_seconds);
    if (evtimer_add(&wait.timer, &delay) != 0) throw Exception("Cannot start a timer");
    wait.timed = true;
  }
  slot = &wait;
  tasks.suspend_for_event();
  // Whoever woke this task unregistered the wait; the watcher may be gone by now.
  return !wait.timed_out;
}

bool Watcher::peer_closed() const noexcept { return state_ != nullptr && state_->peer_closed; }

void Watcher::close() noexcept {
  if (state_ == nullptr) return;
  std::unique_ptr<State> state(std::exchange(state_, nullptr));
  if (state->added && state->pollable) event_del(&state->event);
  if (state->timer_armed) event_del(&state->deadline_timer);
  if (state->reader != nullptr) wake(state->reader);
  if (state->writer != nullptr) wake(state->writer);
}

}  // namespace Fiber
