#include "player/src/server/loading_memory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovrel::player {
namespace {

using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);

// Every automatic arena's extent hooks, or nothing without jemalloc.
std::vector<void*> arena_hooks() {
  auto mallctl = reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl"));
  if (mallctl == nullptr) return {};
  unsigned arenas = 0;
  std::size_t size = sizeof(arenas);
  if (mallctl("opt.narenas", &arenas, &size, nullptr, 0) != 0) return {};
  std::vector<void*> hooks;
  for (unsigned arena = 0; arena < arenas; ++arena) {
    void* current = nullptr;
    size = sizeof(current);
    std::string name = "arena." + std::to_string(arena) + ".extent_hooks";
    if (mallctl(name.c_str(), &current, &size, nullptr, 0) != 0) break;
    hooks.push_back(current);
  }
  return hooks;
}

// Blocks of many sizes, each filled with its own byte.
struct Filled {
  std::vector<std::uint8_t> bytes;
  std::uint8_t fill;
};

Filled make_block(std::size_t size, std::uint8_t fill) { return Filled{std::vector<std::uint8_t>(size, fill), fill}; }

bool intact(const Filled& block) {
  for (std::size_t i = 0; i < block.bytes.size(); i += 512) {
    if (block.bytes[i] != block.fill) return false;
  }
  return block.bytes.empty() || block.bytes.back() == block.fill;
}

// Threads allocate blocks from 16 bytes to 12 MiB, free every other one and
// keep the rest: a load's values and its scratch. The kept blocks are whole
// after the loading ways end, are freed then, and memory taken afterwards
// is sound too; every arena has its own ways back.
TEST(LoadingMappingsTest, MemoryTakenWhileLoadingStaysSoundAfterwards) {
  const std::vector<void*> before = arena_hooks();
  std::vector<std::vector<Filled>> kept(8);
  std::optional<LoadingMappings> loading(std::in_place);
  if (!before.empty()) {
    EXPECT_NE(arena_hooks(), before);
  }
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kept.size(); ++t) {
    threads.emplace_back([&kept, t] {
      const std::size_t sizes[] = {16, 48, 640, 4096, 20000, 300000, 12 << 20};
      for (std::size_t i = 0; i < 700; ++i) {
        const std::size_t size = sizes[i % std::size(sizes)] + t;
        if (size > (1 << 20) && i % 70 != 6) continue;  // a few large ones
        Filled block = make_block(size, static_cast<std::uint8_t>(i * 7 + t));
        if (i % 2 == 0) kept[t].push_back(std::move(block));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  loading.reset();
  EXPECT_EQ(arena_hooks(), before);

  for (std::vector<Filled>& blocks : kept) {
    for (const Filled& block : blocks) EXPECT_TRUE(intact(block)) << block.bytes.size();
    blocks.clear();
  }
  std::vector<Filled> after;
  for (std::size_t i = 0; i < 2000; ++i) after.push_back(make_block(64 + i * 37, static_cast<std::uint8_t>(i)));
  for (const Filled& block : after) EXPECT_TRUE(intact(block)) << block.bytes.size();
}

}  // namespace
}  // namespace tovrel::player
