// One uploaded file of a multipart form, copied to a temporary file.
#pragma once

#include <optional>
#include <string>

namespace Corvane {

struct FileUpload {
  std::string path;
  std::optional<std::string> filename;
};

}  // namespace Corvane
