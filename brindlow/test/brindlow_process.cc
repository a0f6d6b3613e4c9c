#include "brindlow/test/brindlow_process.h"

namespace BrindlowTest {

BrindlowProcess::BrindlowProcess(const Files& files, std::optional<int> descriptor_limit)
    : WebProgram("brindlow") {
  std::filesystem::create_directories(folder() / "public");
  std::filesystem::create_directories(folder() / "lib/corvane");
  std::filesystem::create_directory(tmpdir());
  std::filesystem::create_directory_symlink(CORVANE_IMAGES, folder() / "lib/corvane/images");
  write_files(files);
  start(BRINDLOW_PATH, {{"CORVANE_ENV", std::nullopt}, {"TMPDIR", tmpdir().string()}},
        descriptor_limit);
}

}  // namespace BrindlowTest
