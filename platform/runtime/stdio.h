// The standard streams as the programs use them: whole lines out, whole lines in.
//
//   Stdio::puts("Enter the base currency, default is: USD");
//   std::optional<std::string> line = Stdio::read_line();   // std::nullopt at the end
//   if (Stdio::stdout_tty()) Stdio::print("\x1b[2A");
//
// Writes go through C stdio's stdout, so they come out in the order they were
// made whoever makes them (printf, std::cout, these functions). Once
// run_program() has started, standard output and standard error are
// line-buffered whether or not they are terminals: everything up to a line end
// is written out at that line end, so a prompt shows before the program waits
// for input and no line is lost when the process is killed. Text after the last
// line end waits for the next line end, a flush or the end of the program.
// Write errors (a closed pipe) are not reported. Reads block the whole thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Stdio {

// Makes standard output and standard error line-buffered. run_program() calls
// it before any output; calls after the first do nothing.
void line_buffer() noexcept;

// Writes `text` and a line end to standard output.
void puts(std::string_view text);

// Writes `text` to standard output as it is.
void print(std::string_view text);

// The next line of standard input without its line end (a line feed, or a
// carriage return followed by a line feed). A last line without a line end is
// still delivered; std::nullopt means the input has ended. Bytes are delivered
// as read, NUL bytes and invalid UTF-8 included.
[[nodiscard]] std::optional<std::string> read_line();

// True when standard output is a terminal.
[[nodiscard]] bool stdout_tty() noexcept;

}  // namespace Stdio
