/*
 * Builds the built-in 404 and 500 pages and stores page procedures in the shared configuration.
 * The 404 text has no variable part, so it is made once and shared, while the 500 page is put
 * together around each failure's report. A program's own 404 page wins in either order: registered
 * before register_404_page() it is kept, registered later it replaces the built-in one.
 */
#include "corvane/helpers/error_pages.h"

#include "corvane/release.h"
#include "platform/text/html.h"

namespace Corvane {

const Config::ErrorHandler& error(std::int32_t code, Config::ErrorHandler page) {
  return config().add_error_handler(code, std::move(page));
}

void register_404_page() {
  if (Config::ERROR_HANDLERS().contains(404)) return;
  // The lambda's deduced return type drops the reference, so each call hands over a copy of the
  // shared text.
  error(404, [](HTTP::ServerContext&, const std::exception&) { return render_404(); });
}

namespace {

std::string make_404_page() {
  std::string page =
      "    <!DOCTYPE html>\n"
      "    <html>\n"
      "    <head>\n"
      "      <style type=\"text/css\">\n"
      "      body { text-align:center;font-family:helvetica,arial;font-size:22px;\n"
      "        color:#888;margin:20px}\n";
  if constexpr (Release::kNotFoundPageStylesImage) {
    page += "      img { max-width: 579px; width: 100%; }\n";
  }
  page +=
      "      #c {margin:0 auto;width:500px;text-align:left}\n"
      "      </style>\n"
      "    </head>\n"
      "    <body>\n"
      "      <h2>Corvane doesn't know this way.</h2>\n"
      "      <img src=\"/__corvane__/404.png\">\n"
      "    </body>\n"
      "    </html>";
  return page;
}

constexpr std::string_view PAGE_500_HEAD =
    "    <!DOCTYPE html>\n"
    "    <html>\n"
    "    <head>\n"
    "      <style type=\"text/css\">\n"
    "      body { text-align:center;font-family:helvetica,arial;font-size:22px;\n"
    "        color:#888;margin:20px}\n"
    "      #c {margin:0 auto;width:500px;text-align:left}\n"
    "      pre {text-align:left;font-size:14px;color:#fff;background-color:#222;\n"
    "        font-family:Operator,\"Source Code Pro\",Menlo,Monaco,Inconsolata,monospace;\n"
    "        line-height:1.5;padding:10px;border-radius:2px;overflow:scroll}\n"
    "      </style>\n"
    "    </head>\n"
    "    <body>\n"
    "      <h2>Corvane has encountered an error. (500)</h2>\n"
    "      ";

}  // namespace

const std::string& render_404() {
  // Built on the first call; the language guarantees a single initialization even when several
  // threads arrive at once.
  static const std::string page = make_404_page();
  return page;
}

HTTP::ServerContext& render_500(HTTP::ServerContext& context, std::string_view report,
                                bool verbose) {
  std::string page(PAGE_500_HEAD);
  if (verbose) {
    page += "<pre>";
    // The report can hold markup characters from an exception's message, which must show as text:
    // "<broken>" becomes "&lt;broken&gt;".
    append_html_escape(page, report);
    page += "</pre>";
  } else {
    page += "<p>Something wrong with the server :(</p>";
  }
  page += "\n    </body>\n    </html>";
  // The status comes before the write, because a page that overflows the buffer sends the headers.
  context.response().set_status(500);
  context.response().write(page);
  return context;
}

}  // namespace Corvane
