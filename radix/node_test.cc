/*
 * Checks single nodes, lookup results and the two error types without a tree, so a failure here
 * points at these parts rather than at the walk through them. Nodes are built straight from keys,
 * whose text alone decides kind and priority; those two values then drive the ordering checks. The
 * result checks feed hand-made nodes through the same two calls a lookup uses.
 */
#include "radix/node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "radix/errors.h"
#include "radix/result.h"

namespace {

using testing::ThrowsMessage;
using Kind = Radix::Node<int>::Kind;

TEST(RadixNode, KeyDecidesKindAndPriority) {
  struct Row {
    std::string_view key;
    Kind kind;
    int32_t priority;
  };
  // The priority is the offset of the first ":" or "*", else the key's length: in "/é:x" the "/"
  // takes one byte and "é" two, which puts ":" at 3.
  const Row rows[] = {
      {"/users/:id", Kind::Named, 7},
      {"*path", Kind::Glob, 0},
      {"/a:b*c", Kind::Named, 2},  // the first segment character decides
      {"/a*b:c", Kind::Glob, 2},
      {"/about", Kind::Normal, 6},  // follows a Glob row: set_key() must reset the kind
      {"", Kind::Normal, 0},
      {"/é:x", Kind::Named, 3},  // priorities count bytes, not characters
  };
  Radix::Node<int> node("", /*placeholder=*/false);  // one node for every row, on purpose
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    node.set_key(std::string(row.key));
    EXPECT_EQ(node.kind(), row.kind);
    EXPECT_EQ(node.priority(), row.priority);
    // Construction and set_key() must derive the same values, so each key is also tried on a node
    // that had no earlier key.
    const Radix::Node<int> fresh{std::string(row.key), 1};
    EXPECT_EQ(fresh.kind(), row.kind);
    EXPECT_EQ(fresh.priority(), row.priority);
  }
}

TEST(RadixNode, SetKeyRecomputesFromNormal) {
  Radix::Node<int> node("/users/:id", 1);
  // The priority stays 7 but changes meaning: before, it was the offset of ":", now it is the
  // length of "/users/". Only the kind shows that the segment is gone.
  node.set_key("/users/");
  EXPECT_EQ(node.kind(), Kind::Normal);
  EXPECT_EQ(node.priority(), 7);
  node.set_key("/x");
  node.set_key("x:y");
  EXPECT_EQ(node.kind(), Kind::Named);
  EXPECT_EQ(node.priority(), 1);
}

TEST(RadixNode, CompareOrdersKindThenLargerPriority) {
  struct Row {
    std::string_view first, second;
    bool tie;
  };
  // Kind outranks priority: ":id" sorts before "a*" although its priority is 0 against 1. Within a
  // kind the larger number wins, as with "ab/:id" (3) before ":id" (0); "about" and "users" tie at
  // 5.
  const Row rows[] = {
      {"contact", "about", false}, {"new", ":id", false}, {"ab/:id", ":id", false},
      {":id", "a*", false},        {"ab*", "*x", false},  {"about", "users", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.first) + " vs " + std::string(row.second));
    const Radix::Node<int> a{std::string(row.first), 1}, b{std::string(row.second), 2};
    if (row.tie) {
      EXPECT_EQ(a.compare(b), 0);
      EXPECT_EQ(b.compare(a), 0);
    } else {
      EXPECT_LT(a.compare(b), 0);
      EXPECT_GT(b.compare(a), 0);
    }
  }
}

TEST(RadixNode, PlaceholderAndPayloadAccess) {
  const Radix::Node<int> root("", /*placeholder=*/true);
  EXPECT_TRUE(root.placeholder());
  EXPECT_FALSE(root.has_payload());
  EXPECT_TRUE(root.children().empty());
  EXPECT_THAT([&] { (void)root.payload(); },
              ThrowsMessage<NilAssertionError>("Nil assertion failed"));

  // An empty optional makes a node without a payload that is still no placeholder, unlike the root
  // above.
  Radix::Node<int> node("a", std::optional<int>());
  EXPECT_FALSE(node.placeholder());
  node.set_payload(5);
  EXPECT_EQ(node.payload(), 5);
  node.set_payload();
  EXPECT_FALSE(node.has_payload());
}

TEST(RadixResult, AcceptTakesAPayloadThatIsThereAndPassTakesNone) {
  Radix::Result<int> result;
  EXPECT_FALSE(result.found());
  EXPECT_THAT([&] { (void)result.payload(); },
              ThrowsMessage<NilAssertionError>("Nil assertion failed"));

  const Radix::Node<int> with("a", 1), without("b", std::optional<int>()), other("c", 3);
  result.pass(with);
  EXPECT_FALSE(result.found());
  EXPECT_FALSE(result.accept(without));
  EXPECT_FALSE(result.found());
  EXPECT_TRUE(result.accept(other));
  EXPECT_EQ(result.payload(), 3);
  // Returns false because this node gave nothing, even though the result still holds 3 from the
  // node before.
  EXPECT_FALSE(result.accept(without));  // a payload already taken stays
  result.pass(with);
  EXPECT_EQ(result.payload(), 3);
  // Nodes are recorded by address in call order, repeats included, whether or not they gave a
  // payload.
  EXPECT_THAT(result.nodes(), testing::ElementsAre(&with, &without, &other, &without, &with));
}

TEST(RadixErrors, MessagesAndNames) {
  const Radix::DuplicateError duplicate("about");
  EXPECT_STREQ(duplicate.what(), "Duplicate trail found 'about'");
  EXPECT_EQ(duplicate.class_name(), "Radix::Tree::DuplicateError");
  // The new key comes first; swapped arguments would still compile but reverse the message.
  const Radix::SharedKeyError shared(":name", ":id");
  EXPECT_STREQ(shared.what(), "Tried to place key ':name' at same level as ':id'");
  EXPECT_EQ(shared.class_name(), "Radix::Tree::SharedKeyError");
}

}  // namespace
