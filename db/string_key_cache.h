// A map from SQL text to one shared object, in insertion order: each connection
// keeps its driver statements in one, each database its database-level
// prepared statements.
//
//   StringKeyCache<Statement> cache;
//   auto statement = cache.find_or_build(sql, [&] { return prepare(sql); });
//   for (const auto& each : cache) each->close();
//
// Keys are compared byte for byte; a lookup takes a std::string_view without a copy.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace DB {

template <typename T>
class StringKeyCache {
 public:
  using const_iterator = typename std::vector<std::shared_ptr<T>>::const_iterator;

  // The object stored under `sql`, or the one that `build()` makes, stored under
  // `sql` once it is made. A build that throws stores nothing. When the build
  // suspends and another task stores the same text meanwhile, that task's object
  // is kept and returned. The reference stays valid until clear().
  template <typename Build>
  const std::shared_ptr<T>& find_or_build(std::string_view sql, Build&& build) {
    // A loop runs one text again and again: comparing with the last text found
    // is cheaper than hashing it, and small enough to inline at the caller.
    if (last_ != nullptr && last_->first == sql) return last_->second;
    return find_or_build_again(sql, std::forward<Build>(build));
  }

  [[nodiscard]] bool contains(std::string_view sql) const { return objects_.contains(sql); }
  [[nodiscard]] std::size_t size() const noexcept { return order_.size(); }
  [[nodiscard]] const_iterator begin() const noexcept { return order_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return order_.end(); }

  void clear() noexcept {
    last_ = nullptr;
    objects_.clear();
    order_.clear();
  }

 private:
  template <typename Build>
  [[gnu::noinline]] const std::shared_ptr<T>& find_or_build_again(std::string_view sql,
                                                                  Build&& build) {
    auto found = objects_.find(sql);
    if (found == objects_.end()) {
      std::shared_ptr<T> built = std::forward<Build>(build)();
      auto [entry, inserted] = objects_.try_emplace(std::string(sql), std::move(built));
      if (inserted) order_.push_back(entry->second);
      found = entry;
    }
    last_ = &*found;
    return found->second;
  }

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  std::unordered_map<std::string, std::shared_ptr<T>, TextHash, std::equal_to<>> objects_;
  std::vector<std::shared_ptr<T>> order_;
  // The entry found last; map entries stay in place until clear().
  const typename decltype(objects_)::value_type* last_ = nullptr;
};

}  // namespace DB
