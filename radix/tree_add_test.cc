/*
 * Checks what add() does to a radix tree: the shape that a list of keys produces, and what stays
 * in place when a key is refused. Two table tests fill a fresh tree per row, in the order given,
 * and compare dump() texts, so a wrong split, order or payload shows up as a text difference. The
 * last two tests use other payload types to check the error type and stored pointers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "radix/tree.h"
#include "radix/tree_test_support.h"

namespace {

using Radix::Testing::dump;
using Radix::Testing::expect_invariants;
using testing::ThrowsMessage;
using Tree = Radix::Tree<std::string>;

struct Entry {
  std::string_view key;
  std::string_view payload;
};

TEST(RadixTreeAdd, NewTreeHasPlaceholderRoot) {
  const Tree tree;
  EXPECT_TRUE(tree.root().placeholder());
  EXPECT_EQ(tree.root().key(), "");
  EXPECT_EQ(tree.root().priority(), 0);
  EXPECT_EQ(tree.root().kind(), Radix::NodeKind::Normal);
}

TEST(RadixTreeAdd, BuildsCompressedTree) {
  struct Row {
    std::string_view name;
    std::vector<Entry> entries;
    std::string_view expected;
  };
  // In the "split at the root" row, "/get/" and "/head/" share just "/", so the root becomes "/"
  // without payload; "head/" then precedes "get/" because it is longer, 5 characters to 4.
  const Row rows[] = {
      {"first key becomes the root", {{"/get/", "A"}}, "/get/[A]"},
      {"children longest first",
       {{"/get/", "A"}, {"/get/about", "B"}, {"/get/contact", "C"}},
       "/get/[A](contact[C],about[B])"},
      {"split at the root",
       {{"/get/", "A"}, {"/get/about", "B"}, {"/get/contact", "C"}, {"/head/", "D"}},
       "/(head/[D],get/[A](contact[C],about[B]))"},
      {"key ends inside the root", {{"/get/about", "X"}, {"/get/", "Y"}}, "/get/[Y](about[X])"},
      {"literal before named",
       {{"/users/new", "A"}, {"/users/:id", "B"}},
       "/users/(new[A],:id[B])"},
      {"same named segment descends",
       {{"/get/x", "A"}, {"/get/:id", "B"}, {"/get/:id/edit", "C"}},
       "/get/(x[A],:id[B](/edit[C]))"},
      {"nothing in common adds a child of the root",
       {{"/get/", "A"}, {"x", "B"}},
       "/get/[A](x[B])"},
      {"split keeps whole characters", {{"/é", "A"}, {"/èx", "B"}}, "/(èx[B],é[A])"},
      {"glob last",
       {{"/f/*path", "A"}, {"/f/:id", "B"}, {"/f/new", "C"}},
       "/f/(new[C],:id[B],*path[A])"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Tree tree;
    // Order counts: "/get/" added after "/get/about" has to split the root, while the other way
    // round the root merely gains a child.
    for (const Entry& entry : row.entries) tree.add(entry.key, std::string(entry.payload));
    EXPECT_FALSE(tree.root().placeholder());
    EXPECT_EQ(dump(tree.root()), row.expected);
    expect_invariants(tree.root());
  }
}

TEST(RadixTreeAdd, FailedAddLeavesTreeUnchanged) {
  struct Row {
    std::string_view name;
    std::vector<Entry> entries;
    std::string_view key;
    std::string_view message;
    bool duplicate;
  };
  const Row rows[] = {
      {"duplicate below the root",
       {{"/get/", "A"}, {"/get/about", "B"}},
       "/get/about",
       "Duplicate trail found 'about'",
       true},
      {"duplicate of the whole root",
       {{"/get/about", "A"}},
       "/get/about",
       "Duplicate trail found '/get/about'",
       true},
      {"differently named segment",
       {{"/get/x", "A"}, {"/get/:id", "B"}},
       "/get/:name",
       "Tried to place key ':name' at same level as ':id'",
       false},
      {"differently named segment deeper",
       {{"/get/x", "A"}, {"/get/:id", "B"}, {"/post/y", "C"}},
       "/get/:name/z",
       "Tried to place key ':name/z' at same level as ':id'",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Tree tree;
    for (const Entry& entry : row.entries) tree.add(entry.key, std::string(entry.payload));
    // For "/get/:name/z" the add walks past "/" and "get/" before it meets ":id", so this text
    // would reveal a node changed on the way down.
    const std::string before = dump(tree.root());
    // The lambda lets the matcher run add() itself and catch what it throws; the exception type is
    // a template argument, hence the two branches.
    auto add = [&] { tree.add(row.key, "new"); };
    if (row.duplicate) {
      EXPECT_THAT(add, ThrowsMessage<Radix::DuplicateError>(std::string(row.message)));
    } else {
      EXPECT_THAT(add, ThrowsMessage<Radix::SharedKeyError>(std::string(row.message)));
    }
    EXPECT_EQ(dump(tree.root()), before);
  }
}

TEST(RadixTreeAdd, ErrorsAreCatchableWhateverThePayload) {
  Radix::Tree<int> tree;
  tree.add("/a", 1);
  // The error comes from a Tree<int> but is caught under a name taken from Tree<std::string>,
  // which works only if the type does not depend on the payload.
  EXPECT_THROW(tree.add("/a", 2), Radix::Tree<std::string>::DuplicateError);
}

TEST(RadixTreeAdd, SharedPayloadsAreStoredByReference) {
  Radix::Tree<std::shared_ptr<std::vector<int>>> tree;
  auto list = std::make_shared<std::vector<int>>();
  tree.add("/before/get/", list);
  tree.add("/before/get/x", std::make_shared<std::vector<int>>());
  // Pushed after both adds, so a copied vector would still be empty in the tree.
  list->push_back(7);
  const auto result = tree.find("/before/get/");
  ASSERT_TRUE(result.found());
  EXPECT_EQ(result.payload().get(), list.get());
  EXPECT_THAT(*result.payload(), testing::ElementsAre(7));
}

}  // namespace
