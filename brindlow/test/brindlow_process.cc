/*
 * Lays out the folders, then the caller's files, and starts the program last, so that all of them
 * exist when it runs.
 */
#include "brindlow/test/brindlow_process.h"

namespace BrindlowTest {

BrindlowProcess::BrindlowProcess(const Files& files, std::optional<int> descriptor_limit)
    : WebProgram("brindlow") {
  lay_out_framework_folders(CORVANE_IMAGES);
  std::filesystem::create_directory(tmpdir());
  write_files(files);
  start(BRINDLOW_PATH, {{"CORVANE_ENV", std::nullopt}, {"TMPDIR", tmpdir().string()}},
        descriptor_limit);
}

}  // namespace BrindlowTest
