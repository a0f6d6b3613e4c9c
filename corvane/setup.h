// Chain assembly (Config::setup()): the list operation it is built from.
#pragma once

#include <cstdint>
#include <memory>

#include "corvane/config.h"

namespace Corvane {

// Inserts `handler` before index `index` of `handlers`: 0 to the length, or
// negative counting from the end, -1 meaning after the last. Throws IndexError
// "Index out of bounds" for any other index and leaves the list unchanged.
void insert_handler(Config::Handlers& handlers, std::int32_t index,
                    std::shared_ptr<HTTP::Handler> handler);

}  // namespace Corvane
