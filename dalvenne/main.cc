/*
 * Runs the exchange-rate dialogue inside run_program, whose result becomes the exit status.
 */
#include "platform/runtime/main.h"

#include "dalvenne/dialogue.h"

int main(int argc, char** argv) {
  return run_program(argc, argv, [](std::span<char*>) { Dalvenne::run_dialogue(); });
}
