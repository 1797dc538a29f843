// A forward iterator over a container that hands out its elements by value
// through operator[] (packed storage that decodes each element on access).
#pragma once

#include <cstddef>

namespace platform {

template <typename Container, typename Value>
class IndexIterator {
 public:
  using value_type = Value;
  using difference_type = std::ptrdiff_t;

  IndexIterator() = default;
  IndexIterator(const Container* container, std::size_t index) : container_(container), index_(index) {}

  Value operator*() const { return (*container_)[index_]; }
  IndexIterator& operator++() {
    ++index_;
    return *this;
  }
  IndexIterator operator++(int) {
    IndexIterator before = *this;
    ++index_;
    return before;
  }
  friend bool operator==(const IndexIterator&, const IndexIterator&) = default;

 private:
  const Container* container_ = nullptr;
  std::size_t index_ = 0;
};

}  // namespace platform
