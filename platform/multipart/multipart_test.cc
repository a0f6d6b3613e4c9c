/*
 * Checks the form-data reader from outside, by feeding it literal bodies and comparing what the
 * handler saw and which error came out. Most body tests go through the local parse(), which turns
 * a run into an Outcome of described parts plus failure text, so that one table row can be run
 * under several read sizes and handler behaviours. The parameter parsers are tested directly on
 * header values, without a body. A generated body too large to hold casually shows that content is
 * streamed, and the last test drives Multipart::Parser by hand through has_next() and next(). The
 * literal bodies all use the boundary XyZ, which must agree with FORM.
 */
#include "platform/multipart/multipart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/multipart/multipart_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ThrowsMessage;

constexpr std::string_view FORM = "multipart/form-data; boundary=XyZ";

// One part with its leading delimiter but no closing one. The trailing line end already belongs to
// the next delimiter, not to the content, so a caller must append another field() or "--XyZ--":
// field("a", "1") + "--XyZ--" holds the content "1" without a line end.
std::string field(std::string_view name, std::string_view content) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
         std::string(content) + "\r\n";
}

// What parse() gave: the parts seen and the failure's class and message, if any.
struct Outcome {
  std::vector<std::string> parts;
  // Stays empty when parse() returns normally; otherwise it holds the class name, ": " and the
  // message.
  std::string failure;
  // Lets EXPECT_EQ compare parts and failure together, so a right error with wrong parts before it
  // still fails.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Outcome; without it a mismatch would not be printed as readable text.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "parts {";
  for (const std::string& part : outcome.parts) *out << " [" << part << "]";
  *out << " } failure [" << outcome.failure << "]";
}

Outcome parse(std::string_view content_type, IO* body, Reading reading) {
  Outcome outcome;
  try {
    HTTP::FormData::parse(content_type, body, [&](HTTP::FormData::Part& part) {
      // describe() runs before push_back(), so when reading the content throws, the part is not
      // recorded. With Reading::Skip the content is left alone and the part is recorded even if
      // its content later proves broken.
      outcome.parts.push_back(describe(part, reading));
    });
  } catch (const Exception& error) {
    // The class name is kept because two error classes can come out of the reader, and the message
    // alone would not check which one was thrown.
    outcome.failure = std::string(error.class_name()) + ": " + error.what();
  }
  return outcome;
}

TEST(FormDataParse, Bodies) {
  const std::string multipart = "HTTP::Multipart::Error: Failed to parse multipart message: ";
  const std::string form_data = "HTTP::FormData::Error: ";
  // Headers of a minimal part, without the delimiter line before them or the line end after the
  // content; rows add both themselves so that they can vary the padding.
  const std::string one = "Content-Disposition: form-data; name=a\r\n\r\n";
  struct Row {
    std::string label;
    std::string body;
    std::vector<std::string> parts;
    std::string failure;
  };
  // The failure depends on where the body stops matching. "--XyZW" matches the delimiter "--XyZ"
  // and leaves "W" as padding, hence the padding error and not a missing delimiter; a bare line
  // feed after the delimiter fails the same way. In the row for large headers the value alone
  // takes MAX_HEADERS_SIZE bytes, so the field name pushes the total over the limit.
  const Row rows[] = {
      {"two fields",
       field("a", "1") + field("b", "two words") + "--XyZ--\r\n",
       {"a|-|1", "b|-|two words"},
       ""},
      {"preamble, padding and epilogue",
       "ignored\r\n--XyZ \t\r\n" + one + "x\r\n--XyZ\t\r\n" + one + "y\r\n--XyZ--junk never read",
       {"a|-|x", "a|-|y"},
       ""},
      {"file part with an empty filename",
       "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n"
       "Content-Type: application/octet-stream\r\n\r\n\r\n--XyZ--",
       {"f||"},
       ""},
      {"content that looks like a delimiter",
       field("a", "\r\n--XyX \r\n-XyZ --XyZ\r\n-\r\r\n--Xy") + field("b", "") + "--XyZ--",
       {"a|-|\r\n--XyX \r\n-XyZ --XyZ\r\n-\r\r\n--Xy", "b|-|"},
       ""},
      {"header names in any case",
       "--XyZ\r\ncontent-DISPOSITION:form-data;name=q\r\nX-Other:  v  \r\n\r\nz\r\n--XyZ--",
       {"q|-|z"},
       ""},
      {"no parts", "--XyZ--\r\n", {}, multipart + "no parts"},
      {"empty body", "", {}, multipart + "EOF reading delimiter"},
      {"preamble only", "just text\r\n--Xy", {}, multipart + "EOF reading delimiter"},
      {"delimiter at the end", "--XyZ", {}, multipart + "EOF reading delimiter padding"},
      {"delimiter and a carriage return",
       "--XyZ\r",
       {},
       multipart + "EOF reading delimiter padding"},
      {"padding runs out", "--XyZ  ", {}, multipart + "EOF reading delimiter padding"},
      {"padding with text",
       "--XyZ  x\r\n" + one,
       {},
       multipart + "padding contained non-whitespace character"},
      {"longer boundary",
       "--XyZW\r\n" + one,
       {},
       multipart + "padding contained non-whitespace character"},
      {"line feed alone",
       "--XyZ\n" + one,
       {},
       multipart + "padding contained non-whitespace character"},
      {"content never closed",
       "--XyZ\r\n" + one + "content",
       {},
       multipart + "EOF reading delimiter"},
      {"closing delimiter cut",
       field("a", "1") + "--XyZ",
       {"a|-|1"},
       multipart + "EOF reading delimiter padding"},
      {"body ends in headers",
       "--XyZ\r\nContent-Disposition: form-data; name=a",
       {},
       multipart + "EOF reading delimiter"},
      {"header without colon",
       "--XyZ\r\nno colon here\r\n\r\nx\r\n--XyZ--",
       {},
       multipart + "invalid part header"},
      {"headers too large",
       "--XyZ\r\nX-Big: " + std::string(HTTP::Multipart::MAX_HEADERS_SIZE, 'h') + "\r\n" + one +
           "x\r\n--XyZ--",
       {},
       multipart + "part headers too large"},
      {"no Content-Disposition",
       "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--",
       {},
       form_data + "Failed to parse form-data: Content-Disposition not found"},
      {"not form-data",
       "--XyZ\r\nContent-Disposition: attachment; name=a\r\n\r\nx\r\n--XyZ--",
       {},
       form_data + "Invalid Content-Disposition: not form-data"},
      {"no name",
       "--XyZ\r\nContent-Disposition: form-data; filename=a\r\n\r\nx\r\n--XyZ--",
       {},
       form_data + "Invalid Content-Disposition: no name field"},
      {"parts before a failure stay handled",
       field("a", "1") + "--XyZ\r\nContent-Disposition: inline\r\n\r\nx\r\n--XyZ--",
       {"a|-|1"},
       form_data + "Invalid Content-Disposition: not form-data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Outcome expected{row.parts, row.failure};
    MemoryIO whole(row.body);
    EXPECT_EQ(parse(FORM, &whole, Reading::All), expected);
    // One byte per read splits each delimiter, line end and header across reads, so a match that
    // relied on seeing them whole in the buffer would show here.
    PieceIO trickle(row.body, 1);
    EXPECT_EQ(parse(FORM, &trickle, Reading::OneByte), expected) << "one byte per read";
    // A handler that reads nothing: the parser skips the content itself. A part
    // whose content fails is then handled before the failure shows.
    PieceIO pieces(row.body, 7);
    Outcome skipped = parse(FORM, &pieces, Reading::Skip);
    EXPECT_EQ(skipped.failure, row.failure) << "content left unread";
    // An assertion, not an expectation, because the loop below indexes skipped.parts up to
    // row.parts.size().
    ASSERT_GE(skipped.parts.size(), row.parts.size());
    // The one extra part comes from rows such as "content never closed": the handler returns
    // without reading, the part is recorded, and the error appears while the parser skips the
    // content.
    EXPECT_LE(skipped.parts.size(), row.parts.size() + (row.failure.empty() ? 0 : 1));
    for (std::size_t i = 0; i < row.parts.size(); ++i) {
      // Cuts the expected text after its last "|", as a skipped part has no content: "a|-|1"
      // becomes "a|-|". This needs row contents without a "|" of their own.
      EXPECT_EQ(skipped.parts[i], row.parts[i].substr(0, row.parts[i].rfind('|') + 1));
    }
  }
}

TEST(FormDataParse, RequestWithoutBodyOrBoundary) {
  const std::string body = field("a", "1") + "--XyZ--";
  // Catches just FormData::Error, so a Multipart::Error from a malformed body would escape and
  // fail the test instead of passing as "no failure".
  auto failure = [&](std::optional<std::string_view> content_type, bool with_body) {
    MemoryIO io(body);
    try {
      HTTP::FormData::parse(content_type, with_body ? &io : nullptr, [](HTTP::FormData::Part&) {});
    } catch (const HTTP::FormData::Error& error) {
      return std::string(error.what());
    }
    return std::string("no failure");
  };
  const std::string empty = "Cannot extract form-data from HTTP request: body is empty";
  const std::string no_boundary =
      "Cannot extract form-data from HTTP request: could not find boundary in Content-Type";
  EXPECT_EQ(failure(FORM, false), empty);
  EXPECT_EQ(failure(std::nullopt, false), empty);  // the body is checked first
  EXPECT_EQ(failure(std::nullopt, true), no_boundary);
  EXPECT_EQ(failure("multipart/form-data", true), no_boundary);
  // An empty boundary, bare or quoted, counts as a missing one.
  EXPECT_EQ(failure("multipart/form-data; boundary=", true), no_boundary);
  EXPECT_EQ(failure("multipart/form-data; boundary=\"\"", true), no_boundary);
  EXPECT_EQ(failure("multipart/form-data; charset=utf-8; BOUNDARY=\"XyZ\"", true), "no failure");
}

TEST(MultipartParseBoundary, ParameterForms) {
  struct Row {
    std::string_view content_type;
    std::optional<std::string_view> boundary;
  };
  // The first piece is the media type and is never taken as a parameter, which is why
  // "boundary=notaparameter" gives nothing. A semicolon inside quotes does not split, and names
  // must match whole: neither "noboundary" nor "xboundary" will do.
  const Row rows[] = {
      {"multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxk",
       "----WebKitFormBoundary7MA4YWxk"},
      {"multipart/form-data;boundary=\"a b;c\"", "a b;c"},
      {"multipart/form-data; boundary=\"q\\\"x\"", "q\"x"},
      {"multipart/form-data; boundary = spaced ; x=y", "spaced"},
      {"multipart/form-data; noboundary=1", std::nullopt},
      {"multipart/form-data; xboundary=1", std::nullopt},
      {"multipart/form-data; boundary", std::nullopt},
      {"boundary=notaparameter", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content_type);
    // Compares two optionals, so an absent boundary is told apart from an empty string.
    EXPECT_EQ(HTTP::Multipart::parse_boundary(row.content_type), row.boundary);
  }
}

TEST(FormDataContentDisposition, Parameters) {
  using HTTP::FormData::parse_content_disposition;
  // One value that mixes the hard cases: type and names in other case, a semicolon and escapes
  // inside quotes, a repeated name, a piece without "=" and a last quoted string that never
  // closes. None of them may disturb the parameters around it.
  auto cd = parse_content_disposition(
      "Form-Data; NAME=\"up;load\"; filename=\"C:\\\\dir\\\\a \\\"b\\\".txt\"; name=second; "
      "size=2048; creation-date=\"Wed, 12 Feb 1997 16:29:51 -0500\"; "
      "modification-date=\"12 Feb 1997 21:29:51 GMT\"; read-date=\"Sat, 1 Jan 00 00:00 +0130\"; "
      "odd; x=\"unclosed");
  EXPECT_EQ(cd.name, "up;load");  // the first name counts
  EXPECT_EQ(cd.filename, "C:\\dir\\a \"b\".txt");
  EXPECT_EQ(cd.size, 2048u);
  ASSERT_TRUE(cd.creation_time);
  EXPECT_EQ(cd.creation_time->to_unix(), 855782991);  // 1997-02-12 21:29:51 UTC
  // 16:29:51 at -0500 is 21:29:51 GMT, so both texts name the same instant; the second also shows
  // that the weekday may be left out.
  EXPECT_EQ(cd.modification_time, cd.creation_time);
  ASSERT_TRUE(cd.read_time);
  // The year 00 is read as 2000 and the missing seconds as zero; midnight at +0130 is then 22:30
  // UTC on the day before.
  EXPECT_EQ(*cd.read_time, Time::utc(1999, 12, 31, 22, 30));

  auto plain = parse_content_disposition("form-data; name=a");
  EXPECT_EQ(plain.name, "a");
  EXPECT_EQ(plain.filename, std::nullopt);
  EXPECT_EQ(plain.size, std::nullopt);
  EXPECT_EQ(plain.creation_time, std::nullopt);
  // An empty filename is present, not absent, and an empty name is accepted as a name.
  EXPECT_EQ(parse_content_disposition("form-data; name=\"\"; filename=\"\"").filename, "");

  // A bad optional parameter leaves its field absent and does not reject the header. The long size
  // exceeds 18446744073709551615, the largest 64-bit value, and must not wrap; the dates have an
  // impossible day or hour, no zone, an unknown month or no date form.
  for (std::string_view bad :
       {"size=-1", "size=12x", "size=99999999999999999999",
        "creation-date=\"31 Feb 1997 10:00 GMT\"", "creation-date=\"12 Feb 1997 25:00 GMT\"",
        "creation-date=\"12 Feb 1997 10:00\"", "creation-date=\"12 Foo 1997 10:00 GMT\"",
        "read-date=yesterday"}) {
    SCOPED_TRACE(bad);
    auto parsed = parse_content_disposition("form-data; name=a; " + std::string(bad));
    EXPECT_EQ(parsed.size, std::nullopt);
    EXPECT_EQ(parsed.creation_time, std::nullopt);
    EXPECT_EQ(parsed.read_time, std::nullopt);
  }

  // The type has to match whole, not as a prefix; likewise "names" below does not stand in for
  // "name".
  EXPECT_THAT([] { (void)parse_content_disposition("form-datax; name=a"); },
              ThrowsMessage<HTTP::FormData::Error>("Invalid Content-Disposition: not form-data"));
  EXPECT_THAT([] { (void)parse_content_disposition(""); },
              ThrowsMessage<HTTP::FormData::Error>("Invalid Content-Disposition: not form-data"));
  EXPECT_THAT([] { (void)parse_content_disposition("form-data; filename=a; names=b"); },
              ThrowsMessage<HTTP::FormData::Error>("Invalid Content-Disposition: no name field"));
}

TEST(FormDataParse, PartGivesHeadersAndParameters) {
  MemoryIO body(
      "--XyZ\r\nContent-Disposition: form-data; name=f; filename=a.txt; size=3\r\n"
      "Content-Type: text/plain\r\n\r\nabc\r\n--XyZ--");
  // Counts handler calls, since the expectations inside the handler would pass unnoticed if it
  // never ran.
  int seen = 0;
  HTTP::FormData::parse(FORM, &body, [&](HTTP::FormData::Part& part) {
    ++seen;
    EXPECT_EQ(part.headers().size(), 2u);
    EXPECT_EQ(part.headers().get("content-type"), "text/plain");
    EXPECT_FALSE(part.headers().contains("X-Missing"));
    EXPECT_EQ(part.filename(), "a.txt");
    // This is the size parameter the header declares, not a count of the content bytes.
    EXPECT_EQ(part.size(), 3u);
    EXPECT_EQ(part.modification_time(), std::nullopt);
    EXPECT_THROW(part.body().write("x"), Exception);
  });
  EXPECT_EQ(seen, 1);
}

// Produces a body with one file part of `size` bytes without holding it, and
// tells how far it has been read.
class GeneratedBody final : public IO {
 public:
  explicit GeneratedBody(std::size_t size)
      : head_("--XyZ\r\nContent-Disposition: form-data; name=f; filename=big\r\n\r\n"),
        tail_("\r\n--XyZ--\r\n"),
        size_(head_.size() + size + tail_.size()),
        content_end_(head_.size() + size) {}
  std::size_t read(std::span<char> buffer) override {
    // at_ never passes size_, so the subtraction cannot wrap; at the end it gives 0, which readers
    // take as the end of the body.
    std::size_t n = std::min(buffer.size(), size_ - at_);
    for (std::size_t i = 0; i < n; ++i, ++at_) {
      if (at_ < head_.size()) {
        buffer[i] = head_[at_];
      } else if (at_ < content_end_) {
        // The letter depends on the content offset alone, so offset 27 gives "b" and the test can
        // recompute it. Letters never contain a carriage return, so the content cannot hold a
        // delimiter.
        buffer[i] = static_cast<char>('a' + (at_ - head_.size()) % 26);
      } else {
        buffer[i] = tail_[at_ - content_end_];
      }
    }
    return n;
  }
  void write(std::string_view) override {}
  [[nodiscard]] std::size_t position() const { return at_; }
  [[nodiscard]] std::size_t head_size() const { return head_.size(); }

 private:
  std::string head_, tail_;
  // Declaration order matters: size_ and content_end_ are initialised from the lengths of head_
  // and tail_, which must be constructed first. Both are offsets from the start of the body, not
  // of the content.
  std::size_t size_, content_end_, at_ = 0;
};

TEST(FormDataParse, FilePartIsStreamedNotHeld) {
  constexpr std::size_t SIZE = 32 * 1024 * 1024;
  GeneratedBody body(SIZE);
  std::size_t consumed = 0, most_ahead = 0;
  bool in_order = true;
  HTTP::FormData::parse(FORM, &body, [&](HTTP::FormData::Part& part) {
    char buffer[4096];
    while (std::size_t n = part.body().read(buffer)) {
      for (std::size_t i = 0; i < n; ++i) {
        // Uses consumed before this read is added to it, so that consumed + i is the byte's offset
        // in the content. One mismatch keeps in_order false for good.
        in_order &= buffer[i] == static_cast<char>('a' + (consumed + i) % 26);
      }
      consumed += n;
      // Body bytes taken after the headers, less those handed to the handler, are what the parser
      // holds at this moment. Near the end this includes tail bytes as well, which the bound below
      // has room for.
      most_ahead = std::max(most_ahead, body.position() - body.head_size() - consumed);
    }
  });
  EXPECT_EQ(consumed, SIZE);
  EXPECT_TRUE(in_order);
  EXPECT_LE(most_ahead, 64u * 1024) << "the parser read far ahead of the handler";
}

TEST(MultipartParser, PartsOneAfterTheOther) {
  MemoryIO body(field("a", "1") + field("b", "2") + "--XyZ--");
  HTTP::Multipart::Parser parser(body, "XyZ");
  std::vector<std::string> seen;
  while (parser.has_next()) {
    parser.next([&](const HTTP::Multipart::Headers& headers, IO& content) {
      // Dereferencing without a check relies on field() having written this header into each part.
      seen.push_back(std::string(*headers.get("Content-Disposition")) + "=" + content.read_all());
    });
  }
  EXPECT_THAT(seen, ElementsAre("form-data; name=\"a\"=1", "form-data; name=\"b\"=2"));
  // The loop above ended with has_next() false, which is the state in which next() must refuse.
  EXPECT_THAT([&] { parser.next([](const HTTP::Multipart::Headers&, IO&) {}); },
              ThrowsMessage<ArgumentError>("No more parts"));

  MemoryIO failing(field("a", "1") + field("b", "2") + "--XyZ--");
  HTTP::Multipart::Parser stopped(failing, "XyZ");
  ASSERT_TRUE(stopped.has_next());
  // The handler throws with its content unread and a second part still waiting, so the check after
  // this shows that the parser does not go on to that part.
  EXPECT_THROW(stopped.next([](const HTTP::Multipart::Headers&, IO&) { throw Exception("stop"); }),
               Exception);
  EXPECT_FALSE(stopped.has_next());  // a failure ends the parser
}

}  // namespace
