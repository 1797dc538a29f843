/*
 * Maps method tokens to the Method enum and back through one table, and builds a Request from an
 * origin-form target. The query is split off raw, and the path is cut at "/" before each segment
 * is decoded, so an escaped "%2F" stays inside its segment.
 */
#include "platform/web/request.h"

#include "platform/web/percent.h"

namespace platform::web {

namespace {
constexpr std::pair<Method, std::string_view> kMethodNames[] = {
    {Method::Get, "GET"},         {Method::Head, "HEAD"},   {Method::Post, "POST"},
    {Method::Put, "PUT"},         {Method::Delete, "DELETE"}, {Method::Options, "OPTIONS"},
    {Method::Patch, "PATCH"},     {Method::Trace, "TRACE"}, {Method::Connect, "CONNECT"},
};
}  // namespace

std::string_view method_name(Method method) {
  for (const auto& [m, name] : kMethodNames) {
    if (m == method) return name;
  }
  return "OTHER";
}

Method method_from_name(std::string_view name) {
  for (const auto& [m, text] : kMethodNames) {
    if (text == name) return m;
  }
  return Method::Other;
}

std::optional<Request> Request::from_target(std::string_view method, std::string_view target) {
  // An empty target, or one not starting with "/" (such as an absolute or asterisk form), gives
  // nullopt.
  if (target.empty() || target.front() != '/') return std::nullopt;
  Request request;
  request.method = method_from_name(method);
  request.target = std::string(target);
  std::string_view path = target;
  if (std::size_t question = target.find('?'); question != std::string_view::npos) {
    path = target.substr(0, question);
    request.query = std::string(target.substr(question + 1));
  }
  std::size_t start = 0;
  // In "/a//b/" the pieces start at 0, 1, 3, 4 and 6; only "a" and "b" are non-empty, and the loop
  // ends when start reaches 7.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) request.segments.push_back(percent_decode_lossy(path.substr(start, end - start)));
    start = end + 1;
  }
  return request;
}

// Returns the first pair with that name; the pointer points into params and lasts only while
// params is unchanged.
const std::string* Request::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

}  // namespace platform::web
