/*
 * Builds the values a route handler returns. The Response factories start from a default Response
 * and set a status, a Content-Type and one kind of body. answer_too_large() is the reply when the
 * answer budget is spent. The Forward factories write warning lines saying why a route stepped
 * aside. redirect_see_other() checks its target before it builds a 303.
 */
#include "platform/web/response.h"

#include "platform/web/uri.h"

namespace platform::web {

Response Response::json(std::string json_text) { return content(kJsonContentType, std::move(json_text)); }

Response Response::content(std::string_view content_type, std::string body) {
  Response response;
  response.headers.set("Content-Type", std::string(content_type));
  response.body = std::move(body);
  return response;
}

Response Response::plain_text(std::string body) { return content(kPlainTextContentType, std::move(body)); }

Response Response::raw(int status, std::string body) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

Response Response::streamed(std::string_view content_type, std::shared_ptr<BodySource> source) {
  // Going through content() with an empty string gives status 200 and the Content-Type; the body
  // is then carried by the source, not by `body`.
  Response response = content(content_type, std::string());
  response.body_source = std::move(source);
  return response;
}

Response Response::shared(std::string_view content_type, SharedBody body) {
  Response response = content(content_type, std::string());
  response.shared_body = std::move(body);
  return response;
}

Response answer_too_large() {
  return Response::plain_text(
             "The answer is too large for the memory the server has free for answers now; "
             "ask for fewer records at a time, or try again later.\n")
      .with_status(status::kServiceUnavailable);
}

// Example: the errors {"bad page", "bad size"} give three warnings: the fixed first line, then "
// => bad page" and "    => bad size". With no errors only the first line remains.
Forward Forward::query_mismatch(const std::vector<std::string>& form_errors) {
  Forward forward;
  forward.warnings.push_back("query string failed to match declared route");
  for (const std::string& error : form_errors) forward.warnings.push_back(std::string("    => ").append(error));
  return forward;
}

Forward Forward::param_guard(std::string_view name, std::string_view type_name, std::string_view error_debug) {
  Forward forward;
  std::string line = "`";
  line.append(name).append(": ").append(type_name);
  line.append("` param guard parsed forwarding with error ").append(error_debug);
  forward.warnings.push_back(std::move(line));
  return forward;
}

HandlerResult redirect_see_other(std::string location) {
  // A location that does not parse becomes a HandlerFailure, which HandlerResult takes implicitly,
  // so no 303 is built. The good path sets no body at all.
  if (!is_uri_reference(location)) {
    return HandlerFailure{status::kInternalServerError, "Invalid URI used for redirect."};
  }
  Response response;
  response.status = status::kSeeOther;
  response.headers.set("Location", std::move(location));
  return response;
}

}  // namespace platform::web
