#include "sqlite3/statement.h"

#include <sqlite3.h>

#include <climits>
#include <string>
#include <type_traits>
#include <variant>

#include "sqlite3/connection.h"
#include "sqlite3/constants.h"
#include "sqlite3/exception.h"
#include "sqlite3/result_set.h"

namespace SQLite3 {

void Finalize::operator()(sqlite3_stmt* handle) const noexcept { sqlite3_finalize(handle); }

Statement::Statement(Connection& connection, std::string_view sql)
    : DB::Statement(connection), sql_(sql) {
  sqlite3_stmt* compiled = nullptr;
  int code = sqlite3_prepare_v2(connection.to_unsafe(), sql_.c_str(),
                                static_cast<int>(sql_.size() + 1), &compiled, nullptr);
  handle_.reset(compiled);
  check(code);
  // Only blanks and comments: SQLite compiles nothing and reports success, and a
  // run of the missing statement would fail with "not an error".
  if (compiled == nullptr) throw Exception("empty statement: \"" + sql_ + "\"", SQLITE_MISUSE);
  // Such a statement makes its changes at the first step, which gives a row
  // that an exec would have to refuse after the fact.
  writes_rows_ = sqlite3_column_count(compiled) > 0 && sqlite3_stmt_readonly(compiled) == 0;
  bound_texts_.resize(static_cast<std::size_t>(sqlite3_bind_parameter_count(to_unsafe())));
}

std::shared_ptr<DB::ResultSet> Statement::perform_query(
    std::span<const DB::ParameterValue> parameters) {
  // SQLite refuses to bind to a statement that has been stepped and not reset. The result is
  // ignored because it only repeats the previous run's error.
  sqlite3_reset(to_unsafe());
  bind(parameters);
  // The result set shares ownership, so the statement outlives the reading of its rows.
  // shared_from_this requires that a shared_ptr already owns the statement.
  return std::make_shared<ResultSet>(std::static_pointer_cast<Statement>(shared_from_this()));
}

DB::ExecResult Statement::perform_exec(std::span<const DB::ParameterValue> parameters) {
  sqlite3_reset(to_unsafe());
  bind(parameters);
  if (writes_rows_) [[unlikely]]
    refuse_rows();
  if (sqlite3_step(to_unsafe()) != SQLITE_DONE) [[unlikely]]
    fail_run();
  drop_large_texts();
  sqlite3* database = sqlite3_connection().to_unsafe();
  return DB::ExecResult{sqlite3_changes(database), sqlite3_last_insert_rowid(database)};
}

void Statement::fail_run() {
  Exception failure(sqlite3_connection());
  // Left active, the statement would keep its locks after the connection went
  // back, and a write that yielded a row would commit at the next run's reset.
  sqlite3_reset(to_unsafe());
  drop_large_texts();
  throw failure;
}

void Statement::refuse_rows() {
  // What the step would report, but before the changes are made.
  drop_large_texts();
  throw Exception(sqlite3_errstr(SQLITE_ROW), SQLITE_ROW);
}

void Statement::drop_large_texts() noexcept {
  if (!large_texts_) return;
  large_texts_ = false;
  for (std::size_t index = 0; index < bound_texts_.size(); ++index) {
    std::string& kept = bound_texts_[index];
    if (kept.capacity() <= KEPT_TEXT_SIZE) continue;
    if (kept.size() <= KEPT_TEXT_SIZE) {
      // Still bound: move it into a buffer of its own size.
      std::string smaller(kept);
      kept.swap(smaller);
      sqlite3_bind_text(to_unsafe(), static_cast<int>(index + 1), kept.data(),
                        static_cast<int>(kept.size()), SQLITE_STATIC);
      continue;
    }
    sqlite3_bind_null(to_unsafe(), static_cast<int>(index + 1));
    std::string().swap(kept);
  }
}

Connection& Statement::sqlite3_connection() const noexcept {
  return static_cast<Connection&>(connection());
}

void Statement::bind(std::span<const DB::ParameterValue> parameters) {
  int32_t position = 1;
  for (const DB::ParameterValue& parameter : parameters) bind_arg(position++, parameter);
}

void Statement::bind_arg(int32_t position, const DB::ParameterValue& value) {
  sqlite3_stmt* handle = to_unsafe();
  std::visit(
      [&](const auto& held) {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          check(sqlite3_bind_null(handle, position));
        } else if constexpr (std::is_same_v<T, bool>) {
          check(sqlite3_bind_int(handle, position, held ? 1 : 0));
        } else if constexpr (std::is_same_v<T, int32_t>) {
          check(sqlite3_bind_int(handle, position, held));
        } else if constexpr (std::is_same_v<T, int64_t>) {
          check(sqlite3_bind_int64(handle, position, held));
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          check(sqlite3_bind_double(handle, position, static_cast<double>(held)));
        } else if constexpr (std::is_same_v<T, DB::Bytes>) {
          // Bound as text: SQLite stores a byte sequence parameter as TEXT.
          bind_text(position,
                    std::string_view(reinterpret_cast<const char*>(held.data()), held.size()));
        } else if constexpr (std::is_same_v<T, std::string>) {
          bind_text(position, held);
        } else {
          // A kind newly added to ParameterValue stops the build here instead of being bound
          // wrongly.
          static_assert(std::is_same_v<T, Time>);
          // The formatted text is a temporary; bind_text has copied it before it is gone.
          bind_text(position, held.to_s(DATE_FORMAT));
        }
      },
      value);
}

void Statement::bind_text(int32_t position, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    throw Exception(sqlite3_errstr(SQLITE_TOOBIG), SQLITE_TOOBIG);
  }
  auto index = static_cast<std::size_t>(position - 1);
  if (position < 1 || index >= bound_texts_.size()) {
    check(sqlite3_bind_text(to_unsafe(), position, "", 0, SQLITE_STATIC));  // SQLite's range error
    return;
  }
  // The statement keeps its own copy for as long as SQLite may read it: the
  // caller's buffer may be gone before the next step. Reusing the copy's
  // buffer from run to run is cheaper than letting SQLite copy each time.
  std::string& kept = bound_texts_[index];
  // Within the capacity a plain copy does, without assign()'s aliasing checks.
  if (text.size() <= kept.capacity()) {
    kept.resize(text.size());
    std::char_traits<char>::copy(kept.data(), text.data(), text.size());  // empty: no copy
  } else {
    kept.assign(text);
  }
  if (kept.capacity() > KEPT_TEXT_SIZE) large_texts_ = true;
  check(sqlite3_bind_text(to_unsafe(), position, kept.data(), static_cast<int>(kept.size()),
                          SQLITE_STATIC));
}

void Statement::fail() const { throw Exception(sqlite3_connection()); }

}  // namespace SQLite3
