// A compressed prefix tree of path keys, generic over the payload it stores.
// A key is literal text with optional segments: ":name" takes one path segment (up
// to the next "/"), "*name" the rest of the path. The framework keys routes by
// "/" + method + path:
//
//   Radix::Tree<Route> routes;
//   routes.add("/get/users/:id", show_user);
//   Radix::Result<Route> result = routes.find("/get/users/42");
//   if (result.found()) { ... }        // result.params(): {"id": "42"}
//
// Besides exact matches a lookup accepts a path with one extra "/" at its end, a
// path that lacks the "/" that ends a key, and a path that ends where a glob begins
// ("/files" finds "/files/*path" with path = "").
// It walks down choosing at most one child per level and never backtracks, so with
// "/users/new" and "/users/:id" stored, "/users/newx" is not found.
//
// Texts are compared one UTF-8 character at a time; positions are byte offsets.
// Keys are added before the server starts. A lookup changes nothing, so lookups
// from many request tasks may interleave.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "radix/characters.h"
#include "radix/errors.h"
#include "radix/node.h"
#include "radix/result.h"

namespace Radix {

template <typename Payload>
class Tree {
 public:
  using DuplicateError = Radix::DuplicateError;
  using SharedKeyError = Radix::SharedKeyError;

  // A tree whose root is a placeholder: empty key, no payload.
  Tree() : root_("", /*placeholder=*/true) {}

  [[nodiscard]] const Node<Payload>& root() const noexcept { return root_; }

  // Stores `payload` under `key`. Throws DuplicateError when the key already holds a
  // payload, and SharedKeyError when a named segment would stand beside a
  // differently named one. When it throws, the tree is exactly as before.
  void add(std::string_view key, Payload payload) {
    if (root_.placeholder()) {
      root_ = Node<Payload>(std::string(key), std::move(payload));
      return;
    }
    add(key, std::move(payload), root_);
  }

  // The payload whose key matches `path`, and the text each segment took.
  [[nodiscard]] Result<Payload> find(std::string_view path) const {
    Result<Payload> result;
    find(path, result, root_);
    return result;
  }

 private:
  // Places `rest`, the part of the key not yet placed, at or below `node`. Every
  // check that can throw runs before this level changes anything, and the levels
  // above have only descended, so a failed add leaves the tree unchanged.
  void add(std::string_view rest, Payload payload, Node<Payload>& node) {
    const std::string_view key = node.key();
    const std::size_t pos = Characters::common_prefix(rest, key);

    if (pos == 0 || (pos < rest.size() && pos >= key.size())) {
      add_below(rest.substr(pos), std::move(payload), node);
      return;
    }
    if (pos == rest.size() && pos == key.size()) {
      if (node.has_payload()) throw DuplicateError(rest);
      node.set_payload(std::move(payload));
      return;
    }
    split(rest, pos, std::move(payload), node);
  }

  // Hands `tail` to the child that begins like it, or adds it as a new child.
  void add_below(std::string_view tail, Payload payload, Node<Payload>& node) {
    for (Node<Payload>& child : node.children()) {
      const std::string_view child_key = child.key();
      if (!child_key.empty() && child_key[0] == ':' && !tail.empty() && tail[0] == ':') {
        if (!same_key(tail, child_key)) throw SharedKeyError(tail, child_key);
        add(tail, std::move(payload), child);
        node.sort();
        return;
      }
      if (Characters::begin_alike(child_key, tail)) {
        add(tail, std::move(payload), child);
        node.sort();
        return;
      }
    }
    node.add_child(Node<Payload>(std::string(tail), std::move(payload)));
  }

  // `rest` and the node's key diverge at `pos`, inside the key, or `rest` ends there:
  // the node keeps the shared beginning and everything it held moves one level down.
  void split(std::string_view rest, std::size_t pos, Payload payload, Node<Payload>& node) {
    Node<Payload> lower(node.key().substr(pos), node.optional_payload());
    lower.take_children(node);
    node.set_payload();
    node.set_key(std::string(rest.substr(0, pos)));
    node.add_child(std::move(lower));
    if (pos < rest.size()) {
      node.add_child(Node<Payload>(std::string(rest.substr(pos)), std::move(payload)));
      return;
    }
    node.set_payload(std::move(payload));
  }

  // Walks down from the root. At each node it consumes the path against the node's
  // key, then accepts the node, descends into one child with the rest of the path, or
  // gives up. Accepting ends the whole search.
  void find(std::string_view path, Result<Payload>& result, const Node<Payload>& root) const {
    // At the root an exact match is taken as it stands: segment characters are not
    // read there, so no parameters are taken.
    if (path == root.key() && root.has_payload()) {
      result.accept(root);
      return;
    }
    std::size_t agreed = 0;  // leading bytes of the node's key known to match the path
    for (const Node<Payload>* node = &root;;) {
      const std::string_view key = node->key();
      std::size_t k = agreed;  // key reader
      std::size_t p = agreed;  // path reader
      while (k < key.size() && p < path.size()) {
        if (key[k] == '*') {
          result.params().set(key.substr(k + 1), path.substr(p));
          result.accept(*node);
          return;
        }
        if (key[k] == ':') {
          const std::size_t key_size = detect_param_size(key, k);
          const std::size_t path_size = detect_param_size(path, p);
          result.params().set(key.substr(k + 1, key_size - 1), path.substr(p, path_size));
          k += key_size;
          p += path_size;
          continue;
        }
        if (!walk_literal(*node, k, path, p)) return;
      }
      // Here the key or the path is used up.
      if (p == path.size()) {
        if (k < key.size()) {
          key_left_over(key, k, result, *node);
        } else if (node->has_payload()) {
          result.accept(*node);
        }
        return;
      }

      // The key is used up and the path goes on: only now may the rest of the path go
      // to a child (a path that diverged inside the key matches nothing below it), and
      // only now does the loose rule for an extra slash apply.
      if (p + 1 == path.size() && path[p] == '/' && !key.empty() && extra_slash(result, *node)) {
        return;
      }
      path.remove_prefix(p);
      const Node<Payload>* child = choose_child(*node, path, agreed);
      if (child == nullptr) return;
      result.pass(*node);
      node = child;
    }
  }

  // The path ended inside the key: accepts the node when only the key's final "/" is
  // missing, or when a glob segment begins there (it takes the empty text).
  static void key_left_over(std::string_view key, std::size_t k, Result<Payload>& result,
                            const Node<Payload>& node) {
    if (key[k] == '/' && k + 1 == key.size()) {
      result.accept(node);
      return;
    }
    const bool glob_follows = key[k] == '/' && k + 1 < key.size() && key[k + 1] == '*';
    if (key[k] == '*' || glob_follows) {
      const std::size_t star = glob_follows ? k + 1 : k;
      result.params().set(key.substr(star + 1), "");
      result.accept(node);
    }
  }

  // The first child in lookup order whose key begins with ":" or "*" or agrees with
  // the path's leading literal text (shared_key()). Only the child beginning with the
  // path's first character can agree, so at most two children need a look. `agreed` is set
  // to the number of the child's leading bytes that were found to match.
  [[gnu::always_inline]] static const Node<Payload>* choose_child(const Node<Payload>& node,
                                                                  std::string_view tail,
                                                                  std::size_t& agreed) {
    agreed = 0;
    const Node<Payload>* child = node.first_child_for(tail);
    if (child == nullptr) return nullptr;
    // A key that is empty or begins with ":" or "*" takes any path; one beginning with
    // "/" begins like the path, which is all a run of markers has to agree on.
    const std::size_t run = child->literal_run();
    if (run == 0) return child;
    if (tail.size() < run) return node.any_path_child();
    // Where the key is ASCII, its whole literal beginning is compared at once: when it
    // agrees, so does the run, and the walk below need not look at it again. The first
    // bytes are known to be equal.
    if (child->ascii()) {
      const std::size_t literal =
          std::min(static_cast<std::size_t>(child->priority()), tail.size());
      if (Characters::same_bytes(child->key().data() + 1, tail.data() + 1, literal - 1)) {
        agreed = literal;
        return child;
      }
    }
    if (!same_text(*child, 0, tail, 0, run)) return node.any_path_child();
    agreed = run;
    return child;
  }

  // Whether `length` bytes of the node's key from `k` and of `path` from `p` agree in
  // whole characters; both ranges lie inside their texts.
  static bool same_text(const Node<Payload>& node, std::size_t k, std::string_view path,
                        std::size_t p, std::size_t length) {
    if (node.ascii()) return Characters::same_bytes(node.key().data() + k, path.data() + p, length);
    return same_characters(node.key(), k, path, p, length);
  }
  // Kept out of line: lookups of ASCII keys never need it, and inlined it would crowd
  // their walk.
  [[gnu::noinline]] static bool same_characters(std::string_view key, std::size_t k,
                                                std::string_view path, std::size_t p,
                                                std::size_t length) {
    return Characters::agreeing(key, k, path, p, length) == length;
  }

  // Advances both readers over the literal text of the key that starts at `k`, up to
  // the next segment character or the end of either text. Returns false, leaving the
  // readers where they were, when the texts disagree before then: the path then
  // differs inside the key, and nothing at or below the node matches it.
  static bool walk_literal(const Node<Payload>& node, std::size_t& k, std::string_view path,
                           std::size_t& p) {
    const std::string_view key = node.key();
    // Before the priority offset the key has no segment character, so the run can be
    // compared without looking for one.
    const auto priority = static_cast<std::size_t>(node.priority());
    const std::size_t end =
        k < priority ? priority : std::min(key.find_first_of(":*", k), key.size());
    const std::size_t limit = std::min(end - k, path.size() - p);
    if (!same_text(node, k, path, p, limit)) return false;
    k += limit;
    p += limit;
    return true;
  }

  // The path is the node's key plus one "/". A child stored under exactly that "/"
  // is the exact match and wins; otherwise the node's own payload is taken. A node
  // without a payload gives way to its children.
  bool extra_slash(Result<Payload>& result, const Node<Payload>& node) const {
    for (const Node<Payload>& child : node.children()) {
      if (child.key() == "/" && child.has_payload()) {
        result.pass(node);
        result.accept(child);
        return true;
      }
    }
    if (!node.has_payload()) return false;
    result.accept(node);
    return true;
  }

  Node<Payload> root_;
};

}  // namespace Radix
