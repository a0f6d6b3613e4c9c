// Internal to sqlite3/. The rows of one run of a SQLite3::Statement, read one
// column after the other. Values are copied out of SQLite's memory at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/result_set.h"

struct sqlite3_stmt;

namespace SQLite3 {

class Statement;

class ResultSet final : public DB::ResultSet {
 public:
  explicit ResultSet(std::shared_ptr<Statement> statement);
  ~ResultSet() override { close(); }

  using DB::ResultSet::read;

  // Steps once: true on a row, false when done, and false without stepping
  // again ever after. Throws SQLite3::Exception for any other result (a
  // constraint, a busy or corrupt file).
  bool move_next() override;
  // The value at the column position, which then moves one column right.
  DB::ColumnValue read() override;
  // Available before the first step, also for a run without rows.
  std::string column_name(int32_t index) override;
  [[nodiscard]] std::string_view class_name() const noexcept override {
    return "SQLite3::ResultSet";
  }

 protected:
  // Resets the statement, then gives the connection back: a task handed the
  // connection may start a run of this very statement, which a later reset
  // would break.
  void do_close() override;

 private:
  [[nodiscard]] Statement& sqlite3_statement() const noexcept;
  [[nodiscard]] sqlite3_stmt* to_unsafe() const noexcept;
  int step();

  int32_t column_ = 0;
  bool done_ = false;  // the step gave DONE
};

}  // namespace SQLite3
