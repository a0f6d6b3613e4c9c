#include "corvane/filter_handler.h"

#include <utility>

#include "corvane/config.h"
#include "corvane/exceptions.h"
#include "corvane/ext/context.h"

namespace Corvane {
namespace {

constexpr std::string_view ALL = "ALL";

[[nodiscard]] std::string_view kind_name(FilterHandler::Kind kind) {
  return kind == FilterHandler::Kind::Before ? "before" : "after";
}

}  // namespace

// The tree keeps the first key it gets as its root, and a later key that does
// not begin like it is never found ("before/..." below a root "after/...").
// The empty key first makes a root that every key begins like; no filter key
// is empty, so its empty list is never looked up.
FilterHandler::FilterHandler() { tree_.add("", std::make_shared<std::vector<FilterBlock>>()); }

void FilterHandler::call(HTTP::ServerContext& context) {
  if (!route_defined(context)) return call_next(context);
  const std::string path(context.request().path());
  const std::string verb = request_additions(context).override_method();
  call_block_for_path_type(ALL, path, Kind::Before, context);
  call_block_for_path_type(verb, path, Kind::Before, context);
  if (Config::ERROR_HANDLERS().contains(context.response().status())) {
    throw Exceptions::CustomException(context);
  }
  call_next(context);
  call_block_for_path_type(verb, path, Kind::After, context);
  call_block_for_path_type(ALL, path, Kind::After, context);
}

void FilterHandler::call_block_for_path_type(std::string_view verb, std::string_view path,
                                             Kind kind, HTTP::ServerContext& context) const {
  Radix::Result<FilterBlocks> found = lookup_filters_for_path_type(verb, path, kind);
  if (!found.found()) return;
  // The list is shared, so a filter that ran cannot be dropped while it runs.
  const FilterBlocks blocks = found.payload();
  for (const FilterBlock& block : *blocks) (void)block.call(context);
}

Radix::Result<FilterHandler::FilterBlocks> FilterHandler::lookup_filters_for_path_type(
    std::string_view verb, std::string_view path, Kind kind) const {
  return tree_.find(radix_path(verb, path, kind));
}

std::string FilterHandler::radix_path(std::string_view verb, std::string_view path, Kind kind) {
  std::string key(kind_name(kind));
  key.append("/").append(verb).append("/").append(path);
  return key;
}

void FilterHandler::add(Kind kind, std::string_view verb, std::string_view path,
                        FilterBlock block) {
  std::string key = radix_path(verb, path, kind);
  if (auto list = lists_.find(key); list != lists_.end()) {
    list->second->push_back(std::move(block));
    return;
  }
  auto blocks = std::make_shared<std::vector<FilterBlock>>();
  blocks->push_back(std::move(block));
  tree_.add(key, blocks);
  lists_.emplace(std::move(key), std::move(blocks));
}

void add_filter(FilterHandler::Kind kind, std::string_view verb, std::string_view path,
                FilterHandler::FilterBlock::Block block) {
  std::shared_ptr<FilterHandler> filters;
  for (const std::shared_ptr<HTTP::Handler>& handler : Config::FILTER_HANDLERS()) {
    if ((filters = std::dynamic_pointer_cast<FilterHandler>(handler))) break;
  }
  if (!filters) {
    filters = std::make_shared<FilterHandler>();
    Config::FILTER_HANDLERS().push_back(filters);
  }
  filters->add(kind, verb, path, FilterHandler::FilterBlock(std::move(block)));
}

}  // namespace Corvane
