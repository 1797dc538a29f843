// Typed shared state: values registered once before launch, each under its
// own type, and looked up by that type by every request for the whole run.
//
// Registration is not synchronised and must end before the server launches;
// afterwards the map is only read, so look-ups need no lock. The values
// themselves guard their own mutable parts.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace platform::web {

class State {
 public:
  // Registers a value of type T; false (and nothing changes) when a value of
  // that type is already registered.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <typename T, typename... Args>
  bool emplace(Args&&... args) {
    if (contains<T>()) return false;
    return manage<T>(std::make_shared<T>(std::forward<Args>(args)...));
  }

  template <typename T>
  bool contains() const {
    return values_.count(std::type_index(typeid(T))) != 0;
  }
  template <typename T>
  T* try_get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  // The registered value; a look-up of a type never registered is a fault of
  // the program and throws, which fails the request that made it.
  template <typename T>
  T& get() const {
    if (T* value = try_get<T>()) return *value;
    throw std::logic_error(std::string("no shared state of type ") + typeid(T).name() + " was registered");
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace platform::web
