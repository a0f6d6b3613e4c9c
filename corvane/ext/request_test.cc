/*
 * Checks the routing method, the shared parser, the URL parameters and the upload clean-up of
 * RequestAdditions without a running server. Where additions are needed, the request is declared
 * before them, because they hold a reference to it and must be destroyed first. The upload tests
 * compare what entries() lists before and after the clean-up.
 */
#include "corvane/ext/request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "corvane/upload_test_support.h"

namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

const std::string FORM = "application/x-www-form-urlencoded";

TEST(RequestAdditions, MethodOverrideRules) {
  struct Row {
    std::string label;
    std::string method;
    std::string resource;
    std::optional<std::string> content_type;
    std::optional<std::string> body;
    std::string routed_as;
  };
  // A "+" in a form value stands for a blank, so "_method=+DELETE" gives " DELETE", which equals
  // none of the three methods. With "_method=get&_method=DELETE" only "get" is examined, and the
  // request stays a POST.
  const Row rows[] = {
      {"the case of the form is kept", "POST", "/items", FORM, "_method=delete", "delete"},
      {"PUT", "POST", "/", FORM, "a=1&_method=PUT", "PUT"},
      {"PATCH in mixed case", "POST", "/", FORM, "_method=pAtCh", "pAtCh"},
      {"get is no override", "POST", "/", FORM, "_method=get", "POST"},
      {"post is no override", "POST", "/", FORM, "_method=post", "POST"},
      {"the first value counts", "POST", "/", FORM, "_method=get&_method=DELETE", "POST"},
      {"blanks are not trimmed", "POST", "/", FORM, "_method=+DELETE", "POST"},
      {"the query string is ignored", "POST", "/?_method=DELETE", FORM, "a=1", "POST"},
      {"a lower-case post is not examined", "post", "/", FORM, "_method=DELETE", "post"},
      {"only POST is examined", "PUT", "/", FORM, "_method=DELETE", "PUT"},
      {"no form", "POST", "/", "application/json", "_method=DELETE", "POST"},
      {"a multipart field", "POST", "/", MULTIPART, multipart_body({{"_method", "Delete"}}),
       "Delete"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HTTP::Request request = post(row.content_type, row.body, row.method, row.resource);
    // Fresh additions for each row: the first computed method is kept and would answer for later
    // rows.
    Corvane::RequestAdditions additions(request);
    EXPECT_EQ(additions.override_method(), row.routed_as);
    // Only a POST's form is read, and then through the request's one parser.
    EXPECT_EQ(additions.has_param_parser(), row.method == "POST");
  }
}

TEST(RequestAdditions, OverrideValidityIgnoresCase) {
  for (std::string_view method : {"PUT", "put", "Patch", "DELETE", "delete"}) {
    EXPECT_TRUE(Corvane::RequestAdditions::override_method_valid(method)) << method;
  }
  // "DELET" and "PUT " show that the whole text is compared, neither a prefix nor a trimmed form.
  for (std::string_view method : {"GET", "POST", "HEAD", "", "DELET", "PUT "}) {
    EXPECT_FALSE(Corvane::RequestAdditions::override_method_valid(method)) << method;
  }
}

TEST(RequestAdditions, RoutingMethodIsComputedOnceAndTheFormShared) {
  HTTP::Request request = post(FORM, "_method=PUT&x=1");
  Corvane::RequestAdditions additions(request);
  const std::string& method = additions.override_method();
  EXPECT_EQ(method, "PUT");
  // Equal addresses show that the second call returns the stored string rather than a new one.
  EXPECT_EQ(&additions.override_method(), &method);
  const std::shared_ptr<Corvane::ParamParser>& parser = additions.param_parser();
  // override_method() has already parsed the body, before the test asks for the parser.
  EXPECT_TRUE(parser->body_parsed());
  EXPECT_EQ(parser->body()["x"], "1");
  EXPECT_EQ(additions.param_parser(), parser);
}

TEST(RequestAdditions, AFailingFormLeavesTheRequestMethod) {
  HTTP::Request request = post(MULTIPART, std::nullopt);
  Corvane::RequestAdditions additions(request);
  EXPECT_THROW((void)additions.override_method(), HTTP::FormData::Error);
  // The second lookup of the same request neither reads nor fails again.
  EXPECT_EQ(additions.override_method(), "POST");
  // The failed attempt does not count as parsed; the second answer came from the stored "POST"
  // alone.
  EXPECT_FALSE(additions.param_parser()->body_parsed());
}

TEST(RequestAdditions, ContentTypeIsTheHeaderUnderAnyCase) {
  HTTP::Headers headers;
  // Added as "content-TYPE" but looked up as "Content-Type"; the value comes back whole, with its
  // charset parameter.
  headers.add("content-TYPE", "text/plain; charset=utf-8");
  HTTP::Request with("POST", "/", std::move(headers));
  EXPECT_EQ(Corvane::RequestAdditions::content_type(with), "text/plain; charset=utf-8");
  HTTP::Request without("GET", "/");
  EXPECT_EQ(Corvane::RequestAdditions::content_type(without), std::nullopt);
}

TEST(RequestAdditions, UrlParamsAreAbsentUntilSet) {
  HTTP::Request request("GET", "/users/7");
  Corvane::RequestAdditions additions(request);
  EXPECT_FALSE(additions.url_params().has_value());
  Radix::Params params;
  params.set("id", "7");
  const Radix::Params& stored = additions.set_url_params(params);
  // The returned reference is to the stored value itself, not to a copy.
  EXPECT_EQ(&stored, &*additions.url_params());
  EXPECT_EQ(stored.find("id"), "7");
}

class RequestAdditionsUploads : public UploadFolder {};

TEST_F(RequestAdditionsUploads, TemporaryFilesGoWithTheRequest) {
  // Both parts carry a file name, so they become uploads with temporary files; neither is named
  // "_method", so the method stays POST.
  HTTP::Request request =
      post(MULTIPART, multipart_body({{"a", "1", "; filename=a"}, {"b", "2", "; filename=b"}}));
  std::shared_ptr<Corvane::ParamParser> kept;
  {
    Corvane::RequestAdditions additions(request);
    EXPECT_EQ(additions.override_method(), "POST");
    EXPECT_THAT(entries(), SizeIs(2));
    kept = additions.param_parser();  // a block that holds on to the parser
  }
  // The parser outlives the additions here, so it is their destructor that deleted the files, not
  // the release of the parser.
  EXPECT_THAT(entries(), IsEmpty());
  // The upload values remain in the parser; only their files are gone.
  EXPECT_EQ(kept->files().size(), 2u);
}

TEST_F(RequestAdditionsUploads, RemoveTmpfilesDeletesWhatIsThereAndMayRunAgain) {
  HTTP::Request request =
      post(MULTIPART, multipart_body({{"a", "1", "; filename=a"}, {"b", "2", "; filename=b"}}));
  Corvane::RequestAdditions additions(request);
  additions.remove_tmpfiles();  // nothing parsed yet: nothing to do
  (void)additions.param_parser()->body();
  // One file disappears before the clean-up, which must pass over it and still delete the other.
  std::filesystem::remove(additions.param_parser()->files()["a"].tmpfile().path());
  additions.remove_tmpfiles();
  EXPECT_THAT(entries(), IsEmpty());
  // Both files are gone by now, so a further run must simply find nothing to delete.
  additions.remove_tmpfiles();
}

}  // namespace
