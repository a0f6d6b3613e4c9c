// Internal to corvane/.
// A fresh temporary folder per test, named by TMPDIR while the test runs, and
// multipart bodies built from a list of parts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/request.h"

class UploadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    std::string name = (std::filesystem::temp_directory_path() / "uploads.XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    root_ = name;
    ::setenv("TMPDIR", root_.c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::filesystem::remove_all(root_);
  }

  // The names in the folder, sorted.
  [[nodiscard]] std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_;
  std::optional<std::string> old_tmpdir_;
};

inline constexpr std::string_view BOUNDARY = "XyZ";
inline const std::string MULTIPART = "multipart/form-data; boundary=XyZ";

// One part of a built body: the Content-Disposition parameters after the name
// (such as "; filename=\"a.txt\"") and the content.
struct FormPart {
  std::string name;
  std::string content;
  std::string disposition_rest = "";
};

inline std::string multipart_body(const std::vector<FormPart>& parts) {
  std::string body;
  for (const FormPart& part : parts) {
    body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + part.name + "\"" +
            part.disposition_rest + "\r\n\r\n" + part.content + "\r\n";
  }
  return body + "--XyZ--\r\n";
}

// A POST request with the given Content-Type (none when absent) and body.
inline HTTP::Request post(std::optional<std::string_view> content_type,
                          std::optional<std::string> body, std::string_view method = "POST",
                          std::string_view resource = "/") {
  HTTP::Headers headers;
  if (content_type) headers.add("Content-Type", std::string(*content_type));
  return HTTP::Request(method, resource, std::move(headers), std::move(body));
}
