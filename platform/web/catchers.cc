/*
 * Builds the default HTML error page for a status: its reason phrase goes into both the title and
 * the heading, and a fixed sentence is added for the few codes that have one.
 */
#include "platform/web/catchers.h"

#include <string>

namespace platform::web {

namespace {

std::string_view description(int status) {
  switch (status) {
    case 400: return "The request could not be understood by the server due to malformed syntax.";
    case 404: return "The requested resource could not be found.";
    case 413: return "The request is larger than the server is willing or able to process.";
    case 431: return "The request's header fields are too large.";
    case 500: return "The server encountered an internal error while processing this request.";
    // Codes without a sentence get an empty view, which default_catcher takes as no paragraph at
    // all.
    default: return "";
  }
}

}  // namespace

Response default_catcher(int status) {
  // For 404 the title reads "404 Not Found" and the heading "404: Not Found".
  const std::string title = std::to_string(status) + " " + std::string(reason_phrase(status));
  const std::string heading = std::to_string(status) + ": " + std::string(reason_phrase(status));
  std::string body;
  body += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n  <title>";
  body += title;
  body += "</title>\n</head>\n<body>\n  <main>\n    <h1>";
  body += heading;
  body += "</h1>\n";
  if (std::string_view text = description(status); !text.empty()) {
    body += "    <p>";
    body += text;
    body += "</p>\n";
  }
  body += "  </main>\n  <hr>\n  <footer><small>Tovrel</small></footer>\n</body>\n</html>\n";
  // The finished page is returned as HTML with the status it was asked for.
  return Response::content(kHtmlContentType, std::move(body)).with_status(status);
}

}  // namespace platform::web
