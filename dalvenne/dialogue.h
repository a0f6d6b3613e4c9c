// The exchange-rate dialogue: asks for a base currency, collects "EUR - 0.9"
// lines into an insertion-ordered map, then prints the base and the map.
//
//   run_program(argc, argv, [](std::span<char*>) { Dalvenne::run_dialogue(); });
//
// Reads standard input line by line and writes standard output. A blank first
// line gives the base "USD"; any other first line is the base exactly as read.
// Rate lines end at end of input, at an empty or "stop" line (after trimming),
// or at a line without a hyphen-minus. The first rate for a code wins; later
// rates for it are neither converted nor checked.
// Throws IndexError for a line with a hyphen-minus but no " - ", and
// ArgumentError "Invalid Float64: " + the rate text for a rate that does not
// convert; the result lines are not written then. At end of input before the
// first line it ends the program with status 0 through exit_program().
#pragma once

namespace Dalvenne {

void run_dialogue();

}  // namespace Dalvenne
