/*
 * Runs the comparison inside run_program, which supplies the exit status; arguments are ignored.
 */
#include "platform/runtime/main.h"

#include "quillet/array_last.h"

int main(int argc, char** argv) {
  return run_program(argc, argv, [](std::span<char*>) { Quillet::run(); });
}
