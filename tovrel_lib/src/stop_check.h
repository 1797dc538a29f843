// StopCheck: how the caller of a long store operation tells it to stop early.
//
// A listing of many versions, a page with a huge count or a feed selection
// that reads every event can run for seconds and gather hundreds of
// megabytes. Its caller may no longer want the result (the client that asked
// has gone, the program is stopping) or may not be able to hold it (the
// result has outgrown the memory it may take). The store cannot know either,
// so it asks: after each document or event it builds, and at each event it
// reads, it calls keep_going() with the change in the bytes its result holds
// (the length of the JSON text of a record added, negative for one let go,
// 0 when nothing was kept), and the caller's policy answers.
//
// Once the policy has said stop, the check stays stopped and the operation
// returns at once: an operation with a result returns what it has gathered,
// which is incomplete, and the caller, who can ask stopped(), throws it away.
// What each operation leaves behind when stopped is said where it is
// declared. A default check never stops and costs one branch per call.
//
// A check belongs to one operation on one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace tovrel {

class StopCheck {
 public:
  // Told the change in bytes held; true to go on.
  using Policy = std::function<bool(std::int64_t change)>;

  StopCheck() = default;
  explicit StopCheck(Policy policy) : policy_(std::move(policy)) {}

  bool keep_going(std::int64_t change = 0) const {
    if (stopped_) return false;
    if (policy_ && !policy_(change)) stopped_ = true;
    return !stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  Policy policy_;
  mutable bool stopped_ = false;
};

}  // namespace tovrel
