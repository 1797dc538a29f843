// What the server reads from a request's head before it reads the body
// (RFC 9112, sections 3.2 and 3.2.2; RFC 9110, section 10.1.1).
//
// The request target comes in one of two forms that name a resource here:
//   origin-form     "/path?query", as clients send to an origin server;
//   absolute-form   "http://host:port/path?query" ("https" alike; scheme
//                   and host compared without regard to case), as clients
//                   send to proxies and servers must accept too. It is served
//                   as its origin-form ("http://host" and "http://host?q" as
//                   "/" and "/?q"); its authority stands in for the Host
//                   field.
// The path and query are taken as they stand, as in any origin-form. Every
// other form (the asterisk of a server-wide OPTIONS, the authority of a
// CONNECT, a scheme other than http, an authority with user information or
// without a host) names nothing this server holds and is refused.
//
// Host: an HTTP/1.1 request carries exactly one Host field line, HTTP/1.0
// one at most, and its value is a host with an optional port ("example.org",
// "127.0.0.1:8000", "[::1]:80") or empty. Two lines, even alike, or a list
// of values make the request unacceptable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::web {

struct RequestTarget {
  std::string origin_form;  // "/path?query", as received but for the absolute-form's scheme and authority
  std::optional<std::string> authority;  // of an absolute-form target
};

// The target read as above; nullopt for a form this server refuses.
std::optional<RequestTarget> read_request_target(std::string_view target);

// Whether a Host field value is one host with an optional port, or empty.
bool is_host_value(std::string_view value);

// Whether an Expect field value holds the expectation "100-continue" (ASCII
// case ignored); other expectations are none the server knows and are
// ignored.
bool expects_continue(std::string_view value);

}  // namespace platform::web
