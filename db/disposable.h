// Close at most once: the behaviour that connections, driver statements, result
// sets and database-level prepared statements share.
//
//   result_set->close();   // returns the connection to the pool
//   result_set->close();   // does nothing
//
// The closed flag is set only after do_close() returned, so a close that failed
// leaves the object open and a later close() tries again. A class that owns a
// handle calls close() from its own destructor: the base cannot, because by then
// the derived do_close() is gone.
#pragma once

namespace DB {

class Disposable {
 public:
  Disposable(const Disposable&) = delete;
  Disposable& operator=(const Disposable&) = delete;
  virtual ~Disposable() = default;

  [[nodiscard]] bool closed() const noexcept { return closed_; }

  // Runs do_close() unless closed; passes on what do_close() throws.
  void close() {
    if (closed_) return;
    do_close();
    closed_ = true;
  }

 protected:
  Disposable() = default;
  virtual void do_close() = 0;

 private:
  bool closed_ = false;
};

}  // namespace DB
