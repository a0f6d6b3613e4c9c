// Filters and custom handlers in the chain as run() assembles it, over
// loopback. Built against both releases: the older chain places neither.
#include "corvane/filter_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/corvane.h"
#include "corvane/handler.h"
#include "corvane/release.h"
#include "corvane/test_support.h"

namespace {

using Corvane::FilterHandler;
using Corvane::testing::Answer;
using Kind = Corvane::FilterHandler::Kind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Trace = std::vector<std::string>;

// True where the assembled chain places filters and custom handlers; where it is false, the tests
// expect the routes alone to run.
constexpr bool kExtensions = Corvane::Release::kChainWithExtensions;

// Filters, routes and handlers are registered through free functions into shared state, so that
// state is reset before each test. The trace belongs to the fixture and starts empty.
class CorvaneFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    Corvane::testing::reset();
    Corvane::config().logging = false;
  }
  // A filter that notes `name` in the trace.
  void note(Kind kind, std::string_view verb, std::string_view path, std::string name) {
    // The name is captured by value because the filter runs long after note() has returned. The
    // returned text does not reach the response: the verb test gets exactly "updated" although a
    // filter ran before its route.
    Corvane::add_filter(kind, verb, path, [this, name](HTTP::ServerContext&) {
      trace_.push_back(name);
      return std::string("ignored");
    });
  }
  Trace trace_;
};

// The expected order differs from the order of registration: "ALL" filters enclose the "GET" ones,
// so they run first before the route and last after it. Only filters with the same kind, verb and
// path keep their registration order, as the two "before ALL" entries do.
TEST_F(CorvaneFilters, RunAroundTheRouteInTheirOrder) {
  note(Kind::After, "ALL", "/items", "after ALL");
  note(Kind::After, "GET", "/items", "after GET");
  note(Kind::Before, "GET", "/items", "before GET");
  note(Kind::Before, "ALL", "/items", "before ALL");
  note(Kind::Before, "ALL", "/items", "before ALL again");
  note(Kind::Before, "get", "/items", "before get");  // verbs compare exactly
  note(Kind::Before, "ALL", "/items/:id", "before ALL :id");
  note(Kind::Before, "ALL", "/nowhere", "before ALL nowhere");
  Corvane::get("/items", [this](HTTP::ServerContext&) {
    trace_.push_back("route");
    return "items";
  });
  Corvane::get("/items/:id", [this](HTTP::ServerContext&) {
    trace_.push_back("item route");
    return "item";
  });
  Corvane::testing::Framework framework;
  struct Row {
    std::string_view target;
    int status;
    Trace current;  // the older release runs the route only
  };
  const Row rows[] = {
      {"/items",
       200,
       {"before ALL", "before ALL again", "before GET", "route", "after GET", "after ALL"}},
      {"/items/7", 200, {"before ALL :id", "item route"}},
      {"/nowhere", 404, {}},  // no route: no filter
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    // The rows share one framework and one trace, so the previous row's entries have to go first.
    trace_.clear();
    EXPECT_EQ(framework.get(row.target).status, row.status);
    Trace expected = row.current;
    // Both "route" and "item route" end in "route", so for "/items" the six entries shrink to the
    // one the older chain produces.
    if (!kExtensions) std::erase_if(expected, [](auto& s) { return !s.ends_with("route"); });
    EXPECT_EQ(trace_, expected);
  }
}

// The verb is the routing method as sent: a form's "_method" of "put" finds the
// PUT route (route keys are lower-cased) but only the filters stored for "put".
TEST_F(CorvaneFilters, VerbIsTheRoutingMethodAsSent) {
  // Three filters on one path that differ only in the verb. The request goes out as POST, yet the
  // "POST" filter must stay silent, since the form has changed the routing method.
  note(Kind::Before, "PUT", "/items", "PUT");
  note(Kind::Before, "put", "/items", "put");
  note(Kind::Before, "POST", "/items", "POST");
  Corvane::RouteHandler::INSTANCE()->add_route("PUT", "/items", [this](HTTP::ServerContext&) {
    trace_.push_back("put route");
    return "updated";
  });
  Corvane::testing::Framework framework;
  Answer answer = framework.request(
      "POST", "/items", "Content-Type: application/x-www-form-urlencoded\r\n", "_method=put");
  EXPECT_EQ(answer.body, "updated");
  const Trace expected = kExtensions ? Trace{"put", "put route"} : Trace{"put route"};
  EXPECT_EQ(trace_, expected);
}

// A throwing route skips the after filters, and a before filter that sets an error status keeps
// the route from running.
TEST_F(CorvaneFilters, FailuresAndErrorPagesStopTheRest) {
  note(Kind::Before, "ALL", "/fails", "before");
  note(Kind::After, "ALL", "/fails", "after");
  // The guard neither throws nor writes: it sets 401 and returns normally. With filters in the
  // chain that alone brings up the 401 page in place of the route.
  Corvane::add_filter(Kind::Before, "ALL", "/private", [this](HTTP::ServerContext& context) {
    trace_.push_back("guard");
    context.response().set_status(401);
    return std::string();
  });
  // The body only throws, so without the explicit return type the lambda would return void rather
  // than text.
  Corvane::get("/fails", [this](HTTP::ServerContext&) -> std::string {
    trace_.push_back("route");
    throw Exception("broken");
  });
  Corvane::get("/private", [this](HTTP::ServerContext&) {
    trace_.push_back("private route");
    return "secret";
  });
  Corvane::error(401, [](HTTP::ServerContext&, const std::exception&) { return "sign in"; });
  Corvane::testing::Framework framework;

  EXPECT_EQ(framework.get("/fails").status, 500);
  const Trace failed = kExtensions ? Trace{"before", "route"} : Trace{"route"};
  EXPECT_EQ(trace_, failed);
  trace_.clear();
  Answer answer = framework.get("/private");
  if constexpr (kExtensions) {
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.body, "sign in");
    // The missing "private route" entry shows that the block did not run at all, not merely that
    // its text was replaced.
    EXPECT_EQ(trace_, Trace{"guard"});
  } else {
    EXPECT_EQ(answer.body, "secret");
  }
}

// The key joins kind, verb and path with slashes, and the path keeps its own leading one. That
// gives the double slash in "before/ALL//users".
TEST(CorvaneFilterHandler, KeysHoldKindVerbAndPathAsGiven) {
  EXPECT_EQ(FilterHandler::radix_path("ALL", "/users", Kind::Before), "before/ALL//users");
  EXPECT_EQ(FilterHandler::radix_path("GET", "/users", Kind::After), "after/GET//users");
  FilterHandler filters;
  const FilterHandler::FilterBlock block([](HTTP::ServerContext&) { return "x"; });
  // Keys of both kinds, after first: both are found, though they share no
  // first character.
  filters.add(Kind::After, "GET", "/users", block);
  // Adding twice under one key appends to the same payload, hence the size of 2 below. Routes
  // differ: a second one with the same key throws Radix::DuplicateError.
  filters.add(Kind::Before, "ALL", "/users/:id", block);
  filters.add(Kind::Before, "ALL", "/users/:id", block);
  EXPECT_TRUE(filters.lookup_filters_for_path_type("GET", "/users", Kind::After).found());
  auto found = filters.lookup_filters_for_path_type("ALL", "/users/3", Kind::Before);
  ASSERT_TRUE(found.found());
  EXPECT_EQ(found.payload()->size(), 2u);
  // A lookup does not cross over to another kind, nor fall back from "GET" to the filters stored
  // for "ALL". An empty path finds nothing either.
  EXPECT_FALSE(filters.lookup_filters_for_path_type("ALL", "/users/3", Kind::After).found());
  EXPECT_FALSE(filters.lookup_filters_for_path_type("GET", "/users/3", Kind::Before).found());
  EXPECT_FALSE(filters.lookup_filters_for_path_type("ALL", "", Kind::Before).found());
}

// Answers every request itself, so whatever stands after it never runs.
class Gate final : public Corvane::Handler {
 public:
  // Writing without call_next() is what ends the chain here.
  void call(HTTP::ServerContext& context) override { context.response().write("gate"); }
};

TEST_F(CorvaneFilters, CustomHandlersGoWhereTheirPositionSays) {
  // The test keeps both pointers so that it can find the handlers in the chain by identity.
  auto gate = std::make_shared<Gate>();
  auto plain = std::make_shared<Corvane::Handler>();  // passes everything on
  Corvane::add_handler(plain);
  Corvane::add_handler(gate, 0);
  Corvane::get("/", [](HTTP::ServerContext&) { return "home"; });
  Corvane::testing::Framework framework;
  const auto& chain = Corvane::config().handlers();
  if constexpr (kExtensions) {
    // Eight handlers: the gate, the four default ones up to the static files, the plain handler
    // and two more after it.
    ASSERT_EQ(chain.size(), 8u);
    EXPECT_EQ(chain[0], gate);  // before the init handler
    // Without a position: after the handlers placed so far (init, log,
    // exceptions, static files), which the gate then moved one on.
    EXPECT_EQ(chain[5], plain);
    // The position starts at 4, behind the four default handlers. Placing the plain handler there
    // makes it 5, and inserting the gate at 0 moves it to 6, one past the plain handler.
    EXPECT_EQ(Corvane::config().handler_position, 6);
    Answer answer = framework.get("/");
    EXPECT_EQ(answer.body, "gate");
    // The init handler adds this header, and the gate answers before the request gets that far.
    EXPECT_EQ(answer.header("X-Powered-By"), std::nullopt);
  } else {
    // The older chain takes in neither handler, so the route answers.
    EXPECT_EQ(chain.size(), 5u);
    EXPECT_EQ(framework.get("/").body, "home");
  }
}

// Each accessor returns the same tree on every call, and the two trees are distinct objects.
// Looking up a path in an empty tree reports "not found" instead of failing.
TEST(CorvaneHandler, BaseHandlerPassesOnAndTheClassTreesStay) {
  EXPECT_EQ(&Corvane::Handler::only_routes_tree(), &Corvane::Handler::only_routes_tree());
  EXPECT_NE(&Corvane::Handler::only_routes_tree(), &Corvane::Handler::exclude_routes_tree());
  EXPECT_FALSE(Corvane::Handler::only_routes_tree().find("/").found());
}

}  // namespace
