/*
 * Starts the benchmark through run_program; the callback ignores its arguments.
 */
#include "platform/runtime/main.h"

#include "pennarow/string_building.h"

int main(int argc, char** argv) {
  return run_program(argc, argv, [](std::span<char*>) { Pennarow::run(); });
}
