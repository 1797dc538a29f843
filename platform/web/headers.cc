/*
 * Keeps the header fields in one vector in insertion order; every lookup and removal scans all of
 * it, comparing names without regard to ASCII case.
 */
#include "platform/web/headers.h"

#include <algorithm>

#include "platform/text/ascii.h"

namespace platform::web {

void Headers::add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string name, std::string value) {
  // Removing first leaves exactly one field of this name, placed last rather than where the old
  // one stood.
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::set_if_absent(std::string name, std::string value) {
  if (!contains(name)) add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return text::equals_ignoring_ascii_case(f.name, name); });
}

const std::string* Headers::get(std::string_view name) const {
  for (const Field& f : fields_) {
    if (text::equals_ignoring_ascii_case(f.name, name)) return &f.value;
  }
  return nullptr;
}

std::vector<std::string> Headers::get_all(std::string_view name) const {
  std::vector<std::string> values;
  for (const Field& f : fields_) {
    if (text::equals_ignoring_ascii_case(f.name, name)) values.push_back(f.value);
  }
  return values;
}

}  // namespace platform::web
