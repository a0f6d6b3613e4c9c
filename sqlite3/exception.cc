#include "sqlite3/exception.h"

#include <sqlite3.h>

#include "sqlite3/connection.h"

namespace SQLite3 {

namespace {

// A closed connection has no handle to ask; using it is SQLite's misuse error.
std::string message_of(const Connection& connection) {
  sqlite3* handle = connection.to_unsafe();
  return handle ? sqlite3_errmsg(handle) : sqlite3_errstr(SQLITE_MISUSE);
}

int32_t code_of(const Connection& connection) {
  sqlite3* handle = connection.to_unsafe();
  return handle ? sqlite3_errcode(handle) : SQLITE_MISUSE;
}

}  // namespace

Exception::Exception(const Connection& connection)
    : Exception(message_of(connection), code_of(connection)) {}

}  // namespace SQLite3
