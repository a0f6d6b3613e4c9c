/*
 * Checks the configuration object and the handler chain that setup() assembles, with expectations
 * for both framework releases. chain_names() turns the shared handler registry into a list of
 * words, so that tables of indexes or settings can be compared with the expected order. The
 * configuration and the registries live as long as the process, so a test or table row calls
 * reset() before it changes them; otherwise handlers and flags from one case would carry over into
 * the next.
 */
#include "corvane/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/exception_handler.h"
#include "corvane/init_handler.h"
#include "corvane/log_handler.h"
#include "corvane/release.h"
#include "corvane/route_handler.h"
#include "corvane/setup.h"
#include "corvane/static_file_handler.h"
#include "corvane/test_support.h"
#include "corvane/websocket_handler.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::ThrowsMessage;

// A handler with a name that chain_names() reports, so a test can see where each of its own
// handlers landed in the chain.
class Marker final : public HTTP::Handler {
 public:
  explicit Marker(std::string name) : name(std::move(name)) {}
  void call(HTTP::ServerContext& context) override { call_next(context); }
  std::string name;
};

// One word per handler of the chain, so a whole chain compares in one line.
std::vector<std::string> chain_names() {
  std::vector<std::string> names;
  for (const auto& handler : Corvane::Config::HANDLERS()) {
    HTTP::Handler* h = handler.get();
    // Handlers with a shared INSTANCE() are recognised by address, the others by dynamic type. One
    // that fits neither becomes "?", which makes the comparison fail instead of dropping the
    // handler unnoticed.
    if (h == Corvane::InitHandler::INSTANCE().get())
      names.push_back("init");
    else if (dynamic_cast<Corvane::CommonLogHandler*>(h))
      names.push_back("log");
    else if (dynamic_cast<Corvane::NullLogHandler*>(h))
      names.push_back("nulllog");
    else if (dynamic_cast<Corvane::CommonExceptionHandler*>(h))
      names.push_back("exception");
    else if (dynamic_cast<Corvane::StaticFileHandler*>(h))
      names.push_back("static");
    else if (h == Corvane::WebSocketHandler::INSTANCE().get())
      names.push_back("websocket");
    else if (h == Corvane::RouteHandler::INSTANCE().get())
      names.push_back("route");
    else if (auto* marker = dynamic_cast<Marker*>(h))
      names.push_back(marker->name);
    else
      names.push_back("?");
  }
  return names;
}

// Registers 404, 500 and 404 again: two entries must remain, 404 still first, and its page must be
// the second one.
TEST(CorvaneConfig, ErrorHandlerReplacedInItsFirstPlace) {
  Corvane::testing::reset();
  Corvane::Config& config = Corvane::config();
  auto page = [](std::string text) {
    // The text is captured by value because the returned lambda outlives the parameter of page().
    return [text](HTTP::ServerContext&, const std::exception&) { return text; };
  };
  config.add_error_handler(404, page("first"));
  config.add_error_handler(500, page("server"));
  config.add_error_handler(404, page("second"));
  ASSERT_EQ(config.error_handlers().size(), 2u);
  EXPECT_EQ(config.error_handlers().begin()->first, 404);
  // The page ignores both arguments; the request, response and context exist only because the
  // handler's signature asks for them.
  HTTP::Request request("GET", "/");
  MemoryIO output;
  HTTP::ServerResponse response(output, request);
  HTTP::ServerContext context(request, response);
  EXPECT_EQ(config.error_handlers()[404](context, std::runtime_error("x")), "second");
}

TEST(CorvaneConfig, SchemeLoggerAndInstance) {
  Corvane::testing::reset();
  Corvane::Config& config = Corvane::config();
  EXPECT_EQ(&config, &Corvane::config());
  EXPECT_EQ(config.scheme(), "http");
  // An empty context is enough here, since scheme() only tests whether the pointer is set.
  config.set_ssl(std::make_shared<HTTP::TLSContext>());
  EXPECT_EQ(config.scheme(), "https");
  EXPECT_THAT([&] { (void)config.logger(); },
              ThrowsMessage<NilAssertionError>("Nil assertion failed"));
  // Logging before setup() has chosen a logger must fail in the same way as asking for the logger.
  EXPECT_THAT([] { Corvane::log("early"); },
              ThrowsMessage<NilAssertionError>("Nil assertion failed"));
}

// A negative index counts from the end, with -1 meaning after the last handler. With two handlers,
// -1 gives place 2, -2 gives place 1 and -3 gives place 0, so -3 to 2 are valid and 3 and -4 are
// just outside.
TEST(CorvaneSetup, InsertHandlerIndexes) {
  struct Row {
    int index;
    std::vector<std::string> expected;  // empty: "Index out of bounds"
  };
  const Row rows[] = {
      {0, {"new", "a", "b"}},
      {1, {"a", "new", "b"}},
      {2, {"a", "b", "new"}},
      {-1, {"a", "b", "new"}},
      {-2, {"a", "new", "b"}},
      {-3, {"new", "a", "b"}},
      {3, {}},
      {-4, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    Corvane::testing::reset();
    Corvane::Config::Handlers& handlers = Corvane::Config::HANDLERS();
    // The chain is filled by hand, without setup(), so that only the index arithmetic is under
    // test.
    handlers = {std::make_shared<Marker>("a"), std::make_shared<Marker>("b")};
    if (row.expected.empty()) {
      EXPECT_THAT(
          [&] { Corvane::insert_handler(handlers, row.index, std::make_shared<Marker>("new")); },
          ThrowsMessage<IndexError>("Index out of bounds"));
      // A rejected index must leave the chain as it was.
      EXPECT_THAT(chain_names(), ElementsAreArray({"a", "b"}));
    } else {
      Corvane::insert_handler(handlers, row.index, std::make_shared<Marker>("new"));
      EXPECT_THAT(chain_names(), ElementsAreArray(row.expected));
    }
  }
}

// The chain in every configuration that matters; the older release has no
// WebSocket handler and no custom handlers.
TEST(CorvaneSetup, ChainOrderAndPosition) {
  using Names = std::vector<std::string>;
  // One change to the settings, with the chain and the final handler_position it must give in each
  // release. The position is one past the last handler placed through it; the websocket and route
  // handlers at the end are not counted, so it equals the index of the first of them.
  struct Row {
    const char* name;
    std::function<void(Corvane::Config&)> change;
    Names current;
    int current_position;
    Names older;
    int older_position;
  };
  const Row rows[] = {
      {"defaults",
       [](Corvane::Config&) {},
       {"init", "log", "exception", "static", "websocket", "route"},
       4,
       {"init", "log", "exception", "static", "route"},
       4},
      {"logging off",
       [](Corvane::Config& c) { c.logging = false; },
       {"init", "nulllog", "exception", "static", "websocket", "route"},
       4,
       {"init", "nulllog", "exception", "static", "route"},
       4},
      {"no exception pages",
       [](Corvane::Config& c) { c.rescue_errors = false; },
       {"init", "log", "static", "websocket", "route"},
       3,
       {"init", "log", "static", "route"},
       3},
      {"static off",
       [](Corvane::Config& c) { c.static_options = false; },
       {"init", "log", "exception", "websocket", "route"},
       3,
       {"init", "log", "exception", "route"},
       3},
      {"static on as a switch",
       [](Corvane::Config& c) { c.static_options = true; },
       {"init", "log", "exception", "websocket", "route"},
       3,
       {"init", "log", "exception", "route"},
       3},
      {"custom handlers without and with a position",
       [](Corvane::Config&) {
         // Without a position the handler goes in at handler_position, here 4, right after
         // "static".
         Corvane::Config::CUSTOM_HANDLERS().push_back(
             {std::nullopt, std::make_shared<Marker>("c1")});
         // An explicit 0 puts this one in front of "init" and shifts the rest. It still moves
         // handler_position on, so two custom handlers take it from 4 to 6, which is again the
         // index of "websocket".
         Corvane::Config::CUSTOM_HANDLERS().push_back({0, std::make_shared<Marker>("c0")});
       },
       {"c0", "init", "log", "exception", "static", "c1", "websocket", "route"},
       6,
       {"init", "log", "exception", "static", "route"},
       4},
      {"filters after custom handlers",
       [](Corvane::Config&) {
         Corvane::Config::CUSTOM_HANDLERS().push_back(
             {std::nullopt, std::make_shared<Marker>("c1")});
         // Filters follow the custom handlers in the order they were added: c1 takes place 4, f1 5
         // and f2 6, which leaves the position at 7.
         Corvane::Config::FILTER_HANDLERS().push_back(std::make_shared<Marker>("f1"));
         Corvane::Config::FILTER_HANDLERS().push_back(std::make_shared<Marker>("f2"));
       },
       {"init", "log", "exception", "static", "c1", "f1", "f2", "websocket", "route"},
       7,
       {"init", "log", "exception", "static", "route"},
       4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Corvane::testing::reset();
    Corvane::Config& config = Corvane::config();
    // The change has to come between reset() and setup(): earlier it would be undone, later the
    // chain would already be built.
    row.change(config);
    config.setup();
    const Names& expected = Corvane::Release::kOlder ? row.older : row.current;
    EXPECT_THAT(chain_names(), ElementsAreArray(expected));
    EXPECT_EQ(config.handler_position,
              Corvane::Release::kOlder ? row.older_position : row.current_position);
    EXPECT_TRUE(config.defaults_added && config.router_added);
    config.setup();  // a second run changes nothing
    EXPECT_THAT(chain_names(), ElementsAreArray(expected));
  }
}

TEST(CorvaneSetup, CustomHandlerOutsideTheChainStopsSetup) {
  // GTEST_SKIP() returns from the test, so nothing below runs in the older release.
  if constexpr (Corvane::Release::kOlder) GTEST_SKIP() << "no custom handlers";
  Corvane::testing::reset();
  // Custom handlers come after the four default ones, so the chain has four entries at this point
  // and index 9 lies beyond its end.
  Corvane::Config::CUSTOM_HANDLERS().push_back({9, std::make_shared<Marker>("far")});
  Corvane::Config& config = Corvane::config();
  EXPECT_THAT([&] { config.setup(); }, ThrowsMessage<IndexError>("Index out of bounds"));
  // The handlers placed before the failure stay, while the websocket and route handlers, which
  // come later, are absent.
  EXPECT_THAT(chain_names(), ElementsAreArray({"init", "log", "exception", "static"}));
  EXPECT_FALSE(config.defaults_added || config.router_added);
}

}  // namespace
