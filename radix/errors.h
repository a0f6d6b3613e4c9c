// The two failures of Radix::Tree#add. They live outside the tree template so that
// one catch matches them whatever the payload type (Tree<int>::DuplicateError and
// Tree<Route>::DuplicateError would be two unrelated types).
#pragma once

#include <string_view>

#include "platform/exception.h"

namespace Radix {

// The key is already stored. The message quotes the part of the key at and below
// the node where the duplicate was found.
class DuplicateError final : public Exception {
 public:
  explicit DuplicateError(std::string_view rest);
  std::string_view class_name() const noexcept override { return "Radix::Tree::DuplicateError"; }
};

// A named segment would stand beside a differently named one below the same node.
class SharedKeyError final : public Exception {
 public:
  SharedKeyError(std::string_view new_key, std::string_view existing_key);
  std::string_view class_name() const noexcept override { return "Radix::Tree::SharedKeyError"; }
};

}  // namespace Radix
