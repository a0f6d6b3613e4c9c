// Internal to radix/ tests: a compact text form of a tree, and its invariants.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "radix/characters.h"
#include "radix/tree.h"

namespace Radix::Testing {

// key[payload](children...), e.g. "/(head/[D],get/[A](contact[C],about[B]))".
inline std::string dump(const Node<std::string>& node) {
  std::string text = node.key();
  if (node.has_payload()) text += "[" + node.payload() + "]";
  if (node.children().empty()) return text;
  text += "(";
  for (const auto& child : node.children()) {
    if (text.back() != '(') text += ",";
    text += dump(child);
  }
  return text + ")";
}

// Children are in lookup order and no two begin with the same character.
template <typename Payload>
void expect_invariants(const Node<Payload>& node) {
  const auto& children = node.children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    for (std::size_t j = i + 1; j < children.size(); ++j) {
      EXPECT_LE(children[i].compare(children[j]), 0)
          << children[i].key() << " before " << children[j].key();
      EXPECT_FALSE(Characters::begin_alike(children[i].key(), children[j].key()))
          << children[i].key() << " and " << children[j].key() << " under " << node.key();
    }
    expect_invariants(children[i]);
  }
}

}  // namespace Radix::Testing
