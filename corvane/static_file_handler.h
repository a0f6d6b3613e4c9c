// Serves files under the public folder.
#pragma once

#include <string_view>

#include "platform/http/static_file_handler.h"

namespace Corvane {

class StaticFileHandler final : public HTTP::StaticFileHandler {
 public:
  explicit StaticFileHandler(std::string_view public_folder)
      : HTTP::StaticFileHandler(public_folder) {}
  void call(HTTP::ServerContext& context) override;
};

}  // namespace Corvane
