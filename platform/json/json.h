// The JSON document type and the operations the system needs on it.
//
// Documents are nlohmann's ordered_json: objects keep their members in the
// order they were inserted or stored. It sits behind the one alias `Json` so
// the representation can be swapped if it proves a bottleneck.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::json {

using Json = nlohmann::ordered_json;

// Frees what `value` holds from its leaves up, allocating nothing, and
// leaves it null. Destroying a non-empty array or object the usual way
// first gathers its children into a list: an allocation that, failing
// inside a destructor, ends the process. Code that lets go of documents
// where memory may be short (a rebuild unwinding, say) dismantles them.
void dismantle(Json& value) noexcept;

// Type-strict equality: integers (signed or unsigned) equal integers of the
// same value, floats equal floats; the integer 2 is not the number 2.0.
// Objects are equal when they hold the same keys with equal values, in any
// member order; arrays compare element by element.
bool strict_equal(const Json& a, const Json& b);

// True only for an object with no members (not for [], null, "", 0).
bool is_empty_object(const Json& value);

// A null that lives as long as the program, for answers given by reference.
const Json& null_value();

// The member `key` of `document`, or `missing` when the document is not an
// object or has no such member.
const Json& member_or(const Json& document, const char* key, const Json& missing = null_value());

// Compact JSON text appended to `out`: no whitespace; strings escape '"',
// '\\', \b \t \n \f \r and other control characters as \u00xx (lower-case
// hex), nothing else (not '/', not DEL, not non-ASCII); integers in decimal;
// other numbers in the shortest form that reads back to the same double
// (always with a '.' or an exponent, exponent written like 1e20 / 1e-7);
// non-finite numbers as null.
void write_json(std::string& out, const Json& value);
void write_json_string(std::string& out, std::string_view text);
std::string to_json_text(const Json& value);

// The length of the text write_json() / write_json_string() write, counted
// without writing it: what an answer's buffer must hold for the value.
std::size_t json_text_size(const Json& value);
std::size_t json_string_size(std::string_view text);

}  // namespace platform::json
