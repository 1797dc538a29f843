#include "platform/web/headers.h"

#include <algorithm>

namespace platform::web {

namespace {
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

void Headers::add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string name, std::string value) {
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::set_if_absent(std::string name, std::string value) {
  if (!contains(name)) add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return equals_ignoring_ascii_case(f.name, name); });
}

const std::string* Headers::get(std::string_view name) const {
  for (const Field& f : fields_) {
    if (equals_ignoring_ascii_case(f.name, name)) return &f.value;
  }
  return nullptr;
}

std::vector<std::string> Headers::get_all(std::string_view name) const {
  std::vector<std::string> values;
  for (const Field& f : fields_) {
    if (equals_ignoring_ascii_case(f.name, name)) values.push_back(f.value);
  }
  return values;
}

}  // namespace platform::web
