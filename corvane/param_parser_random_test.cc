// Random multipart bodies, whole or cut at a random byte, parsed as a request's
// form: parsing never crashes, fails only with the form errors, gives back the
// fields and files of a whole body, and leaves no temporary file once the
// request's additions are gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "corvane/ext/request.h"
#include "corvane/param_parser.h"
#include "corvane/upload_test_support.h"

namespace {

// Content made of the pieces that delimiters are made of, so that it often comes
// close to one: "\r\n--XyZ" with a byte missing or changed.
std::string random_content(std::mt19937& random) {
  static constexpr std::string_view PIECES[] = {"\r\n", "\r", "\n", "--", "-", "XyZ", "Xy",
                                                "Z",    " ",  "a",  ";",  "=", "\""};
  std::size_t count = std::uniform_int_distribution<std::size_t>(0, 60)(random);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += PIECES[std::uniform_int_distribution<std::size_t>(0, std::size(PIECES) - 1)(random)];
  }
  return text;
}

std::string file_content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ParamParserRandom : public UploadFolder {};

TEST_F(ParamParserRandom, CutBodiesFailCleanly) {
  const std::set<std::string> errors = {
      "Cannot extract form-data from HTTP request: body is empty",
      "Failed to parse multipart message: no parts",
      "Failed to parse multipart message: EOF reading delimiter",
      "Failed to parse multipart message: EOF reading delimiter padding",
      "Failed to parse multipart message: padding contained non-whitespace character",
  };
  std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int whole = 0;
  for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < deadline; ++round) {
    std::vector<FormPart> parts;
    const std::size_t count = random() % 5;
    for (std::size_t i = 0; i < count; ++i) {
      std::string content;
      do {
        content = random_content(random);
      } while ((content + "\r\n--XyZ").find("\r\n--XyZ") != content.size());
      // Few names, so that fields and files get replaced.
      std::string name = std::string(1, "abc"[random() % 3]);
      parts.push_back({name, content, random() % 2 ? "; filename=\"f\"" : ""});
    }
    const std::string full = count == 0 ? "--XyZ--\r\n" : multipart_body(parts);
    std::string body = full;
    const bool cut = random() % 4 != 0;
    if (cut) body.resize(random() % body.size());
    SCOPED_TRACE(::testing::Message() << "body [" << body << "]");
    HTTP::Request request = post(MULTIPART, body);
    std::string failure;
    {
      Corvane::RequestAdditions additions(request);
      const std::shared_ptr<Corvane::ParamParser>& parser = additions.param_parser();
      try {
        (void)parser->body();
      } catch (const Exception& error) {
        failure = error.what();
      }
      // Every file on disk belongs to an upload value, complete or not.
      EXPECT_LE(entries().size(), count);
      for (const auto& [name, upload] : parser->files()) {
        EXPECT_TRUE(std::filesystem::exists(upload.tmpfile().path()));
      }
      if (failure.empty()) {
        // Only the line end after the closing delimiter may be missing.
        EXPECT_GE(body.size() + 2, full.size()) << "a body cut short parsed";
        // The last field and the last file of each name, as sent.
        std::map<std::string, std::string> fields, files;
        for (const FormPart& part : parts) {
          (part.disposition_rest.empty() ? fields : files)[part.name] = part.content;
        }
        for (const auto& [name, value] : fields) EXPECT_EQ(parser->body()[name], value);
        for (const auto& [name, value] : files) {
          EXPECT_EQ(file_content(parser->files()[name].tmpfile().path()), value);
        }
        if (count > 0 && !cut) ++whole;
      }
    }
    if (!failure.empty()) {
      EXPECT_TRUE(errors.contains(failure)) << failure;
    }
    ASSERT_TRUE(entries().empty()) << "temporary files left behind";
  }
  EXPECT_GT(whole, 10);
}

}  // namespace
