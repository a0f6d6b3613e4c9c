/*
 * Turns template text into the text of a C++ header and source file, in two passes. A Scanner cuts
 * the text into an ordered list of Pieces, each owning its bytes and the line it starts on. An
 * Emitter then walks that list once, writing C++ statements and keeping a stack of open blocks to
 * check nesting. The header and source are put together only after the walk, because they need the
 * parameters, includes and literal byte count it gathers. A fault in either pass throws
 * SyntaxError, so the caller gets complete code or none.
 */
#include "platform/templates/generator.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Templates {

SyntaxError::SyntaxError(std::string_view file, int line, std::string_view detail)
    : Exception(std::string(file) + ":" + std::to_string(line) + ": error: " + std::string(detail)),
      line_(line) {}

namespace {

enum class Kind { Text, Insert, If, Else, End, For, Comment, Params, Include };

struct Piece {
  Kind kind;
  std::string text;  // literal bytes, or the tag's argument
  int line;
};

constexpr std::string_view OPEN = "[[";
constexpr std::string_view CLOSE = "]]";
constexpr std::string_view ESCAPE = "[[[";

// Leaves out '\n' because all_blank() looks at parts of one line. Counting '\r' lets a control tag
// line that ends in "\r\n" still pass as blank.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Unlike blank(), this also strips line ends, since a tag may span lines: "[[if\nb]]" yields the
// argument "b".
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (blank(text.front()) || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (blank(text.back()) || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// True for empty text too, so a tag that touches the start or end of its line can still count as
// alone on it.
bool all_blank(std::string_view text) { return std::all_of(text.begin(), text.end(), blank); }

bool identifier(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.empty() || !letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c); });
}

int count_lines(std::string_view text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Splits a template into literal text and tags, applying the escape and the
// rule that a control tag alone on its line takes the whole line with it.
class Scanner {
 public:
  // Keeps a view of the text and a reference to the unit, so both must outlive the scanner.
  Scanner(std::string_view text, const Unit& unit) : text_(text), unit_(unit) {}

  std::vector<Piece> pieces() {
    std::size_t at = 0;
    while (at < text_.size()) {
      const std::size_t open = text_.find(OPEN, at);
      if (open == std::string_view::npos) {
        literal(text_.substr(at));
        break;
      }
      literal(text_.substr(at, open - at));
      // The escape must be tested before tag(), because "[[[" also starts with "[[". Its output
      // joins the pending text, so "a[[[b" becomes the single literal "a[[b".
      if (text_.substr(open, ESCAPE.size()) == ESCAPE) {
        literal(OPEN);
        at = open + ESCAPE.size();
        continue;
      }
      at = tag(open);
    }
    flush();
    // The move leaves the scanner spent: call this once per Scanner.
    return std::move(pieces_);
  }

 private:
  void literal(std::string_view bytes) {
    // Taken before line_ advances, so a text piece carries the line on which it begins.
    if (pending_.empty()) pending_line_ = line_;
    pending_ += bytes;
    line_ += count_lines(bytes);
  }

  // Empty text makes no piece, which Emitter::text() relies on. The clear() gives the moved-from
  // string a known state.
  void flush() {
    if (!pending_.empty()) pieces_.push_back({Kind::Text, std::move(pending_), pending_line_});
    pending_.clear();
  }

  // Reads the tag that opens at `open`; returns where the text goes on.
  std::size_t tag(std::size_t open) {
    const std::size_t inside = open + OPEN.size();
    // The first "]]" ends the tag, even inside an expression: "[[= a[b[0]] ]]" would stop right
    // after the 0.
    const std::size_t close = text_.find(CLOSE, inside);
    if (close == std::string_view::npos) fail(line_, "'[[' is not closed by ']]'");
    const std::string_view body = text_.substr(inside, close - inside);
    const Kind kind = kind_of(body);
    // line_ still stands at the opening "[[" here, so errors from kind_of() and argument_of() name
    // the line where the tag starts.
    std::string argument(argument_of(kind, body));
    const int tag_line = line_;
    std::size_t after = close + CLOSE.size();
    // Must run before flush(), as it cuts blanks off the end of pending_. An insert tag is left
    // out because its line writes text, so the blanks and line end around it stay.
    if (kind != Kind::Insert) after = take_own_line(open, after);
    flush();
    pieces_.push_back({kind, std::move(argument), tag_line});
    // Counts line ends inside the tag as well as the one dropped with its line, which keeps later
    // line numbers true to the template.
    line_ += count_lines(text_.substr(open, after - open));
    return after;
  }

  // When the tag between `open` and `after` is alone on its line, drops the
  // blanks before it and returns the position past the line end.
  std::size_t take_own_line(std::size_t open, std::size_t after) {
    // At position 0, open - 1 would wrap round to the largest size and rfind() would search the
    // whole text.
    const std::size_t previous_end =
        open == 0 ? std::string_view::npos : text_.rfind('\n', open - 1);
    const std::size_t line_start = previous_end == std::string_view::npos ? 0 : previous_end + 1;
    std::size_t line_end = text_.find('\n', after);
    if (line_end == std::string_view::npos) line_end = text_.size();
    // Another tag on the same line is not blank, so in "[[if a]] [[end]]" neither tag takes the
    // line.
    if (!all_blank(text_.substr(line_start, open - line_start)) ||
        !all_blank(text_.substr(after, line_end - after))) {
      return after;
    }
    // These blanks are sure to be the tail of pending_, since no tag or escape can lie between the
    // line start and `open`. In "a\n  [[end]]  \nb", open is 4 and line_start is 2, so two blanks
    // go, pending_ becomes "a\n", and scanning resumes at index 14, the "b".
    pending_.resize(pending_.size() - (open - line_start));
    return line_end == text_.size() ? line_end : line_end + 1;
  }

  Kind kind_of(std::string_view body) const {
    const std::string_view content = trimmed(body);
    if (content.starts_with('=')) return Kind::Insert;
    if (content.starts_with('#')) return Kind::Comment;
    // Without white space find_first_of() gives npos and the whole content is the word. The match
    // is exact, so "iffy" is an unknown tag and not an "if".
    const std::string_view word = content.substr(0, content.find_first_of(" \t\r\n"));
    struct Keyword {
      std::string_view word;
      Kind kind;
    };
    constexpr Keyword keywords[] = {{"if", Kind::If},         {"else", Kind::Else},
                                    {"end", Kind::End},       {"for", Kind::For},
                                    {"params", Kind::Params}, {"include", Kind::Include}};
    for (const Keyword& keyword : keywords) {
      if (word == keyword.word) return keyword.kind;
    }
    fail(line_, "unknown tag '[[" + std::string(body) + "]]'");
  }

  std::string_view argument_of(Kind kind, std::string_view body) const {
    std::string_view content = trimmed(body);
    switch (kind) {
      case Kind::Insert:
        // Drops the '=' that kind_of() matched, then trims again, so "[[=x]]" and "[[= x ]]" give
        // the same argument.
        content = trimmed(content.substr(1));
        if (content.empty()) fail(line_, "'[[=' needs an expression");
        return content;
      case Kind::Comment:
        return {};
      case Kind::Else:
      case Kind::End:
        if (content.find_first_of(" \t\r\n") != std::string_view::npos) {
          fail(line_, "'[[" + std::string(content.substr(0, content.find_first_of(" \t\r\n"))) +
                          "]]' takes nothing after its name");
        }
        return {};
      default:
        break;
    }
    const std::size_t space = content.find_first_of(" \t\r\n");
    const std::string_view word = content.substr(0, space);
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : trimmed(content.substr(space));
    // Guarantees a non-empty argument for if, for, params and include; emit() depends on it to
    // notice a second params tag.
    if (rest.empty()) fail(line_, "'[[" + std::string(word) + "' needs an argument");
    if (kind == Kind::Include && !quoted_header(rest)) {
      fail(line_, "'[[include' takes a header in \"...\" or <...>");
    }
    return rest;
  }

  static bool quoted_header(std::string_view name) {
    // The size test refuses an empty name such as "<>" and a lone quote, which would otherwise
    // match as both front and back.
    return name.size() > 2 && ((name.front() == '"' && name.back() == '"') ||
                               (name.front() == '<' && name.back() == '>'));
  }

  // Being noreturn, it lets kind_of() end in a call to it without a return value.
  [[noreturn]] void fail(int line, const std::string& detail) const {
    throw SyntaxError(unit_.file, line, detail);
  }

  std::string_view text_;
  const Unit& unit_;
  std::vector<Piece> pieces_;
  std::string pending_;
  int pending_line_ = 1;
  int line_ = 1;
};

std::string quoted_path(std::string_view path) { return "\"" + cpp_literal_body(path) + "\""; }

// Writes the function body and checks that the blocks nest.
class Emitter {
 public:
  explicit Emitter(const Unit& unit) : unit_(unit) {}

  // Call once per Emitter: body_ and literal_bytes_ build up over the walk and are not reset.
  GeneratedCode emit(const std::vector<Piece>& pieces) {
    std::string params;
    std::vector<std::string> includes;
    bool body_started = false;
    for (const Piece& piece : pieces) {
      if (piece.kind == Kind::Params || piece.kind == Kind::Include) {
        // Any text piece starts the page, even an empty line: "[[params int a]]\n\n[[include
        // <map>]]" fails, because the second "\n" is literal text. Comments do not count, so they
        // may stand above or between these tags.
        if (body_started) {
          fail(piece.line, preamble_name(piece.kind) + " must come before the page");
        }
        if (piece.kind == Kind::Include) includes.push_back(piece.text);
        if (piece.kind == Kind::Params) {
          if (!params.empty()) fail(piece.line, "'[[params' is given twice");
          params = piece.text;
        }
        continue;
      }
      if (piece.kind != Kind::Comment) body_started = true;
      statement(piece);
    }
    if (!open_.empty()) {
      // Names the innermost open block. Blocks already closed have been popped, so a closed "if"
      // inside an open "for" leaves the "for" to be reported.
      const Open& block = open_.back();
      fail(block.line, "'[[" + std::string(block.kind == Kind::If ? "if" : "for") +
                           "' is not closed by '[[end]]'");
    }
    return {header(params, includes), source(params)};
  }

 private:
  // One entry per block not yet closed; the depth of the stack also sets the indentation.
  struct Open {
    Kind kind;
    int line;
    bool has_else;
  };

  static std::string preamble_name(Kind kind) {
    return kind == Kind::Params ? "'[[params'" : "'[[include'";
  }

  void statement(const Piece& piece) {
    switch (piece.kind) {
      case Kind::Text:
        text(piece.text);
        return;
      case Kind::Insert:
        line_directive(piece.line);
        // The inner parentheses keep the expression a single argument, even when it has a comma at
        // its top level.
        body_ += indent() + "Templates::append(out, (" + piece.text + "));\n";
        return;
      case Kind::If:
        line_directive(piece.line);
        // Indented before the push, so the line sits at the outer level and the block's content
        // one step deeper.
        body_ += indent() + "if (" + piece.text + ") {\n";
        open_.push_back({Kind::If, piece.line, false});
        return;
      case Kind::For:
        line_directive(piece.line);
        body_ += indent() + "for (" + piece.text + ") {\n";
        open_.push_back({Kind::For, piece.line, false});
        return;
      case Kind::Else:
        // The empty() test must come first, as back() needs an element. has_else refuses a second
        // else for the same "if", and the kind test refuses one directly inside a "for".
        if (open_.empty() || open_.back().kind != Kind::If || open_.back().has_else) {
          fail(piece.line, "'[[else]]' without an open '[[if'");
        }
        open_.back().has_else = true;
        body_ += indent(-1) + "} else {\n";
        return;
      case Kind::End:
        if (open_.empty()) fail(piece.line, "'[[end]]' without an open '[[if' or '[[for'");
        // Popped before indent() is called, so the closing brace lines up with the statement that
        // opened the block.
        open_.pop_back();
        body_ += indent() + "}\n";
        return;
      // Comment pieces end here and write nothing; emit() has already dealt with params and
      // include.
      default:
        return;
    }
  }

  // One append per literal, split into one C++ literal per template line.
  void text(std::string_view bytes) {
    // Needs non-empty bytes, or the append would have no literal. "a\nb" becomes out.append("a\n"
    // "b", 3), with the two literals on separate lines for the compiler to join.
    literal_bytes_ += bytes.size();
    body_ += indent() + "out.append(";
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t end = bytes.find('\n', at);
      end = end == std::string_view::npos ? bytes.size() : end + 1;
      if (at > 0) body_ += "\n" + indent() + "           ";
      body_ += "\"" + cpp_literal_body(bytes.substr(at, end - at)) + "\"";
      at = end;
    }
    // The length counts template bytes, not escaped characters. Passing it keeps a NUL byte in the
    // template from cutting the text short.
    body_ += ", " + std::to_string(bytes.size()) + ");\n";
  }

  // Points the compiler at the template, so a fault in an expression names its line.
  void line_directive(int line) {
    // The number applies to the line after the directive, so the statement must follow at once.
    // The directive needs a line of its own, which holds because each statement ends with "\n".
    // The file name is read as a string literal, hence the escaping.
    body_ += "#line " + std::to_string(line) + " " + quoted_path(unit_.file) + "\n";
  }

  std::string indent(int offset = 0) const {
    // A negative offset wraps when cast, and the unsigned sum wraps back. For an else in one open
    // block, 2 * (1 + 1 - 1) gives 2 blanks, level with its "if".
    return std::string(2 * (open_.size() + 1 + static_cast<std::size_t>(offset)), ' ');
  }

  // Shared by header() and source(), so that the declaration and the definition cannot drift
  // apart.
  std::string signature(const std::string& params) const {
    return "void " + unit_.function + "(std::string& out" + (params.empty() ? "" : ", " + params) +
           ")";
  }

  std::string open_namespace() const {
    return unit_.name_space.empty() ? "" : "namespace " + unit_.name_space + " {\n\n";
  }
  std::string close_namespace() const {
    return unit_.name_space.empty() ? "" : "\n}  // namespace " + unit_.name_space + "\n";
  }
  std::string banner() const {
    return "// Generated from " + unit_.file + " by templates_generate: edit the template.\n";
  }

  // Depends on the unit, parameters and includes but not on the body, so editing only page content
  // leaves this text the same and generator_main.cc does not rewrite the header.
  std::string header(const std::string& params, const std::vector<std::string>& includes) const {
    std::string out = banner() + "#pragma once\n\n#include <string>\n#include <string_view>\n";
    for (const std::string& include : includes) out += "#include " + include + "\n";
    out += "\n" + open_namespace();
    out += "// Appends the page text to `out`.\n" + signature(params) + ";\n";
    return out + close_namespace();
  }

  std::string source(const std::string& params) const {
    // The template's own includes are written to the header alone; the body's expressions get them
    // through this line.
    std::string out = banner() + "#include " + quoted_path(unit_.header_include) + "\n\n";
    out += "#include \"platform/templates/template.h\"\n\n" + open_namespace();
    out += signature(params) + " {\n";
    // Reserves for the literal text written once. Inserted values and repeated loop content may
    // still make the string grow.
    out += "  out.reserve(out.size() + " + std::to_string(literal_bytes_) + ");\n";
    out += body_ + "}\n";
    return out + close_namespace();
  }

  [[noreturn]] void fail(int line, const std::string& detail) const {
    throw SyntaxError(unit_.file, line, detail);
  }

  const Unit& unit_;
  std::vector<Open> open_;
  std::string body_;
  std::size_t literal_bytes_ = 0;
};

}  // namespace

std::string cpp_literal_body(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // As a signed char, bytes from 0x80 up would be negative and give wrong octal digits below.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '?':  // "??x" would be a trigraph to a compiler that still reads them
        out += (i > 0 && bytes[i - 1] == '?') ? "\\?" : "?";
        continue;
      default:
        break;
    }
    if (byte >= 0x20 && byte < 0x7f) {
      out += static_cast<char>(byte);
      continue;
    }
    // Three bits per digit, with the top digit at most 3: 0xe9 gives 3, 5 and 1, so "\351". The
    // array has no terminator, hence the explicit size below.
    const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                          static_cast<char>('0' + ((byte >> 3) & 7)),
                          static_cast<char>('0' + (byte & 7))};
    out.append(octal, sizeof octal);
  }
  return out;
}

GeneratedCode generate(std::string_view text, const Unit& unit) {
  if (!identifier(unit.function)) {
    throw SyntaxError(unit.file, 1,
                      "the file name '" + unit.function + "' must be a C++ identifier");
  }
  return Emitter(unit).emit(Scanner(text, unit).pieces());
}

}  // namespace Templates
