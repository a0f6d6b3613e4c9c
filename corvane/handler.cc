#include "corvane/handler.h"

namespace Corvane {

Radix::Tree<std::string>& Handler::only_routes_tree() {
  static Radix::Tree<std::string> tree;
  return tree;
}

Radix::Tree<std::string>& Handler::exclude_routes_tree() {
  static Radix::Tree<std::string> tree;
  return tree;
}

}  // namespace Corvane
