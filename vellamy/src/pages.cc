/*
 * Each page is built in two steps: a view function fills one string with the page's own content,
 * then the layout places that string in a second one, which is returned. The route blocks pass on
 * only the request's path, so the same text can be built without a server.
 */
#include "vellamy/src/pages.h"

#include "vellamy/src/views/about.h"
#include "vellamy/src/views/contact.h"
#include "vellamy/src/views/home.h"
#include "vellamy/src/views/layout.h"

namespace Vellamy {

namespace {

using View = void (*)(std::string& out, std::string_view title);

// `title` goes to the view and `page_title` to the layout: the home page gets "Your app's home
// page" inside and "Home" around it.
std::string page(std::string_view path, std::string_view title, std::string_view page_title,
                 View view) {
  std::string view_text;
  view(view_text, title);
  std::string page_text;
  Views::layout(page_text, page_title, path, view_text);
  return page_text;
}

}  // namespace

std::string home_page_text(std::string_view path) {
  return page(path, "Your app's home page", "Home", Views::home);
}

std::string about_page_text(std::string_view path) {
  return page(path, "Your app's description page", "About", Views::about);
}

std::string contact_page_text(std::string_view path) {
  return page(path, "Your app's contact page", "Contact", Views::contact);
}

std::string home_page(HTTP::ServerContext& context) {
  return home_page_text(context.request().path());
}

std::string about_page(HTTP::ServerContext& context) {
  return about_page_text(context.request().path());
}

std::string contact_page(HTTP::ServerContext& context) {
  return contact_page_text(context.request().path());
}

}  // namespace Vellamy
