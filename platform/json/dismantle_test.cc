// dismantle() frees a document without allocating anything. This
// program's operator new fails on demand, so that an allocation while a
// document is destroyed ends it (from inside a destructor), as it would end
// a server out of memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/json/json.h"

namespace {

std::atomic<bool> refuse_allocations{false};

}  // namespace

// Kept out of line, so that the compiler sees them as the program's
// operator new and delete rather than as malloc and free.
__attribute__((noinline)) void* operator new(std::size_t size) {
  if (refuse_allocations.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* memory) noexcept { std::free(memory); }
__attribute__((noinline)) void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace platform::json {
namespace {

// Arrays and objects nested `depth` deep, one in the other, with a few
// members beside each.
Json nested(int depth) {
  Json value = "bottom";
  for (int i = 0; i < depth; ++i) {
    if (i % 2 == 0) {
      value = Json::array({1, "two", Json::object(), std::move(value), Json::array({3.5})});
    } else {
      Json object = Json::object();
      object["a"] = Json::array({true, nullptr});
      object["b"] = std::move(value);
      object["c"] = "text that does not fit in place";
      value = std::move(object);
    }
  }
  return value;
}

TEST(Dismantle, FreesADocumentWithoutAllocating) {
  bool trapped = false;
  refuse_allocations = true;
  try {
    std::vector<int> one(1);
  } catch (const std::bad_alloc&) {
    trapped = true;
  }
  refuse_allocations = false;
  ASSERT_TRUE(trapped) << "allocations cannot be refused here";

  struct Case {
    const char* what;
    std::function<Json()> make;
  };
  const Case cases[] = {
      {"a scalar", [] { return Json(42); }},
      {"an empty array", [] { return Json::array(); }},
      {"a few levels", [] { return nested(5); }},
      // Deeper than the containers dismantle() keeps track of.
      {"hundreds of levels", [] { return nested(300); }},
      {"a wide object of wide arrays", [] {
         Json object = Json::object();
         for (int i = 0; i < 100; ++i) object["k" + std::to_string(i)] = Json::array({i, nested(3), "x", i});
         return object;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json document = c.make();
    refuse_allocations = true;
    dismantle(document);
    const bool emptied = document.is_null();
    refuse_allocations = false;
    EXPECT_TRUE(emptied);
  }
}

}  // namespace
}  // namespace platform::json
