// The demo database that `make run PROGRAM=morvick` starts on fits morvick's
// queries: a first run on a copy of it prints every artist, artist 231 and the
// employees born on the earliest date, and ends with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/test_support.h"
#include "platform/runtime/child_process.h"

namespace {

namespace fs = std::filesystem;

TEST(MorvickDemo, FirstRunOnTheDemoDatabaseSucceeds) {
  DBTest::TempFolder folder;
  const fs::path work = folder.path() / "work";
  fs::create_directory(work);
  fs::copy_file(DEMO_DATABASE, folder.file("harrowel.db"));
  const ChildProcess::Result result = ChildProcess::run(
      "/bin/sh", {"-c", "cd \"$1\" && exec \"$2\"", "sh", work.string(), MORVICK_PATH}, "");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "\"name (artistid)\"\n"
            "\"Amberline Quartet (1)\"\n"
            "\"Brisk Harbour (2)\"\n"
            "\"Cello & Slate (3)\"\n"
            "\"Dunmere Choir (4)\"\n"
            "\"Elska Thorne (5)\"\n"
            "\"Fennick Row (6)\"\n"
            "\"Glass Orchard (7)\"\n"
            "\"Halvard Ensemble (8)\"\n"
            "\"Iris Kettleby (9)\"\n"
            "\"Juniper Static (10)\"\n"
            "\"Morrow Tidewell (231)\"\n"
            "\"Nils \\\"Patch\\\" Ardent (11)\"\n"
            "\"Zélie Ombrage (12)\"\n"
            "\"Morrow Tidewell\"\n"
            "\"Idris Quennell\"\n"
            "\"Sunniva Maddox\"\n");
}

}  // namespace
