// SQLite's own numbers, under the driver's names. Their values are SQLite's and
// stay equal to them (connection.cc checks each against sqlite3.h).
//
//   SQLite3::Flag flags = SQLite3::Flag::READWRITE | SQLite3::Flag::CREATE;   // 6
//   if (type == SQLite3::Type::NULL_) ...
//   Time::local(2017, 5, 4, 13, 7, 9, 42'000'000).to_s(SQLite3::DATE_FORMAT);
//                                             // "2017-05-04 13:07:09.042"
#pragma once

#include <cstdint>
#include <string_view>

namespace SQLite3 {

// The open flags, SQLITE_OPEN_READONLY to SQLITE_OPEN_WAL without the prefix.
enum class Flag : int32_t {
  None = 0,
  READONLY = 0x1,
  READWRITE = 0x2,
  CREATE = 0x4,
  DELETEONCLOSE = 0x8,
  EXCLUSIVE = 0x10,
  AUTOPROXY = 0x20,
  URI = 0x40,
  MEMORY = 0x80,
  MAIN_DB = 0x100,
  TEMP_DB = 0x200,
  TRANSIENT_DB = 0x400,
  MAIN_JOURNAL = 0x800,
  TEMP_JOURNAL = 0x1000,
  SUBJOURNAL = 0x2000,
  MASTER_JOURNAL = 0x4000,
  NOMUTEX = 0x8000,
  FULLMUTEX = 0x10000,
  SHAREDCACHE = 0x20000,
  PRIVATECACHE = 0x40000,
  WAL = 0x80000,
  All = 0xFFFFF,  // every flag above
};

[[nodiscard]] constexpr Flag operator|(Flag a, Flag b) {
  return static_cast<Flag>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
[[nodiscard]] constexpr Flag operator&(Flag a, Flag b) {
  return static_cast<Flag>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}

// SQLite's fundamental column types. NULL_ because NULL is the C macro.
enum class Type : int32_t { INTEGER = 1, FLOAT = 2, TEXT = 3, BLOB = 4, NULL_ = 5 };

// The text form of a time parameter: 2017-05-04 13:07:09.042, no zone.
inline constexpr std::string_view DATE_FORMAT = "%F %H:%M:%S.%L";

}  // namespace SQLite3

namespace LibSQLite3 {

// The result codes the driver names; every other non-zero one is a failure.
enum class Code : int32_t { OKAY = 0, ROW = 100, DONE = 101 };

}  // namespace LibSQLite3
