// Text forms used in decoding error messages.
#pragma once

#include <string>
#include <string_view>

namespace platform::msgpack {

// A text in double quotes with '"', '\\', \t \r \n and NUL backslash-escaped
// and other control characters written as \u{hex}: "say \"hi\"\n".
std::string quote_text(std::string_view text);

// A double in the shortest decimal form that reads back to the same value,
// never with an exponent: 1.5, 1 (for 1.0), 0.0001, 100000000000000000000,
// -0, NaN, inf, -inf.
std::string format_float(double value);

}  // namespace platform::msgpack
