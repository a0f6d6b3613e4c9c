#include "sqlite3/result_set.h"

#include <sqlite3.h>

#include "sqlite3/connection.h"
#include "sqlite3/exception.h"
#include "sqlite3/statement.h"

namespace SQLite3 {

namespace {

DB::ColumnValue column_value(sqlite3_stmt* handle, int column) {
  // One call per column that takes the connection's mutex; the accessors of the
  // value it returns take none. The value is read at once, on the one thread
  // that uses this connection, as its unprotected kind requires.
  sqlite3_value* value = sqlite3_column_value(handle, column);
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
      return sqlite3_value_double(value);
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(value));
      auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      return bytes ? DB::Bytes(bytes, bytes + size) : DB::Bytes();
    }
    case SQLITE_TEXT: {
      // With its byte count, so that a zero byte inside does not cut the text.
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      return text ? std::string(text, size) : std::string();
    }
    default:
      return std::monostate{};
  }
}

}  // namespace

ResultSet::ResultSet(std::shared_ptr<Statement> statement) : DB::ResultSet(std::move(statement)) {}

bool ResultSet::move_next() {
  check_open();
  column_ = 0;
  // Stepping a finished statement would start it again: a SELECT would yield
  // its first row once more, an INSERT insert twice.
  if (done_) return false;
  int code = step();
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) {
    done_ = true;
    return false;
  }
  throw Exception(sqlite3_statement().sqlite3_connection());
}

DB::ColumnValue ResultSet::read() {
  check_open();
  DB::ColumnValue value = column_value(to_unsafe(), column_);
  ++column_;
  return value;
}

std::string ResultSet::column_name(int32_t index) {
  check_open();
  const char* name = sqlite3_column_name(to_unsafe(), index);
  return name ? std::string(name) : std::string();
}

void ResultSet::do_close() {
  // A connection closed under the result set has finalized the statement.
  if (!sqlite3_statement().closed()) {
    sqlite3_reset(to_unsafe());
    sqlite3_statement().drop_large_texts();
  }
  DB::ResultSet::do_close();
}

Statement& ResultSet::sqlite3_statement() const noexcept {
  return static_cast<Statement&>(statement());
}

sqlite3_stmt* ResultSet::to_unsafe() const noexcept { return sqlite3_statement().to_unsafe(); }

int ResultSet::step() { return sqlite3_step(to_unsafe()); }

}  // namespace SQLite3
