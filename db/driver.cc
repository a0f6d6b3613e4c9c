/*
 * Turns a URI's parsed query into pool options, looking up and converting each one by name; a
 * default-constructed PoolOptions supplies the fallbacks, so the default values stand only in the
 * header.
 */
#include "db/driver.h"

#include "platform/text/convert.h"

namespace DB {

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
  // Values match fields by position, so this list must keep the declaration order of PoolOptions;
  // two swapped Int32 entries would still compile.
  return PoolOptions{
      int32_option("initial_pool_size", defaults.initial_pool_size),
      int32_option("max_pool_size", defaults.max_pool_size),
      int32_option("max_idle_pool_size", defaults.max_idle_pool_size),
      float_option("checkout_timeout", defaults.checkout_timeout),
      int32_option("retry_attempts", defaults.retry_attempts),
      float_option("retry_delay", defaults.retry_delay),
  };
}

}  // namespace DB
