// Lookups in a route table of the shape the framework builds ("/" + method + path),
// against an exact-match hash map of the same literal keys as the reference.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bench/allocation_count.h"
#include "radix/tree.h"

namespace {


// Times single lookups for paths that match a literal key, a key with a named part, or nothing.
// make_table() builds the keys together with the path lists that probe them, and table() keeps one
// copy for the whole process. Each benchmark loads all the keys into a tree or a hash map first,
// then run_lookups() cycles through one path list, so loading is neither timed nor counted as
// allocations.
struct RouteTable {
  std::vector<std::string> keys;
  std::vector<std::string> literal_paths;
  std::vector<std::string> named_paths;
  std::vector<std::string> missing_paths;
};

// A REST API: 30 resources with collection, member and nested routes for several
// methods, assets under a glob, and a few fixed pages: 190 keys.
RouteTable make_table() {
  static const char* const resources[] = {
      "users",    "posts",    "comments", "orgs",     "repos",    "issues",  "pulls",   "labels",
      "teams",    "projects", "releases", "tags",     "branches", "commits", "hooks",   "keys",
      "events",   "gists",    "stars",    "watchers", "forks",    "invites", "members", "plans",
      "invoices", "payments", "reports",  "settings", "tokens",   "sessions"};
  RouteTable table;
  for (const char* name : resources) {
    const std::string resource(name);
    table.keys.push_back("/get/api/v1/" + resource);
    table.keys.push_back("/post/api/v1/" + resource);
    table.keys.push_back("/get/api/v1/" + resource + "/:id");
    table.keys.push_back("/put/api/v1/" + resource + "/:id");
    table.keys.push_back("/delete/api/v1/" + resource + "/:id");
    table.keys.push_back("/get/api/v1/" + resource + "/:id/history");
    // For "users" the named path "/get/api/v1/users/12345" fits the key "/get/api/v1/users/:id".
    // The missing path "/get/api/v2/users" shares "/get/api/v" with real keys and differs only
    // from the version digit on, so a miss is not settled at the first character.
    table.literal_paths.push_back("/get/api/v1/" + resource);
    table.named_paths.push_back("/get/api/v1/" + resource + "/12345");
    table.missing_paths.push_back("/get/api/v2/" + resource);
  }
  for (const char* page : {"/get/", "/get/about", "/get/contact", "/get/pricing", "/get/login",
                           "/post/login", "/get/logout", "/get/signup", "/post/signup"}) {
    table.keys.emplace_back(page);
    table.literal_paths.emplace_back(page);
  }
  // This key only adds to the table's shape: none of the path lists asks for an asset.
  table.keys.emplace_back("/get/assets/*path");
  return table;
}

const RouteTable& table() {
  static const RouteTable instance = make_table();
  return instance;
}

// One iteration is one lookup. The paths must not be empty, since the first is read without a
// check; with the 39 literal paths, next returns to 0 after 38.
template <typename Lookup>
void run_lookups(benchmark::State& state, const std::vector<std::string>& paths, Lookup lookup) {
  std::size_t next = 0;
  const auto before = Bench::allocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup(paths[next]));
    if (++next == paths.size()) next = 0;
  }
  // kAvgIterations divides the total by the iterations: 2000 allocations over 1000 lookups show as
  // 2.
  state.counters["allocs_per_lookup"] = benchmark::Counter(
      static_cast<double>(Bench::allocations() - before), benchmark::Counter::kAvgIterations);
}

Radix::Tree<int> make_tree() {
  Radix::Tree<int> tree;
  int payload = 0;
  // A payload is the key's position in the table, so "/put/api/v1/users/:id" gets 3.
  for (const std::string& key : table().keys) tree.add(key, payload++);
  return tree;
}

void BM_HashMapLiteral(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  int payload = 0;
  // Keys such as "/get/api/v1/users/:id" go in as plain text, which is why only the literal paths
  // can be looked up here.
  for (const std::string& key : table().keys) map.emplace(key, payload++);
  run_lookups(state, table().literal_paths, [&](const std::string& path) {
    auto found = map.find(path);
    return found == map.end() ? -1 : found->second;
  });
}
BENCHMARK(BM_HashMapLiteral);

void BM_RadixLiteral(benchmark::State& state) {
  const auto tree = make_tree();
  run_lookups(state, table().literal_paths,
              [&](const std::string& path) { return tree.find(path).payload(); });
}
BENCHMARK(BM_RadixLiteral);

void BM_RadixNamedParam(benchmark::State& state) {
  const auto tree = make_tree();
  run_lookups(state, table().named_paths, [&](const std::string& path) {
    const auto result = tree.find(path);
    // Adding the number of params makes the result depend on them as well as on the payload.
    return result.payload() + static_cast<int>(result.params().size());
  });
}
BENCHMARK(BM_RadixNamedParam);

void BM_RadixMissing(benchmark::State& state) {
  const auto tree = make_tree();
  // Asks only found(), as a path without a match has no payload to compare.
  run_lookups(state, table().missing_paths,
              [&](const std::string& path) { return tree.find(path).found(); });
}
BENCHMARK(BM_RadixMissing);

}  // namespace

BENCHMARK_MAIN();
