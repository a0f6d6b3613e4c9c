/*
 * Hands control to Morvick::run through run_program, ignoring the command-line arguments.
 */
#include "platform/runtime/main.h"

#include "morvick/morvick.h"

int main(int argc, char** argv) {
  return run_program(argc, argv, [](std::span<char*>) { Morvick::run(); });
}
