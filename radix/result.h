// The outcome of one Radix::Tree lookup: the payload found, if any, the nodes the
// lookup passed, and the text each named (":name") or glob ("*name") segment took.
//
//   Radix::Result<int> result = tree.find("/get/users/42");
//   if (result.found()) use(result.payload(), result.params().find("id"));
//
// A result points into the tree's nodes; the tree must outlive it. Small results
// (up to eight nodes, four parameters) need no heap memory beyond the texts.
#pragma once

#include <boost/container/small_vector.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "radix/node.h"

namespace Radix {

// The segment names of a lookup mapped to the text each took, in the order the
// lookup met them. A name met twice keeps the value stored last.
class Params {
 public:
  using Entry = std::pair<std::string, std::string>;

  void set(std::string_view name, std::string_view value) {
    for (Entry& entry : entries_) {
      if (entry.first == name) {
        entry.second.assign(value);
        return;
      }
    }
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                          std::forward_as_tuple(value));
  }
  // The text the segment `name` took, or nothing when no segment has that name.
  [[nodiscard]] std::optional<std::string_view> find(std::string_view name) const {
    for (const Entry& entry : entries_) {
      if (entry.first == name) return entry.second;
    }
    return std::nullopt;
  }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] auto begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] auto end() const noexcept { return entries_.end(); }
  friend bool operator==(const Params& a, const Params& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  boost::container::small_vector<Entry, 4> entries_;
};

template <typename Payload>
class Result {
 public:
  using Nodes = boost::container::small_vector<const Node<Payload>*, 8>;

  // Appends `node` to the nodes passed and, when it holds a payload, takes a copy of
  // it (for a shared reference, the same object). Returns whether it took one. A
  // payload already taken is never removed. Both verbs append with emplace_back,
  // whose fast path GCC inlines into the lookup; push_back became a call that cost a
  // short lookup a tenth of its time.
  bool accept(const Node<Payload>& node) {
    nodes_.emplace_back(&node);
    if (!node.has_payload()) return false;
    payload_ = node.optional_payload();
    return true;
  }
  // Appends `node` to the nodes passed on the way down, leaving the payload as it is.
  void pass(const Node<Payload>& node) { nodes_.emplace_back(&node); }

  [[nodiscard]] bool found() const noexcept { return payload_.has_value(); }
  // Throws NilAssertionError when nothing was found.
  [[nodiscard]] const Payload& payload() const { return not_nil(payload_); }
  [[nodiscard]] const Nodes& nodes() const noexcept { return nodes_; }
  [[nodiscard]] const Params& params() const noexcept { return params_; }
  [[nodiscard]] Params& params() noexcept { return params_; }

 private:
  std::optional<Payload> payload_;
  Nodes nodes_;
  Params params_;
};

}  // namespace Radix
