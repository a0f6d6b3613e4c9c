// The database layer's failures. DB::Error carries a message ("no rows"); the
// pool's time-out, exhausted retries and refused connections carry none, so
// their report starts with the blank before the class name.
//
//   try { db.query_one<std::string>(sql); } catch (const DB::Error& e) { ... }
//
// A driver's own failures (SQLite3::Exception) are not DB::Errors: the pool's
// retry loop lets them through.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace DB {

class Connection;

// Raised by query_one ("no rows", "more than one row") and by a driver that
// refuses an operation ("SQLite3 driver does not support unprepared statements").
class Error : public Exception {
 public:
  using Exception::Exception;
  std::string_view class_name() const noexcept override { return "DB::Error"; }
};

// No pooled connection came free within checkout_timeout seconds.
class PoolTimeout final : public Error {
 public:
  PoolTimeout() = default;
  std::string_view class_name() const noexcept override { return "DB::PoolTimeout"; }
};

// The retry loop made its last attempt and every attempt met a lost or refused
// connection. The last attempt's failure is not kept.
class PoolRetryAttemptsExceeded final : public Error {
 public:
  PoolRetryAttemptsExceeded() = default;
  std::string_view class_name() const noexcept override { return "DB::PoolRetryAttemptsExceeded"; }
};

// A driver's connection broke during an attempt. The retry loop forgets and
// closes the connection it carries, then tries again.
class ConnectionLost final : public Error {
 public:
  explicit ConnectionLost(std::shared_ptr<Connection> connection)
      : connection_(std::move(connection)) {}
  [[nodiscard]] const std::shared_ptr<Connection>& connection() const noexcept {
    return connection_;
  }
  std::string_view class_name() const noexcept override { return "DB::ConnectionLost"; }

 private:
  std::shared_ptr<Connection> connection_;
};

// A driver could not open a new connection. The retry loop tries again; while a
// database opens, it reaches the caller.
class ConnectionRefused final : public Error {
 public:
  ConnectionRefused() = default;
  std::string_view class_name() const noexcept override { return "DB::ConnectionRefused"; }
};

}  // namespace DB
