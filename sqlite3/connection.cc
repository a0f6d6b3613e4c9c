#include "sqlite3/connection.h"

#include <sqlite3.h>

#include "db/database.h"
#include "db/errors.h"
#include "platform/fs/file.h"
#include "sqlite3/constants.h"
#include "sqlite3/exception.h"
#include "sqlite3/statement.h"

namespace SQLite3 {

// The enums are cast straight to SQLite's integers, as in the constructor's open flags, so a value
// that differs from the library's macro must stop the build.
static_assert(static_cast<int>(Flag::READONLY) == SQLITE_OPEN_READONLY);
static_assert(static_cast<int>(Flag::READWRITE) == SQLITE_OPEN_READWRITE);
static_assert(static_cast<int>(Flag::CREATE) == SQLITE_OPEN_CREATE);
static_assert(static_cast<int>(Flag::DELETEONCLOSE) == SQLITE_OPEN_DELETEONCLOSE);
static_assert(static_cast<int>(Flag::EXCLUSIVE) == SQLITE_OPEN_EXCLUSIVE);
static_assert(static_cast<int>(Flag::AUTOPROXY) == SQLITE_OPEN_AUTOPROXY);
static_assert(static_cast<int>(Flag::URI) == SQLITE_OPEN_URI);
static_assert(static_cast<int>(Flag::MEMORY) == SQLITE_OPEN_MEMORY);
static_assert(static_cast<int>(Flag::MAIN_DB) == SQLITE_OPEN_MAIN_DB);
static_assert(static_cast<int>(Flag::TEMP_DB) == SQLITE_OPEN_TEMP_DB);
static_assert(static_cast<int>(Flag::TRANSIENT_DB) == SQLITE_OPEN_TRANSIENT_DB);
static_assert(static_cast<int>(Flag::MAIN_JOURNAL) == SQLITE_OPEN_MAIN_JOURNAL);
static_assert(static_cast<int>(Flag::TEMP_JOURNAL) == SQLITE_OPEN_TEMP_JOURNAL);
static_assert(static_cast<int>(Flag::SUBJOURNAL) == SQLITE_OPEN_SUBJOURNAL);
static_assert(static_cast<int>(Flag::MASTER_JOURNAL) == SQLITE_OPEN_MASTER_JOURNAL);
static_assert(static_cast<int>(Flag::NOMUTEX) == SQLITE_OPEN_NOMUTEX);
static_assert(static_cast<int>(Flag::FULLMUTEX) == SQLITE_OPEN_FULLMUTEX);
static_assert(static_cast<int>(Flag::SHAREDCACHE) == SQLITE_OPEN_SHAREDCACHE);
static_assert(static_cast<int>(Flag::PRIVATECACHE) == SQLITE_OPEN_PRIVATECACHE);
static_assert(static_cast<int>(Flag::WAL) == SQLITE_OPEN_WAL);
static_assert(static_cast<int>(Type::INTEGER) == SQLITE_INTEGER);
static_assert(static_cast<int>(Type::FLOAT) == SQLITE_FLOAT);
static_assert(static_cast<int>(Type::TEXT) == SQLITE_TEXT);
static_assert(static_cast<int>(Type::BLOB) == SQLITE_BLOB);
static_assert(static_cast<int>(Type::NULL_) == SQLITE_NULL);
static_assert(static_cast<int>(LibSQLite3::Code::OKAY) == SQLITE_OK);
static_assert(static_cast<int>(LibSQLite3::Code::ROW) == SQLITE_ROW);
static_assert(static_cast<int>(LibSQLite3::Code::DONE) == SQLITE_DONE);

// With statements still open, sqlite3_close_v2 succeeds and puts off the real close until the last
// one is finalized.
void CloseDatabase::operator()(sqlite3* handle) const noexcept { sqlite3_close_v2(handle); }

Connection::Connection(DB::Database& database) : DB::Connection(database) {
  std::string name = filename(database.uri());
  try {
    sqlite3* opened = nullptr;
    int code = sqlite3_open_v2(name.c_str(), &opened,
                               static_cast<int>(Flag::READWRITE | Flag::CREATE), nullptr);
    // A failed open fills in a handle too; owning it here releases it.
    handle_.reset(opened);
    check(code);
  } catch (const std::exception&) {
    handle_.reset();
    throw DB::ConnectionRefused();
  }
}

std::string Connection::filename(const URI& uri) {
  std::string name;
  if (!uri.path().empty()) {
    name = URI::decode(uri.host().value_or("") + uri.path());
  } else if (uri.opaque()) {
    name = URI::decode(*uri.opaque());
  } else {
    throw DB::ConnectionRefused();
  }
  // A "%00" would cut the name where SQLite reads it, and open another file.
  check_no_null_byte(name);
  // SQLite reads a name that starts with "file:" as a URI of its own (with
  // options such as mode=ro); in the current folder it is a plain name.
  if (name.starts_with("file:")) name.insert(0, "./");
  return name;
}

std::shared_ptr<DB::Statement> Connection::build_prepared_statement(std::string_view sql) {
  return std::make_shared<Statement>(*this, sql);
}

std::shared_ptr<DB::Statement> Connection::build_unprepared_statement(std::string_view) {
  throw DB::Error("SQLite3 driver does not support unprepared statements");
}

// SQLITE_ROW and SQLITE_DONE also throw here, although they mean success for sqlite3_step, so step
// results need their own handling.
void Connection::check(int code) const {
  if (code != SQLITE_OK) throw Exception(*this);
}

void Connection::do_close() {
  // The layer's part finalizes the cached statements, which must go before the
  // handle: with statements left, SQLite would keep the file open until exit.
  DB::Connection::do_close();
  // Leaves handle_ null, so to_unsafe() returns null from here on and a further reset does
  // nothing.
  handle_.reset();
}

}  // namespace SQLite3
