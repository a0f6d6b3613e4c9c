// Runs before and after filters around the rest of the chain, for requests
// that have a route. Filters are stored by kind, verb and path: the verb "ALL"
// for every method, or the routing method exactly as the request carries it
// (override_method(), so a form's "_method" of "put" is "put", not "PUT").
//
//   Corvane::add_filter(Corvane::FilterHandler::Kind::Before, "ALL", "/admin/*rest",
//                       [](HTTP::Server::Context& context) {
//                         if (!signed_in(context)) context.response().set_status(401);
//                         return std::string();
//                       });
//
// For a routed request: the before filters of "ALL", then those of the verb;
// a stop with the error page when the status has one; the rest of the chain;
// then the after filters of the verb, then those of "ALL". Nothing runs as
// clean-up: a failure skips every later step. Filters are added before the
// server listens; requests only look them up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/http/handler.h"
#include "radix/tree.h"

namespace Corvane {

class FilterHandler final : public HTTP::Handler {
 public:
  enum class Kind { Before, After };

  // One filter: a block given the request context; its text is not used.
  class FilterBlock {
   public:
    using Block = std::function<std::string(HTTP::ServerContext&)>;
    explicit FilterBlock(Block block) : block_(std::move(block)) {}
    // Calls the block and returns its text.
    std::string call(HTTP::ServerContext& context) const { return block_(context); }

   private:
    Block block_;
  };
  // The filters of one key, in the order they run; shared with the tree's copies.
  using FilterBlocks = std::shared_ptr<std::vector<FilterBlock>>;

  // A handler without filters.
  FilterHandler();

  // Runs the filters around the rest of the chain (see above). Throws
  // Corvane::Exceptions::CustomException when a before filter leaves a status
  // that has an error page; failures of filters and of the chain pass out.
  void call(HTTP::ServerContext& context) override;

  // Calls the filters stored for `kind`, `verb` and `path` in order, if any.
  void call_block_for_path_type(std::string_view verb, std::string_view path, Kind kind,
                                HTTP::ServerContext& context) const;
  [[nodiscard]] Radix::Result<FilterBlocks> lookup_filters_for_path_type(std::string_view verb,
                                                                         std::string_view path,
                                                                         Kind kind) const;
  // The key: "before" or "after", "/", the verb, "/", the path as it is, so
  // the path "/users" gives "before/ALL//users".
  [[nodiscard]] static std::string radix_path(std::string_view verb, std::string_view path,
                                              Kind kind);

  // Appends `block` to the filters of `kind`, `verb` and `path`. Throws the
  // tree's SharedKeyError for a key it refuses; the filters are then as before.
  void add(Kind kind, std::string_view verb, std::string_view path, FilterBlock block);

 private:
  Radix::Tree<FilterBlocks> tree_;
  // Each key's list, so that a second filter of a key joins the first.
  std::unordered_map<std::string, FilterBlocks> lists_;
};

// Adds a filter for the program, to the first filter handler of
// Config::FILTER_HANDLERS() (made and entered there when there is none), which
// the chain assembly places. `verb` is "ALL" or a routing method. Throws as
// FilterHandler::add().
void add_filter(FilterHandler::Kind kind, std::string_view verb, std::string_view path,
                FilterHandler::FilterBlock::Block block);

}  // namespace Corvane
