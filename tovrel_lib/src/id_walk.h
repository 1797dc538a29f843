// The entity ids a paged walk has still to visit, taken from the back.
//
// A walk over a whole entity type starts from the store's listing of that
// type's ids, shared by every walk of the type rather than copied into each
// (a type may have many thousands of entities, and most walks stop after a
// page or two). A walk over ids that a query names holds them itself. Ids
// that a stopped read puts back are held by the walk too, and are visited
// before what is left of the listing.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tovrel {

class IdWalk {
 public:
  // Ids held by nothing but the store that lists them (which outlives every
  // walk), in the order the walk visits them from the back.
  using Listing = std::vector<const std::string*>;

  IdWalk() = default;
  // Ids of the walk's own, visited from the last to the first.
  explicit IdWalk(std::vector<std::string> own) : own_(std::move(own)) {}
  IdWalk(std::initializer_list<std::string> own) : own_(own) {}  // NOLINT(google-explicit-constructor)
  // Every id of `listing`, visited from the last to the first.
  explicit IdWalk(std::shared_ptr<const Listing> listing)
      : listing_(std::move(listing)), listed_left_(listing_ ? listing_->size() : 0) {}

  bool empty() const { return own_.empty() && listed_left_ == 0; }
  std::size_t size() const { return own_.size() + listed_left_; }
  // The next id to visit; the walk must not be empty.
  const std::string& back() const { return own_.empty() ? *(*listing_)[listed_left_ - 1] : own_.back(); }
  void pop_back() {
    if (own_.empty()) {
      --listed_left_;
    } else {
      own_.pop_back();
    }
  }
  // `id` becomes the next id to visit.
  void push_back(std::string id) { own_.push_back(std::move(id)); }

  // The ids still to visit, in the order back() would give them last to
  // first (as a vector of them would hold them).
  std::vector<std::string> remaining() const {
    std::vector<std::string> ids;
    ids.reserve(size());
    for (std::size_t i = 0; i < listed_left_; ++i) ids.push_back(*(*listing_)[i]);
    ids.insert(ids.end(), own_.begin(), own_.end());
    return ids;
  }

 private:
  std::shared_ptr<const Listing> listing_;
  // The first listed_left_ ids of the listing are still to visit.
  std::size_t listed_left_ = 0;
  std::vector<std::string> own_;
};

}  // namespace tovrel
