#include "platform/memory/sendable_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes some_bytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

Bytes bytes_of(const SendableBytes& kept) { return Bytes(kept.bytes().begin(), kept.bytes().end()); }

// What a reader of the file (the kernel sending it) finds there: the whole
// file, from its start.
Bytes file_contents(int file) {
  struct stat status {};
  EXPECT_EQ(::fstat(file, &status), 0);
  Bytes read(static_cast<std::size_t>(status.st_size));
  EXPECT_EQ(::pread(file, read.data(), read.size(), 0), static_cast<ssize_t>(read.size()));
  return read;
}

TEST(SendableBytes, AFileHoldsExactlyTheBytesAndNothingCanChangeThem) {
  // Sizes around a page, and one of many pages.
  for (std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097}, std::size_t{300000}}) {
    SCOPED_TRACE(size);
    const Bytes bytes = some_bytes(size);
    auto kept = SendableBytes::in_memory_file(bytes);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(bytes_of(*kept), bytes);
    EXPECT_EQ(file_contents(kept->file()), bytes);
    // The bytes are the file's: sealed against writing, growing and shrinking.
    EXPECT_EQ(::pwrite(kept->file(), "x", 1, 0), -1);
    EXPECT_EQ(::pwrite(kept->file(), "x", 1, static_cast<off_t>(size)), -1);
    EXPECT_EQ(::ftruncate(kept->file(), 0), -1);
    EXPECT_EQ(file_contents(kept->file()), bytes);
  }
}

TEST(SendableBytes, OnTheHeapTheyHaveNoFile) {
  const Bytes bytes = some_bytes(5000);
  auto heap = SendableBytes::on_heap(bytes);
  EXPECT_EQ(heap->file(), -1);
  EXPECT_EQ(bytes_of(*heap), bytes);
  // No bytes need no file.
  EXPECT_EQ(SendableBytes::in_memory_file({}), nullptr);
}

// Writing a file past the process's limit on file sizes would raise a
// signal that ends the process: such bytes stay on the heap.
TEST(SendableBytes, NoFileForBytesPastTheLimitOnFileSizes) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit lower = before;
  lower.rlim_cur = 8192;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
  auto over = SendableBytes::in_memory_file(some_bytes(8193));
  auto within = SendableBytes::in_memory_file(some_bytes(8192));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_EQ(over, nullptr);
  ASSERT_NE(within, nullptr);
  EXPECT_GE(within->file(), 0);
}

TEST(SendableBytes, TheFileClosesWithTheLastOwner) {
  auto kept = SendableBytes::in_memory_file(some_bytes(10000));
  ASSERT_NE(kept, nullptr);
  const int file = kept->file();
  ASSERT_GE(file, 0);
  kept.reset();
  EXPECT_EQ(::fcntl(file, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace platform
