#include "db/driver.h"

#include <cmath>
#include <string>

#include "platform/exception.h"
#include "platform/text/convert.h"

namespace DB {

namespace {

[[noreturn]] void refuse(std::string_view name, std::string_view value) {
  throw ArgumentError("invalid \"" + std::string(value) + "\" value for option \"" +
                      std::string(name) + "\"");
}

}  // namespace

PoolOptions Driver::connection_pool_options(const HTTP::Params& params) const {
  auto int32_option = [&](std::string_view name, int32_t fallback) {
    std::optional<std::string_view> value = params.find(name);
    return value ? to_i32(*value) : fallback;
  };
  auto float_option = [&](std::string_view name, double fallback) {
    std::optional<std::string_view> value = params.find(name);
    return value ? to_f64(*value) : fallback;
  };
  // Braced initialisation runs left to right: the options are read in this order.
  PoolOptions defaults;
  PoolOptions options{
      int32_option("initial_pool_size", defaults.initial_pool_size),
      int32_option("max_pool_size", defaults.max_pool_size),
      int32_option("max_idle_pool_size", defaults.max_idle_pool_size),
      float_option("checkout_timeout", defaults.checkout_timeout),
      int32_option("retry_attempts", defaults.retry_attempts),
      float_option("retry_delay", defaults.retry_delay),
  };
  // Values that convert but cannot work: the pool would hang, never grow or
  // never try. A refused value comes from the query, so it is shown as written.
  auto require = [&](bool good, std::string_view name) {
    if (!good) refuse(name, params.find(name).value_or(""));
  };
  auto seconds = [](double value) { return std::isfinite(value) && value >= 0; };
  require(options.initial_pool_size >= 0, "initial_pool_size");
  require(options.max_pool_size >= 0, "max_pool_size");
  require(options.max_idle_pool_size >= 0, "max_idle_pool_size");
  require(options.max_pool_size == 0 || options.initial_pool_size <= options.max_pool_size,
          "initial_pool_size");
  require(seconds(options.checkout_timeout), "checkout_timeout");
  require(options.retry_attempts >= 0, "retry_attempts");
  require(seconds(options.retry_delay), "retry_delay");
  return options;
}

}  // namespace DB
