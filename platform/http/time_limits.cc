#include "platform/http/time_limits.h"

namespace HTTP {
namespace {

double scale = 1;  // only tests change it

}  // namespace

double TimeLimits::in_force(double seconds) noexcept { return seconds * scale; }

void testing::scale_time_limits(double factor) noexcept { scale = factor; }

}  // namespace HTTP
