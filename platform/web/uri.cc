/*
 * Checks URI references by cutting pieces from the end and from the front: fragment, then query,
 * then an optional scheme, then an optional authority. The remainder is checked as a path. Each
 * piece goes through all_allowed with the extra characters its part of the grammar permits. An
 * authority goes through is_authority, which removes any user information and then checks either a
 * bracketed literal or a host with a port.
 */
#include "platform/web/uri.h"

namespace platform::web {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// True when every character of `text` is unreserved, a sub-delimiter, one of
// `extra`, or part of a valid percent-escape.
bool all_allowed(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A percent needs two characters after it. In "a%2" (size 3), i is 1 and i + 2 = 3 ≥ 3, so
      // the check fails.
      if (i + 2 >= text.size()) return false;
      if (!is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!is_unreserved(c) && !is_sub_delim(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_scheme(std::string_view text) {
  if (text.empty() || !is_alpha(text.front())) return false;
  for (char c : text) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool is_authority(std::string_view authority) {
  // User information before the last "@" may hold ":" besides the usual characters.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    if (!all_allowed(authority.substr(0, at), ":")) return false;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // The bracket content may hold hex digits, ":", ".", unreserved and sub-delimiter characters.
  // Its form as an address is not checked.
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view literal = authority.substr(1, close - 1);
    if (literal.empty()) return false;
    for (char c : literal) {
      if (!is_hex(c) && c != ':' && c != '.' && !is_unreserved(c) && !is_sub_delim(c)) return false;
    }
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
    host = {};
  } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (char c : port) {
    if (!is_digit(c)) return false;
  }
  return all_allowed(host, "");
}

}  // namespace

// Any "@" is rejected first, so user information is never accepted here.
bool is_host_and_port(std::string_view text) { return text.find('@') == std::string_view::npos && is_authority(text); }

bool is_uri_reference(std::string_view text) {
  std::string_view rest = text;
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!all_allowed(rest.substr(hash + 1), ":@/?")) return false;
    rest = rest.substr(0, hash);
  }
  if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
    if (!all_allowed(rest.substr(question + 1), ":@/?")) return false;
    rest = rest.substr(0, question);
  }
  // A ":" before the first "/" ends a scheme; in a relative reference the
  // first segment may not hold one.
  std::size_t colon = rest.find(':');
  std::size_t slash = rest.find('/');
  // In "a/b:c" the colon comes after the slash, so no scheme is taken and the colon stays in the
  // path.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    if (!is_scheme(rest.substr(0, colon))) return false;
    rest.remove_prefix(colon + 1);
  }
  // The authority runs up to the next slash: "//h:80/p" checks "h:80" and leaves "/p".
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    if (!is_authority(authority)) return false;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  // What remains is the path, where ":", "@" and "/" are allowed as well.
  return all_allowed(rest, ":@/");
}

}  // namespace platform::web
