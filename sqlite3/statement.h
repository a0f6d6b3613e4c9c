// Internal to sqlite3/. One compiled SQLite statement on one connection. Each
// run resets it and binds its parameters from position 1; bindings are never
// cleared, so a position a run does not bind keeps an earlier run's value.
// Texts are bound from the statement's own copy, which lives until the next
// binding at that position; a text above KEPT_TEXT_SIZE is let go when its run
// ends, and its position reads NULL in a later run that does not bind it.
// Closing it (the connection does, when it closes) finalizes the handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/statement.h"

struct sqlite3_stmt;

namespace SQLite3 {

class Connection;

struct Finalize {
  void operator()(sqlite3_stmt* handle) const noexcept;
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, Finalize>;

class Statement final : public DB::Statement {
 public:
  // Compiles `sql` on `connection`. Throws SQLite3::Exception when SQLite cannot,
  // and with "empty statement: " and the quoted text when it holds no statement.
  Statement(Connection& connection, std::string_view sql);
  ~Statement() override { close(); }

  // Resets, binds, and returns a result set before its first row; a failure of
  // the statement itself shows at the first move_next. Throws SQLite3::Exception
  // when a binding fails.
  std::shared_ptr<DB::ResultSet> perform_query(
      std::span<const DB::ParameterValue> parameters) override;
  // Resets, binds and steps once. Throws SQLite3::Exception unless the step is
  // done (a constraint, a statement that yields a row, a read-only file), with
  // the statement reset again. A statement that writes and yields rows (INSERT
  // ... RETURNING) is refused as one that yields a row, before it runs.
  DB::ExecResult perform_exec(std::span<const DB::ParameterValue> parameters) override;

  [[nodiscard]] Connection& sqlite3_connection() const noexcept;
  // The handle, or null once closed.
  [[nodiscard]] sqlite3_stmt* to_unsafe() const noexcept { return handle_.get(); }

  // Bound texts larger than this are not kept once their run has ended.
  static constexpr std::size_t KEPT_TEXT_SIZE = 16 * 1024;
  // Lets go of the texts above KEPT_TEXT_SIZE; a run has just ended.
  void drop_large_texts() noexcept;

 protected:
  void do_close() override { handle_.reset(); }

 private:
  void bind(std::span<const DB::ParameterValue> parameters);
  void bind_arg(int32_t position, const DB::ParameterValue& value);
  void bind_text(int32_t position, std::string_view text);
  // Throws SQLite3::Exception with the connection's current error unless `code` is 0.
  void check(int code) const {
    if (code != 0) [[unlikely]]
      fail();
  }
  [[noreturn]] void fail() const;
  [[noreturn]] void fail_run();
  [[noreturn]] void refuse_rows();

  std::string sql_;  // zero-terminated, so SQLite need not measure it
  StatementHandle handle_;
  std::vector<std::string> bound_texts_;  // by position - 1; never resized after compiling
  bool large_texts_ = false;              // some kept text is above KEPT_TEXT_SIZE
  bool writes_rows_ = false;
};

}  // namespace SQLite3
