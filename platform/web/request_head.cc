#include "platform/web/request_head.h"

#include "platform/text/ascii.h"
#include "platform/web/uri.h"

namespace platform::web {

namespace {

constexpr std::string_view kContinue = "100-continue";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_served_scheme(std::string_view scheme) {
  return text::equals_ignoring_ascii_case(scheme, "http") || text::equals_ignoring_ascii_case(scheme, "https");
}

}  // namespace

std::optional<RequestTarget> read_request_target(std::string_view target) {
  if (target.starts_with('/')) return RequestTarget{std::string(target), std::nullopt};
  const std::size_t colon = target.find(':');
  if (colon == std::string_view::npos || !is_served_scheme(target.substr(0, colon))) return std::nullopt;
  std::string_view rest = target.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const std::size_t authority_end = std::min(rest.find_first_of("/?"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  // An http URI always names a host; user information in one is refused.
  if (authority.empty() || authority.front() == ':' || !is_host_and_port(authority)) return std::nullopt;
  const std::string_view path_and_query = rest.substr(authority_end);
  RequestTarget read;
  if (!path_and_query.starts_with('/')) read.origin_form = "/";
  read.origin_form.append(path_and_query);
  read.authority = std::string(authority);
  return read;
}

// A comma is allowed in a host name by the URI grammar, but in a Host field
// it is the mark of several values joined into one line.
bool is_host_value(std::string_view value) {
  return value.find(',') == std::string_view::npos && is_host_and_port(value);
}

bool expects_continue(std::string_view value) {
  while (!value.empty()) {
    const std::size_t comma = std::min(value.find(','), value.size());
    if (text::equals_ignoring_ascii_case(trimmed(value.substr(0, comma)), kContinue)) return true;
    value.remove_prefix(std::min(comma + 1, value.size()));
  }
  return false;
}

}  // namespace platform::web
