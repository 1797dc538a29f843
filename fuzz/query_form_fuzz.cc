// Query strings of requests: split and decoded into pairs, then read into a
// form with fields of every parser kind the routes use. Decoded text must
// always be valid UTF-8, and an integer that parses must print back as its
// digits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"
#include "platform/time/datetime.h"
#include "platform/uuid/uuid.h"
#include "platform/web/form.h"
#include "platform/web/percent.h"
#include "platform/web/query.h"

namespace {

void require_utf8(const std::string& text, const char* what) {
  if (!platform::text::is_valid_utf8(text)) {
    std::fprintf(stderr, "%s gave text that is not UTF-8\n", what);
    std::abort();
  }
}

// The canonical digits of an unsigned decimal text: no "+", no leading zeros.
std::string canonical_digits(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  return std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::web;
  std::string_view query(reinterpret_cast<const char*>(data), size);

  for (const QueryPair& pair : parse_query(query)) {
    require_utf8(pair.key, "query key");
    require_utf8(pair.value, "query value");
    (void)form_field_name(pair.key);
  }
  require_utf8(percent_decode_lossy(query), "percent decoding");
  require_utf8(form_decode_lossy(query), "form decoding");
  require_utf8(platform::text::utf8_lossy(query), "lossy UTF-8");

  QueryForm form(query);
  (void)form.required("type", parse_text);
  auto count = form.optional("count", parse_integer<std::uint64_t>);
  if (count && std::to_string(*count) != canonical_digits(*form.first_value("count"))) {
    std::fprintf(stderr, "count %s read as %llu\n", form.first_value("count")->c_str(),
                 static_cast<unsigned long long>(*count));
    std::abort();
  }
  (void)form.optional("season", parse_integer<std::int8_t>);
  (void)form.optional("start", parse_integer<std::int64_t>);
  (void)form.optional("flag", parse_bool);
  (void)form.optional("id", platform::parse_uuid);
  (void)form.optional("before", platform::time::parse_rfc3339);
  (void)form.has_key_outside({"type", "count", "season", "flag", "id", "before"});
  for (const std::string& line : form.errors()) (void)line.size();
  return 0;
}
