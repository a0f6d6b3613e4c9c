// The layer's side of a forward-only result set: typed reads and the return of
// the connection on close. A driver derives its result set class from
// DB::ResultSet and implements move_next, the untyped read and column_name:
//
//   std::shared_ptr<DB::ResultSet> rows = db.query(sql);
//   while (rows->move_next()) {
//     auto id = rows->read<int32_t>();          // column 0
//     auto name = rows->read<std::string>();    // column 1
//   }
//   rows->close();                              // the connection goes back
//
// A typed read of a value of another type throws the plain Exception
// "SQLite3::ResultSet#read returned a Nil. A String was expected." and leaves the
// result set open; the caller's clean-up closes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "db/disposable.h"
#include "db/errors.h"
#include "db/value.h"
#include "platform/exception.h"

namespace DB {

class Connection;
class Statement;

class ResultSet : public Disposable {
 public:
  [[nodiscard]] Statement& statement() const noexcept { return *statement_; }

  // Advances to the next row: true when there is one, false after the last and
  // at every call after that. Throws Error "Result set is closed" once closed.
  virtual bool move_next() = 0;
  // The next column of the current row: column 0 after move_next(), then each
  // read one column further right.
  virtual ColumnValue read() = 0;
  // The name of column `index` (from 0). Both throw Error "Result set is
  // closed" once closed.
  virtual std::string column_name(int32_t index) = 0;
  // The driver's name for its result set class, as mismatch messages show it.
  [[nodiscard]] virtual std::string_view class_name() const noexcept = 0;

  // The next column as `T` (int64_t, double, Bytes or std::string). int32_t reads
  // through int64_t and keeps the low 32 bits without a range check, so its
  // mismatch message names Int64. Throws the mismatch Exception for another type.
  template <typename T>
  T read() {
    if constexpr (std::is_same_v<T, int32_t>) {
      return static_cast<int32_t>(read<int64_t>());
    } else {
      ColumnValue value = read();
      if (T* wanted = std::get_if<T>(&value)) return std::move(*wanted);
      throw Exception(mismatch_message(value, type_name<T>()));
    }
  }

  // Two typed reads, left to right; a failure of the first reads nothing more.
  template <typename First, typename Second>
  std::pair<First, Second> read() {
    return internal_read<First, Second>();
  }

 protected:
  // Keeps the statement, and the connection it runs on, alive while the result
  // set is open.
  explicit ResultSet(std::shared_ptr<Statement> statement);

  // The layer's part of closing, which the driver's do_close() runs: the
  // statement gives its connection back to the pool. May suspend the calling task.
  void do_close() override;

  // Throws Error "Result set is closed" when this result set, or the connection
  // under it, has closed: its statement may be finalized, or run by the next
  // holder of the connection.
  void check_open() const {
    if (closed() || statement_open_->closed()) [[unlikely]]
      throw_closed();
  }

 private:
  template <typename First, typename Second>
  std::pair<First, Second> internal_read() {
    First first = read<First>();
    return {std::move(first), read<Second>()};
  }

  [[noreturn]] static void throw_closed();
  [[nodiscard]] std::string mismatch_message(const ColumnValue& value,
                                             std::string_view wanted) const;

  std::shared_ptr<Statement> statement_;
  std::shared_ptr<Connection> connection_;
  const Disposable* statement_open_;  // the statement, as far as its closed flag goes
};

}  // namespace DB
