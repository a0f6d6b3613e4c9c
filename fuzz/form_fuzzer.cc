// Arbitrary bytes as a URL-encoded form through HTTP::Params. Parsing never
// fails; the lookups agree with the pairs in order; and the pairs, encoded and
// joined again, parse to the same pairs. Any breach aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/form/params.h"
#include "platform/uri/uri.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "form_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  HTTP::Params params = HTTP::Params::parse(text);
  std::size_t pieces = 0;  // the non-empty pieces between "&"
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = std::min(text.find('&', at), text.size());
    pieces += end > at;
    at = end + 1;
  }
  if (params.size() != pieces) fail("not one pair per non-empty piece");

  std::string encoded;
  std::size_t looked_up = 0;
  for (const HTTP::Params::Pair& pair : params) {
    // Each lookup walks the pairs: a few names keep long inputs fast.
    if (++looked_up <= 8) {
      std::vector<std::string> all = params.fetch_all(pair.first);
      if (!params.contains(pair.first) || all.empty()) fail("a name that is not found");
      if (params.find(pair.first) != all.front() || params[pair.first] != all.front()) {
        fail("lookups disagree on the first value");
      }
    }
    if (!encoded.empty()) encoded += '&';
    encoded += URI::encode_component(pair.first) + "=" + URI::encode_component(pair.second);
  }
  HTTP::Params again = HTTP::Params::parse(encoded);
  if (!std::equal(params.begin(), params.end(), again.begin(), again.end())) {
    fail("the pairs encoded again parse differently");
  }
  return 0;
}
