/*
 * Parses TOML text with toml++ and copies the resulting document, node by node, into the
 * library-free Table and Value tree. Parse failures are caught and turned into syntax errors that
 * carry the source name and the line and column where the fault begins.
 */
#include "platform/config/toml_document.h"

#include <sstream>
#include <toml++/toml.h>

namespace platform::config {

namespace {

template <typename T>
std::string streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

Value convert(const toml::node& node);

Table convert_table(const toml::table& table) {
  Table out;
  // Keys are set in the order toml++ iterates the table.
  for (const auto& [key, node] : table) out.set(std::string(key.str()), convert(node));
  return out;
}

Value convert(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return convert_table(*node.as_table());
    case toml::node_type::array: {
      Array out;
      for (const auto& element : *node.as_array()) out.push_back(convert(element));
      return out;
    }
    case toml::node_type::string: return std::string(node.as_string()->get());
    case toml::node_type::integer: return std::int64_t{node.as_integer()->get()};
    case toml::node_type::floating_point: return node.as_floating_point()->get();
    case toml::node_type::boolean: return node.as_boolean()->get();
    // Dates and times are kept only as the text toml++ streams for them.
    case toml::node_type::date: return DatetimeText{streamed(node.as_date()->get())};
    case toml::node_type::time: return DatetimeText{streamed(node.as_time()->get())};
    case toml::node_type::date_time: return DatetimeText{streamed(node.as_date_time()->get())};
    case toml::node_type::none: break;
  }
  // A node with no type becomes an empty table.
  return Table{};
}

}  // namespace

Expected<Table, ConfigError> parse_toml(std::string_view text, const std::string& source) {
  try {
    toml::table document = toml::parse(text, source);
    return convert_table(document);
  } catch (const toml::parse_error& error) {
    // Only the start of the faulty span is reported.
    const auto& begin = error.source().begin;
    return Unexpected(ConfigError::syntax(std::string(error.description()), begin.line, begin.column)
                          .in_file(source));
  }
}

}  // namespace platform::config
