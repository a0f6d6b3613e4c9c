// morvick's steps: a fixed series of queries and one insertion against the
// music-store database "../harrowel.db" (relative to the working directory),
// printing the artists and the employees born on the earliest birth date as
// quoted lines on standard output.
#pragma once

namespace Morvick {

// Runs the steps. The database is closed after the last step, and also when a
// step fails, before the failure passes on to the program's report.
void run();

}  // namespace Morvick
