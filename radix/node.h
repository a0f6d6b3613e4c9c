// One node of a Radix::Tree: a fragment of key text, the payload stored where a key
// ends, and the children below it, kept in lookup order.
//
//   Radix::Node<int> node("/users/:id", 7);
//   node.kind();      // Kind::Named: the first segment character is ':'
//   node.priority();  // 7: the byte offset of that ':'
//
// Children are sorted by compare(): nodes without segment characters first, longest
// key first; then those whose first segment character is ':', then those whose first
// is '*', each group ordered by how far into the key that character stands. A lookup
// takes the first child that fits, so this order is what lets literal keys win over
// named segments, and both over globs.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "radix/characters.h"

namespace Radix {

// Declared outside the node template so that every payload type shares one Kind.
enum class NodeKind : std::uint8_t { Normal = 0, Named = 1, Glob = 2 };

template <typename Payload>
class Node {
 public:
  using Kind = NodeKind;

  // A node without a payload; `placeholder` is true only for a new tree's root.
  Node(std::string key, bool placeholder) : key_(std::move(key)), placeholder_(placeholder) {
    priority_ = compute_priority();
  }
  Node(std::string key, Payload payload)
      : Node(std::move(key), std::optional(std::move(payload))) {}
  Node(std::string key, std::optional<Payload> payload)
      : payload_(std::move(payload)), key_(std::move(key)) {
    priority_ = compute_priority();
  }

  [[nodiscard]] const std::string& key() const noexcept { return key_; }
  // Sets the key and recomputes kind and priority from it.
  void set_key(std::string key) {
    key_ = std::move(key);
    kind_ = Kind::Normal;
    priority_ = compute_priority();
  }
  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] std::int32_t priority() const noexcept { return priority_; }
  [[nodiscard]] bool placeholder() const noexcept { return placeholder_; }
  // Byte length of the key's leading text before its first "/", ":" or "*".
  [[nodiscard]] std::size_t literal_run() const noexcept { return literal_run_; }
  // True when every byte of the key is ASCII, so that its characters can be compared
  // as bytes.
  [[nodiscard]] bool ascii() const noexcept { return ascii_; }

  [[nodiscard]] bool has_payload() const noexcept { return payload_.has_value(); }
  // Throws NilAssertionError when the node holds no payload.
  [[nodiscard]] const Payload& payload() const { return not_nil(payload_); }
  [[nodiscard]] const std::optional<Payload>& optional_payload() const noexcept { return payload_; }
  void set_payload(Payload payload) { payload_ = std::move(payload); }
  void set_payload(std::optional<Payload> payload) { payload_ = std::move(payload); }
  void set_payload() { payload_.reset(); }

  [[nodiscard]] const std::vector<Node>& children() const noexcept { return children_; }
  // For changes to the children themselves; the list must be re-sorted after a change
  // to its membership or order.
  [[nodiscard]] std::vector<Node>& children() noexcept { return children_; }
  // Appends a child and puts the children back into lookup order.
  void add_child(Node child) {
    children_.push_back(std::move(child));
    sort();
  }
  // Moves every child of `other` here, in their order, leaving `other` without any.
  void take_children(Node& other) {
    children_ = std::move(other.children_);
    other.children_.clear();
    other.index_children();
    index_children();
  }

  // The first child, in lookup order, that a lookup can take for `path` (not empty)
  // without reading further than its first character: the child that takes any path
  // (any_path_child()) or the one beginning with the same character as `path`,
  // whichever comes first; null when there is neither. Children never begin with the
  // same character, so there is at most one of the latter; several may share a first
  // byte ("é" and "è"), so the byte only narrows the search.
  [[nodiscard]] const Node* first_child_for(std::string_view path) const noexcept {
    // Only the children before the one that takes any path need a look; the first
    // bytes of sixteen of them are compared at once.
    const std::size_t before = any_path_child_;
    const __m128i wanted = _mm_set1_epi8(path[0]);
    for (std::size_t chunk = 0; chunk < before; chunk += LEADING) {
      const __m128i leading =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(leading_bytes_.data() + chunk));
      auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(leading, wanted)));
      for (; hits != 0; hits &= hits - 1) {
        const std::size_t at = chunk + static_cast<std::size_t>(std::countr_zero(hits));
        if (at >= before) break;
        if (begins_like(children_[at], path)) return &children_[at];
      }
    }
    return any_path_child();
  }
  // The first child, in lookup order, that a lookup takes whatever the path: one
  // whose key begins with ":" or "*", or has the empty key.
  [[nodiscard]] const Node* any_path_child() const noexcept {
    // The index is the number of children when there is no such child.
    const Node* child = children_.data() + any_path_child_;
    return child != children_.data() + children_.size() ? child : nullptr;
  }
  [[nodiscard]] static bool takes_any_path(std::string_view key) noexcept {
    return key.empty() || key[0] == ':' || key[0] == '*';
  }

  // Negative when this node sorts before `other`, 0 on a tie, positive after: the
  // lower kind first, then the larger priority.
  [[nodiscard]] std::int32_t compare(const Node& other) const noexcept {
    if (kind_ != other.kind_) {
      return static_cast<std::int32_t>(kind_) < static_cast<std::int32_t>(other.kind_) ? -1 : 1;
    }
    if (priority_ == other.priority_) return 0;
    return priority_ > other.priority_ ? -1 : 1;
  }

  // Sorts the children into lookup order. Children never begin with the same
  // character, so the order among ties cannot change a lookup.
  void sort() {
    std::sort(children_.begin(), children_.end(),
              [](const Node& a, const Node& b) { return a.compare(b) < 0; });
    index_children();
  }

 private:
  static constexpr std::size_t LEADING = 16;

  // The byte offset of the first ':' or '*' in the key, or the key's byte length
  // when it has neither. Sets the kind to Named or Glob when it finds one; never back
  // to Normal (set_key() does that first).
  std::int32_t compute_priority() {
    literal_run_ = static_cast<std::uint32_t>(std::min(key_.find_first_of("/:*"), key_.size()));
    ascii_ = std::none_of(key_.begin(), key_.end(),
                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Both segment characters are ASCII, so a byte scan finds the first character
    // that is one, and no byte of a multi-byte character can be mistaken for one.
    const std::size_t at = key_.find_first_of(":*");
    if (at == std::string::npos) return static_cast<std::int32_t>(key_.size());
    kind_ = key_[at] == '*' ? Kind::Glob : Kind::Named;
    return static_cast<std::int32_t>(at);
  }

  [[nodiscard]] char leading_byte(std::size_t at) const noexcept {
    return children_[at].key_.empty() ? '\0' : children_[at].key_[0];
  }

  // Whether `child`, whose first byte is that of `path`, begins with the same
  // character. Its key is not empty: the empty key takes any path, and no child after
  // that one is looked at.
  [[nodiscard]] static bool begins_like(const Node& child, std::string_view path) noexcept {
    return static_cast<unsigned char>(path[0]) < 0x80 || Characters::begin_alike(child.key_, path);
  }

  // Keeps the lookup's view of the children: their first bytes, and the first child
  // that takes any path. Rebuilt after every change to them. The bytes are padded so
  // that the string's terminating NUL ends a whole group of sixteen: every group can be
  // loaded at once without reading past it, and a node of up to fifteen children keeps
  // them in the string's own storage.
  void index_children() {
    leading_bytes_.assign((children_.size() + LEADING) / LEADING * LEADING - 1, '\0');
    std::size_t any_path = children_.size();
    for (std::size_t i = 0; i < children_.size(); ++i) {
      leading_bytes_[i] = leading_byte(i);
      if (takes_any_path(children_[i].key_) && any_path == children_.size()) any_path = i;
    }
    any_path_child_ = static_cast<std::uint32_t>(any_path);
  }

  std::optional<Payload> payload_;
  std::int32_t priority_ = 0;
  std::vector<Node> children_;
  Kind kind_ = Kind::Normal;
  std::string key_;
  bool placeholder_ = false;
  // What a lookup reads besides the fields above, derived from them. Offsets and
  // counts fit 32 bits like the priority; packed here, a node of a small payload
  // stays at 128 bytes, which makes indexing the children a shift.
  bool ascii_ = true;
  std::uint32_t literal_run_ = 0;
  std::uint32_t any_path_child_ = 0;
  std::string leading_bytes_;
};

}  // namespace Radix
