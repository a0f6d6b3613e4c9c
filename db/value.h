// The values that cross the driver interface: what a column read without a type
// gives, and what a statement parameter may be.
//
//   DB::ColumnValue value = result_set->read();     // std::string, int64_t, ...
//   db.exec("insert into artists values (?, ?)", {277, "Tobin Varellow"});
//
// Every value owns its bytes; none points into a driver's memory. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/time/time.h"

namespace DB {

using Bytes = std::vector<uint8_t>;

// Nothing (a NULL), a 64-bit integer, a 64-bit float, a byte sequence or a text.
using ColumnValue = std::variant<std::monostate, int64_t, double, Bytes, std::string>;

// Nothing, a boolean, a 32- or 64-bit integer, a 32- or 64-bit float, a byte
// sequence, a text or a time. A string literal becomes a text, never a boolean.
using ParameterValue =
    std::variant<std::monostate, bool, int32_t, int64_t, float, double, Bytes, std::string, Time>;

// The name under which a type-mismatch message shows the column type `T`:
// "Nil", "Int64", "Float64", "Slice(UInt8)" or "String".
template <typename T>
[[nodiscard]] constexpr std::string_view type_name() {
  if constexpr (std::is_same_v<T, std::monostate>) return "Nil";
  if constexpr (std::is_same_v<T, int64_t>) return "Int64";
  if constexpr (std::is_same_v<T, double>) return "Float64";
  if constexpr (std::is_same_v<T, Bytes>) return "Slice(UInt8)";
  if constexpr (std::is_same_v<T, std::string>) return "String";
}

// The same name for the type that `value` holds.
[[nodiscard]] inline std::string_view type_name(const ColumnValue& value) {
  return std::visit([](const auto& held) { return type_name<std::decay_t<decltype(held)>>(); },
                    value);
}

// What running a statement for its effect reports.
struct ExecResult {
  int64_t changed_rows;  // rows that the statement changed
  int64_t last_row_id;   // row id of the last inserted row
};

}  // namespace DB
