// The SQLite driver's failure: SQLite's error message as the message and its
// error code as code(). It is no DB::Error, so the pool's retry loop lets it
// through to the caller.
//
//   catch (const SQLite3::Exception& e) {
//     e.what();   // "no such table: artists"
//     e.code();   // 1, SQLITE_ERROR
//   }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace SQLite3 {

class Connection;

class Exception final : public ::Exception {
 public:
  // The connection's current error: sqlite3_errmsg, then sqlite3_errcode. A
  // connection already closed reports SQLite's misuse error.
  explicit Exception(const Connection& connection);
  Exception(const std::string& message, int32_t code) : ::Exception(message), code_(code) {}

  [[nodiscard]] int32_t code() const noexcept { return code_; }
  std::string_view class_name() const noexcept override { return "SQLite3::Exception"; }

 private:
  int32_t code_;
};

}  // namespace SQLite3
