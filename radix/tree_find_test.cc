/*
 * Checks lookups: which stored key a path reaches, what its named and glob segments capture, and
 * where a slash too many or too few is forgiven. build() stores each key as its own payload, so
 * the payload found names the key that matched. Tables cover chosen cases, and the last test
 * compares the tree with a std::map over random literal keys.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "radix/tree.h"
#include "radix/tree_test_support.h"

namespace {

using Tree = Radix::Tree<std::string>;
using ParamList = std::vector<std::pair<std::string, std::string>>;

Tree build(const std::vector<std::string_view>& keys) {
  Tree tree;
  for (std::string_view key : keys) tree.add(key, std::string(key));
  return tree;
}

ParamList params_of(const Radix::Result<std::string>& result) {
  return ParamList(result.params().begin(), result.params().end());
}

TEST(RadixTreeFind, EmptyTreeFindsNothing) {
  const Tree tree;
  for (std::string_view path : {"", "/", "/get/"}) {
    SCOPED_TRACE(path);
    const auto result = tree.find(path);
    EXPECT_FALSE(result.found());
    EXPECT_TRUE(result.nodes().empty());
  }
}

TEST(RadixTreeFind, MatchesPathsAndCapturesSegments) {
  struct Row {
    std::vector<std::string_view> keys;
    std::string_view path;
    std::optional<std::string_view> found;  // the key whose payload is found
    ParamList params;
  };
  // Whether ":id" captures depends on the tree's shape. Alone, "/users/:id" is a single root node
  // that equals the same path text, so nothing is captured; with "/users/new" beside it the root
  // is "/users/", and the node ":id" takes the text ":id" as its value. Likewise "/users/n" ends
  // inside "new" and still goes to ":id", whereas "/users/newx" runs past "new" and finds nothing.
  const Row rows[] = {
      {{"/users/:id"}, "/users/42", "/users/:id", {{"id", "42"}}},
      {{"/users/:id"}, "/users/", std::nullopt, {}},
      {{"/users/:id"}, "/users", std::nullopt, {}},
      {{"/users/:id"}, "/users/42/", "/users/:id", {{"id", "42"}}},  // one extra slash
      {{"/users/:id"}, "/users/:id", "/users/:id", {}},              // root taken as it stands
      {{"/users/:id/x"}, "/users//x", "/users/:id/x", {{"id", ""}}},
      {{"/files/*path"}, "/files/a/b.txt", "/files/*path", {{"path", "a/b.txt"}}},
      {{"/files/*path"}, "/files/", "/files/*path", {{"path", ""}}},
      {{"/files/*path"}, "/files", "/files/*path", {{"path", ""}}},
      {{"/about"}, "/about/", "/about", {}},
      {{"/about/"}, "/about", "/about/", {}},
      {{"/users/new", "/users/:id"}, "/users/new", "/users/new", {}},
      {{"/users/new", "/users/:id"}, "/users/n", "/users/:id", {{"id", "n"}}},
      {{"/users/new", "/users/:id"}, "/users/newx", std::nullopt, {}},  // no backtracking
      {{"/users/new", "/users/:id"}, "/users/:id", "/users/:id", {{"id", ":id"}}},
      {{"/x/:id", "/x/a*"}, "/x/abc", "/x/:id", {{"id", "abc"}}},
      {{"/get/x", "/get/:id"}, "/get/x", "/get/x", {}},
      {{"/get/:a/:b"}, "/get/1/2", "/get/:a/:b", {{"a", "1"}, {"b", "2"}}},
      {{"/get/:a/x/:a"}, "/get/1/x/2", "/get/:a/x/:a", {{"a", "2"}}},  // the last value wins
      {{"/get/:name.json"}, "/get/a.json", "/get/:name.json", {{"name.json", "a.json"}}},
      {{"/get/é/:id"}, "/get/é/7", "/get/é/:id", {{"id", "7"}}},
      {{"/get/é"}, "/get/è", std::nullopt, {}},
      // Siblings whose first characters share a first byte.
      {{"/é", "/èx"}, "/é", "/é", {}},
      {{"/é", "/èx"}, "/èx", "/èx", {}},
      {{"/get/да", "/get/нет", "/get/:word"}, "/get/да", "/get/да", {}},
      {{"/get/нет", "/get/да", "/get/*rest"}, "/get/да", "/get/да", {}},
      {{"/get/\xC3", "/get/é"}, "/get/\xC3", "/get/\xC3", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " in " + std::string(row.keys.front()));
    const Tree tree = build(row.keys);
    const auto result = tree.find(row.path);
    // ASSERT stops here on a mismatch, so payload() is read only from a result that was found.
    ASSERT_EQ(result.found(), row.found.has_value());
    if (row.found) {
      EXPECT_EQ(result.payload(), *row.found);
    }
    EXPECT_EQ(params_of(result), row.params);
  }
}

// The loose rules hold only where the other text is used up, and a path that
// diverges inside a node's key is not handed to that node's children.
TEST(RadixTreeFind, LooseRulesNeedTheOtherTextUsedUp) {
  struct Row {
    std::vector<std::string_view> keys;
    std::string_view path;
  };
  // In the last row the keys share "/b/get", leaving the children "/get" and "x/z". The path
  // "/b/x/z" parts from the root after "/b/", and its rest, "x/z", equals a child's key; going on
  // to the children would report a key that does not match the path.
  const Row rows[] = {
      {{"/about"}, "/abou/"},
      {{"/about/"}, "/aboutx"},
      {{"/files/*path"}, "/filesx"},
      {{"/get/about", "/get/abc/x"}, "/get/ac/x"},  // diverges inside "/get/ab"
      {{"/b/get/get", "/b/getx/z"}, "/b/x/z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_FALSE(build(row.keys).find(row.path).found());
  }
}

TEST(RadixTreeFind, ExtraSlashPrefersTheExactKey) {
  struct Row {
    std::vector<std::string_view> keys;
    std::string_view path;
    std::string_view found;
  };
  // In the first row the root is "/users" with no payload, so the extra slash must not end the
  // search there: its child "/" holds the exact key. In the third row it is the child "/" that has
  // no payload, so "/users" is the answer.
  const Row rows[] = {
      {{"/users/", "/usersx"}, "/users/", "/users/"},  // a node without payload gives way
      {{"/users", "/users/"}, "/users/", "/users/"},
      {{"/users", "/users/a", "/users/b"}, "/users/", "/users"},
      {{"/users", "/users/:id/edit"}, "/users/", "/users"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " with " + std::string(row.keys.back()));
    const auto result = build(row.keys).find(row.path);
    ASSERT_TRUE(result.found());
    EXPECT_EQ(result.payload(), row.found);
  }
}

TEST(RadixTreeFind, RecordsTheNodesPassed) {
  const Tree tree = build({"/get/x", "/get/:id"});
  const auto result = tree.find("/get/y");
  ASSERT_TRUE(result.found());
  EXPECT_EQ(result.payload(), "/get/:id");
  ASSERT_EQ(result.nodes().size(), 2u);
  EXPECT_EQ(result.nodes()[0]->key(), "/get/");
  EXPECT_EQ(result.nodes()[1]->key(), ":id");
}

TEST(RadixTreeFind, KeepsParamsCollectedBeforeFailing) {
  // "7" is captured before "/y" fails against "/x", and the failed lookup does not clear it, so
  // params alone do not prove a match.
  const auto result = build({"/u/:id/x"}).find("/u/7/y");
  EXPECT_FALSE(result.found());
  EXPECT_EQ(params_of(result), (ParamList{{"id", "7"}}));
}

// Random sets of literal keys: each is found with its own payload, and nothing else
// is. Keys and probes never end in "/", so the loose slash rules cannot apply.
TEST(RadixTreeFind, RandomLiteralKeysFindExactlyThemselves) {
  // The fixed seed repeats the same keys on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20261221);
  // None of the pieces has ":" or "*", so the keys stay literal. "\xC3" is the first byte of both
  // "é" and "è", which gives keys that agree in a byte but not in a character.
  const std::vector<std::string> pieces = {"a", "b", "ab", "/", "é", "è", "\xC3", "x/", "/get"};
  auto random_key = [&] {
    std::string key = "/";
    const int length = std::uniform_int_distribution<int>(1, 6)(random);
    for (int i = 0; i < length; ++i) {
      key += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    return key.back() == '/' ? key + "z" : key;
  };
  for (int round = 0; round < 300; ++round) {
    Radix::Tree<int> tree;
    std::map<std::string, int> stored;
    const int count = std::uniform_int_distribution<int>(1, 40)(random);
    for (int i = 0; i < count; ++i) {
      std::string key = random_key();
      // add() throws on a duplicate, so a repeated key is skipped and the map keeps the payload
      // stored first.
      if (stored.contains(key)) continue;
      tree.add(key, i);
      stored.emplace(key, i);
    }
    Radix::Testing::expect_invariants(tree.root());
    for (const auto& [key, payload] : stored) {
      const auto result = tree.find(key);
      ASSERT_TRUE(result.found()) << key;
      EXPECT_EQ(result.payload(), payload) << key;
    }
    for (int i = 0; i < 40; ++i) {
      // Probes come from the same generator as the keys, so a probe may be a stored key or a near
      // miss; the map says which.
      const std::string probe = random_key();
      EXPECT_EQ(tree.find(probe).found(), stored.contains(probe)) << probe;
    }
  }
}

}  // namespace
