// The header fields of a request or an answer, in the order they were added.
//
// Names compare without regard to ASCII letter case, as HTTP wants; a name may
// occur more than once. Values are kept exactly as given.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::web {

class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };

  // Appends one more field, keeping any earlier ones of the same name.
  void add(std::string name, std::string value);
  // Removes every field of this name and appends this one value.
  void set(std::string name, std::string value);
  // Appends the field only when no field of this name is there yet.
  void set_if_absent(std::string name, std::string value);
  void remove(std::string_view name);

  bool contains(std::string_view name) const { return get(name) != nullptr; }
  // The first value of the name, or nullptr.
  const std::string* get(std::string_view name) const;
  std::vector<std::string> get_all(std::string_view name) const;

  const std::vector<Field>& fields() const { return fields_; }
  std::size_t size() const { return fields_.size(); }

 private:
  std::vector<Field> fields_;
};

}  // namespace platform::web
