/*
 * Both answers come from taking the extension with File::extname and scanning a small constant
 * table for an exact match. The two tables are independent, so a new file kind has to be entered
 * in each one that should know it. The types returned are views of string literals and stay valid
 * for the whole run.
 */
#include "corvane/utils.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "corvane/release.h"
#include "platform/fs/file.h"

namespace Corvane::Utils {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// The size is written out: a nineteenth row fails to compile until 18 is raised.
constexpr std::array<Entry, 18> MIME_TYPES{{
    {".txt", "text/plain"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".css", "text/css"},
    {".js", "application/javascript"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".xml", "application/xml"},
    {".json", "application/json"},
    {".otf", "application/font-sfnt"},
    {".ttf", "application/font-sfnt"},
    {".woff", "application/font-woff"},
    {".woff2", "font/woff2"},
    {".mp4", "video/mp4"},
}};

constexpr std::array<std::string_view, 12> ZIP_TYPES{
    ".htm",  ".html", ".txt", ".css", ".js",   ".svg",
    ".json", ".xml",  ".otf", ".ttf", ".woff", ".woff2",
};

}  // namespace

std::string_view mime_type(std::string_view path) noexcept {
  constexpr std::string_view fallback = "application/octet-stream";
  std::optional<std::string_view> extension = File::extname(path);
  if (!extension) return fallback;
  if constexpr (!Release::kStaticFilesNosniffAndHook) {  // the older table lacks both
    // Tested before the scan, because the table below has rows for both.
    if (*extension == ".ico" || *extension == ".mp4") return fallback;
  }
  for (const Entry& entry : MIME_TYPES) {
    if (entry.first == *extension) return entry.second;
  }
  return fallback;
}

bool zip_types(std::string_view path) noexcept {
  std::optional<std::string_view> extension = File::extname(path);
  // Without an extension the first operand ends the test, so the empty optional is not
  // dereferenced.
  return extension && std::find(ZIP_TYPES.begin(), ZIP_TYPES.end(), *extension) != ZIP_TYPES.end();
}

}  // namespace Corvane::Utils
