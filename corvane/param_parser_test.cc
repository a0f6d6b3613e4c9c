/*
 * Checks how ParamParser turns a request's body and route segments into fields, files and URL
 * parameters. Each test builds a request, wraps it in RequestAdditions and hands that to a parser;
 * they are declared in this order because the parser refers to the additions, so it has to go
 * first. The first call of body() or url() does the parsing, and the tests then look at the maps,
 * the parsed flags and what was thrown. The body tests also compare entries(), the files on disk,
 * while the parser lives and after it is gone.
 */
#include "corvane/param_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/ext/request.h"
#include "corvane/upload_test_support.h"
#include "platform/fs/file.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::SizeIs;

// The directory iterator has /proc/self/fd open while it counts, so the result includes its own
// descriptor. Two results can be compared with each other, but neither is the exact number open
// outside the call.
int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Gives the bytes unchanged, line ends included. A file that cannot be opened also reads as "", so
// an empty result does not prove that the file exists.
std::string content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The body's pairs as "name=value" lines, in order.
std::vector<std::string> pairs(const HTTP::Params& params) {
  std::vector<std::string> out;
  for (const auto& [name, value] : params) out.push_back(name + "=" + value);
  return out;
}

// What body() threw, when it threw a `Failure`; a test failure when it threw nothing.
template <typename Failure>
std::optional<Failure> body_failure(Corvane::ParamParser& parser) {
  try {
    (void)parser.body();
  } catch (const Failure& failure) {
    // Returned as a copy of type `Failure`: with Exception as the type, a derived error keeps only
    // its Exception part. An error of an unrelated type is not caught here and fails the test
    // itself.
    return failure;
  }
  // ADD_FAILURE records the failure and carries on, so callers get an empty optional and must test
  // it before use.
  ADD_FAILURE() << "no failure";
  return std::nullopt;
}

class ParamParserBody : public UploadFolder {};

TEST_F(ParamParserBody, ContentTypeDecidesWhetherAndHowTheBodyIsRead) {
  const std::string form = "application/x-www-form-urlencoded";
  struct Row {
    std::string label;
    // Empty means that the request has no such header; an empty `body` below means no body at all.
    std::optional<std::string> content_type;
    std::optional<std::string> body;
    // An empty list has a second meaning in the loop: a body that was sent must then still be
    // unread.
    std::vector<std::string> pairs;
  };
  // In the last row the text splits at "&" into "", "", "=" and "%zz=%G1+". The two empty pieces
  // give no field, "=" gives an empty name with an empty value, and in the last one only the "+"
  // changes, into a space.
  const Row rows[] = {
      {"repeated names keep every value", form, "a=1&a=2&b=x%20y+z", {"a=1", "a=2", "b=x y z"}},
      {"parameters may follow", form + "; charset=UTF-8", "c=3", {"c=3"}},
      {"the prefix test is case-sensitive", "Application/X-WWW-Form-Urlencoded", "c=3", {}},
      {"a form without a body", form, std::nullopt, {}},
      {"JSON is not read", "application/json", "{\"a\":1}", {}},
      {"no Content-Type", std::nullopt, "a=1", {}},
      {"any text is some form", form, "&&=&%zz=%G1+", {"=", "%zz=%G1 "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HTTP::Request request = post(row.content_type, row.body);
    Corvane::RequestAdditions additions(request);
    Corvane::ParamParser parser(additions);
    EXPECT_THAT(pairs(parser.body()), ::testing::ElementsAreArray(row.pairs));
    EXPECT_TRUE(parser.body_parsed());
    // A body that is not a form stays unread for whoever wants it.
    std::string rest = request.body().read_all();
    // This picks the rows with the wrong case, with JSON and without a Content-Type. The form
    // without a body also has no pairs, but has nothing to compare.
    if (row.pairs.empty() && row.body) {
      EXPECT_EQ(rest, *row.body);
    }
  }
}

TEST_F(ParamParserBody, IsParsedOnceAndKeptAsTheSameMap) {
  HTTP::Request request = post("application/x-www-form-urlencoded", "a=1&a=2");
  Corvane::RequestAdditions additions(request);
  Corvane::ParamParser parser(additions);
  EXPECT_FALSE(parser.body_parsed());
  const HTTP::Params& first = parser.body();
  EXPECT_EQ(first["a"], "1");
  // The equal address alone would not rule out a second parse, which would assign its result to
  // the same member; the unchanged pairs checked next cover that.
  EXPECT_EQ(&parser.body(), &first);
  EXPECT_THAT(pairs(parser.body()), ElementsAre("a=1", "a=2"));
}

TEST_F(ParamParserBody, MultipartTextFieldsKeepTheLastValueWhereTheFirstStood) {
  HTTP::Request request =
      post(MULTIPART, multipart_body({{"t", "1"}, {"u", "x\r\ny"}, {"t", "2"}, {"e", ""}}));
  Corvane::RequestAdditions additions(request);
  Corvane::ParamParser parser(additions);
  // The second "t" takes over the place of the first, ahead of "u", instead of being added at the
  // end. The line break inside "u" is content, because no delimiter follows it.
  EXPECT_THAT(pairs(parser.body()), ElementsAre("t=2", "u=x\r\ny", "e="));
  EXPECT_EQ(parser.files().size(), 0u);
  EXPECT_THAT(entries(), IsEmpty());
}

TEST_F(ParamParserBody, FilePartsAreCopiedToTemporaryFiles) {
  const std::string big(100'000, 'z');  // more than one copy buffer
  HTTP::Request request =
      post(MULTIPART, multipart_body({{"doc", "hello\r\n--Xy",
                                       "; filename=\"../a b.txt\"; size=12; "
                                       "creation-date=\"Wed, 12 Feb 1997 16:29:51 -0500\""},
                                      {"empty", "", "; filename=\"\""},
                                      {"big", big, "; filename=b"},
                                      {"note", "text"}}));
  Corvane::RequestAdditions additions(request);
  Corvane::ParamParser parser(additions);
  EXPECT_THAT(pairs(parser.body()), ElementsAre("note=text"));
  ASSERT_EQ(parser.files().size(), 3u);

  const Corvane::FileUpload& doc = parser.files()["doc"];
  EXPECT_EQ(doc.filename(), "../a b.txt");
  EXPECT_EQ(content(doc.tmpfile().path()), "hello\r\n--Xy");
  // The size comes from the "size=12" parameter and is not counted: the content "hello\r\n--Xy"
  // has 5 + 2 + 4 = 11 bytes.
  EXPECT_EQ(doc.size(), 12u);
  ASSERT_TRUE(doc.creation_time().has_value());
  // The header's offset is -0500, so 16:29:51 there is 21:29:51 in UTC.
  EXPECT_EQ(doc.creation_time()->to_utc().to_s("%F %T"), "1997-02-12 21:29:51");
  EXPECT_FALSE(doc.modification_time().has_value());
  EXPECT_FALSE(doc.read_time().has_value());
  EXPECT_EQ(doc.headers().get("content-disposition").value_or("").substr(0, 10), "form-data;");
  EXPECT_FALSE(doc.tmpfile().closed());

  // An empty "filename" still makes the part a file, since the parser asks whether the parameter
  // is there and not what it holds.
  EXPECT_EQ(parser.files()["empty"].filename(), "");
  // This would also hold for a file that does not exist; the count of three entries at the end of
  // the test shows that it does.
  EXPECT_EQ(content(parser.files()["empty"].tmpfile().path()), "");
  EXPECT_EQ(content(parser.files()["big"].tmpfile().path()), big);

  // The system names the files: a dot and six characters, in $TMPDIR, never
  // after the client's file name.
  for (const std::string& name : entries()) {
    EXPECT_EQ(name.size(), 7u) << name;
    EXPECT_EQ(name[0], '.') << name;
  }
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(doc.tmpfile().path().rfind(root_ + "/.", 0), 0u) << doc.tmpfile().path();
  EXPECT_THAT(entries(), SizeIs(3));
}

TEST_F(ParamParserBody, ALaterFileUnderTheSameNameReplacesTheEntry) {
  HTTP::Request request =
      post(MULTIPART, multipart_body({{"f", "one", "; filename=a"}, {"f", "two", "; filename=b"}}));
  Corvane::RequestAdditions additions(request);
  {
    // The parser has a block of its own so that it goes while the additions still live: the files
    // must disappear through its destructor alone.
    Corvane::ParamParser parser(additions);
    (void)parser.body();
    ASSERT_EQ(parser.files().size(), 1u);
    EXPECT_EQ(parser.files()["f"].filename(), "b");
    EXPECT_EQ(content(parser.files()["f"].tmpfile().path()), "two");
    EXPECT_THAT(entries(), SizeIs(2));  // the first one is still on disk
  }
  EXPECT_THAT(entries(), IsEmpty());  // and goes with the parser all the same
}

TEST_F(ParamParserBody, FormErrorsNameTheirCause) {
  const std::string cannot = "Cannot extract form-data from HTTP request: ";
  const std::string malformed = "Failed to parse multipart message: ";
  // A complete part whose content is followed by a line end but by no delimiter, so the parser
  // reaches the end of the body while still looking for one.
  const std::string field = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n";
  struct Row {
    std::string content_type;
    std::optional<std::string> body;
    std::string message;
  };
  // The rows follow the stages of parsing: first finding a body and a boundary, then the
  // delimiters between parts, then the Content-Disposition of a single part.
  const Row rows[] = {
      {MULTIPART, std::nullopt, cannot + "body is empty"},
      {"multipart/form-data", "--XyZ--", cannot + "could not find boundary in Content-Type"},
      {"multipart/form-data; charset=x", "--XyZ--",
       cannot + "could not find boundary in Content-Type"},
      {MULTIPART, "--XyZ--\r\n", malformed + "no parts"},
      {MULTIPART, "no delimiter at all", malformed + "EOF reading delimiter"},
      {MULTIPART, field, malformed + "EOF reading delimiter"},
      {MULTIPART, "--XyZ", malformed + "EOF reading delimiter padding"},
      {MULTIPART, "--XyZ x\r\n", malformed + "padding contained non-whitespace character"},
      {MULTIPART, "--XyZ\r\nX-Other: 1\r\n\r\nc\r\n--XyZ--",
       "Failed to parse form-data: Content-Disposition not found"},
      {MULTIPART, "--XyZ\r\nContent-Disposition: attachment; name=a\r\n\r\nc\r\n--XyZ--",
       "Invalid Content-Disposition: not form-data"},
      {MULTIPART, "--XyZ\r\nContent-Disposition: form-data; filename=a\r\n\r\nc\r\n--XyZ--",
       "Invalid Content-Disposition: no name field"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    HTTP::Request request = post(row.content_type, row.body);
    Corvane::RequestAdditions additions(request);
    Corvane::ParamParser parser(additions);
    // The rows fail with different error types, so the common base is caught and the message tells
    // them apart.
    std::optional<Exception> failure = body_failure<Exception>(parser);
    EXPECT_EQ(failure ? failure->what() : "", row.message);
    // body() sets the flag only after parsing has returned, so a throw leaves it false and a later
    // call would parse again.
    EXPECT_FALSE(parser.body_parsed());
  }
}

TEST_F(ParamParserBody, PartsBeforeAFailureKeepTheirEffectUntilTheParserGoes) {
  // The second file is cut off inside its content: its copy fails half-way.
  std::string body = multipart_body({{"a", "1"}, {"f", "kept", "; filename=k"}});
  // Takes off the closing delimiter with its line end, 9 bytes, and leaves the line end after
  // "kept", which has to stand before the next delimiter.
  body.resize(body.size() - std::string("--XyZ--\r\n").size());
  body += "--XyZ\r\nContent-Disposition: form-data; name=g; filename=cut\r\n\r\npartial";
  HTTP::Request request = post(MULTIPART, body);
  Corvane::RequestAdditions additions(request);
  {
    Corvane::ParamParser parser(additions);
    EXPECT_THROW((void)parser.body(), HTTP::Multipart::Error);
    EXPECT_FALSE(parser.body_parsed());
    // The upload is built before its map entry is made, so the failed "g" never reaches files(),
    // while "f" from the part before it stays.
    ASSERT_EQ(parser.files().size(), 1u);
    EXPECT_EQ(content(parser.files()["f"].tmpfile().path()), "kept");
    // Only the complete upload is on disk: the failed copy took its file along.
    EXPECT_THAT(entries(), SizeIs(1));
  }
  EXPECT_THAT(entries(), IsEmpty());
}

TEST_F(ParamParserBody, AFileThatCannotBeMadeFailsTheUpload) {
  ::setenv("TMPDIR", (root_ + "/missing").c_str(), 1);
  HTTP::Request request = post(MULTIPART, multipart_body({{"f", "x", "; filename=a"}}));
  Corvane::RequestAdditions additions(request);
  Corvane::ParamParser parser(additions);
  std::optional<File::Error> failure = body_failure<File::Error>(parser);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->call(), "mkstemp");
  EXPECT_THAT(failure->what(), ::testing::HasSubstr("mkstemp"));
  // Making the upload threw before the map was touched, so no entry stands for a file that was
  // never stored.
  EXPECT_EQ(parser.files().size(), 0u);
}

// Each upload keeps a descriptor open, so a form of many small files can use up
// the process's descriptors: the upload then fails, and everything is given back.
TEST_F(ParamParserBody, RunningOutOfDescriptorsFailsTheUploadAndGivesThemBack) {
  std::vector<FormPart> parts;
  for (int i = 0; i < 64; ++i) parts.push_back({"f" + std::to_string(i), "x", "; filename=a"});
  HTTP::Request request = post(MULTIPART, multipart_body(parts));
#ifdef SANITIZE_ADDRESS
  // The sanitizers' own checks need descriptors (the type check of an exception
  // under construction opens a pipe), so they fail first.
  GTEST_SKIP() << "no spare descriptors for the sanitizers";
#endif
  // Taken after the request is built, so that anything it holds open is in this count and in the
  // one at the end.
  const int open_before = open_descriptors();
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  // The limit bounds descriptor numbers. With numbers 0 to 4 open, the count is 6, its own
  // directory included, and the limit 22 leaves 17 free, too few for 64 uploads. Only the soft
  // limit is lowered, so the old one can be set again without privileges.
  low.rlim_cur = static_cast<rlim_t>(open_before + 16);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  {
    // Only EXPECT is used in this block: a failing ASSERT would return from the test with the low
    // limit still in force for the whole process.
    Corvane::RequestAdditions additions(request);
    Corvane::ParamParser parser(additions);
    std::optional<File::Error> failure = body_failure<File::Error>(parser);
    EXPECT_EQ(failure ? failure->error_number() : 0, EMFILE);
    EXPECT_GT(parser.files().size(), 0u);
    EXPECT_LT(parser.files().size(), parts.size());
  }
  // The parser is gone by now, so its descriptors must be back. The limit is raised before the
  // checks below because listing a directory needs a descriptor too.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_THAT(entries(), IsEmpty());
  EXPECT_EQ(open_descriptors(), open_before);
}

TEST_F(ParamParserBody, AFileMovedAwayIsLeftAlone) {
  HTTP::Request request = post(MULTIPART, multipart_body({{"f", "keep me", "; filename=a"}}));
  const std::string kept = root_ + "/kept";
  {
    Corvane::RequestAdditions additions(request);
    Corvane::ParamParser parser(additions);
    (void)parser.body();
    std::string path = parser.files()["f"].tmpfile().path();
    std::filesystem::rename(path, kept);
    // Another file under the old name (another upload may be given it) stays too.
    std::ofstream(path) << "another";
  }
  // The moved file and the new one under the old name are both left, so the clean-up does not
  // delete merely by path.
  EXPECT_THAT(entries(), SizeIs(2));
  EXPECT_EQ(content(kept), "keep me");
}

TEST(ParamParserUrl, DecodesEachSegmentOnce) {
  struct Row {
    std::string raw;
    std::string decoded;
  };
  // Unlike in a form body, "+" stays a plus sign here. The last row mixes lower-case and
  // upper-case digits, and its three bytes together make one UTF-8 character.
  const Row rows[] = {
      {"%41b+c", "Ab+c"}, {"", ""}, {"%zz", "%zz"}, {"50%", "50%"}, {"%e2%82%AC", "€"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.raw);
    HTTP::Request request("GET", "/");
    Corvane::RequestAdditions additions(request);
    Radix::Params params;
    params.set("id", row.raw);
    additions.set_url_params(params);
    Corvane::ParamParser parser(additions);
    EXPECT_EQ(parser.url().find("id"), row.decoded);
  }
}

TEST(ParamParserUrl, KeepsTheSegmentsOrderAndTheSameMap) {
  HTTP::Request request("GET", "/");
  Corvane::RequestAdditions additions(request);
  Corvane::ParamParser parser(additions);
  // The parser is made before the parameters are set and still finds them, because it asks the
  // additions only when url() is first called.
  EXPECT_FALSE(parser.url_parsed());
  Radix::Params params;
  params.set("b", "2");
  params.set("a", "%31");
  additions.set_url_params(params);
  const Corvane::ParamParser::UrlParams& url = parser.url();
  EXPECT_TRUE(parser.url_parsed());
  std::vector<std::pair<std::string, std::string>> entries(url.begin(), url.end());
  // "b" stays ahead of "a": the order is that of setting, not of the alphabet. "%31" decodes to
  // "1".
  EXPECT_THAT(entries, ElementsAre(Pair("b", "2"), Pair("a", "1")));
  EXPECT_EQ(&parser.url(), &url);
}

TEST(ParamParserUrl, IsEmptyWithoutUrlParameters) {
  HTTP::Request request("GET", "/users/7");
  Corvane::RequestAdditions additions(request);
  Corvane::ParamParser parser(additions);
  EXPECT_EQ(parser.url().size(), 0u);
  // An empty result counts as parsed too, so this parser would not pick up URL parameters set
  // after this call.
  EXPECT_TRUE(parser.url_parsed());
}

}  // namespace
