// Request targets and the Host and Expect field values of request heads. A
// target that is read gives an origin-form that reads back as itself and
// makes a request, and an authority that is a host with its port.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/text/utf8.h"
#include "platform/web/request.h"
#include "platform/web/request_head.h"
#include "platform/web/uri.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::web;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)is_host_value(text);
  (void)expects_continue(text);
  std::optional<RequestTarget> target = read_request_target(text);
  if (!target) return 0;
  require(target->origin_form.starts_with('/'), "an origin-form that does not start with /");
  if (target->authority) {
    require(!target->authority->empty() && is_host_and_port(*target->authority), "an authority that is no host");
  } else {
    require(target->origin_form == text, "an origin-form target read as another");
  }
  std::optional<RequestTarget> again = read_request_target(target->origin_form);
  require(again && again->origin_form == target->origin_form && !again->authority, "an origin-form that reads otherwise");
  std::optional<Request> request = Request::from_target("GET", target->origin_form);
  require(request.has_value(), "an origin-form that makes no request");
  for (const std::string& segment : request->segments) require(platform::text::is_valid_utf8(segment), "a segment that is not UTF-8");
  return 0;
}
