// SendableBytes: bytes made once, then only read and shared, which the kernel
// can send to a socket straight from where they are kept.
//
// Bytes on the heap reach a socket through a write, which copies them into
// the kernel on every send; for bytes sent again and again (a large answer
// many clients ask for) that copy is most of the cost of sending them. So
// such bytes can be kept in a memory file of their own instead (an anonymous
// file, memfd_create(2), sealed against any change once written): the kernel
// sends them from the file's pages (sendfile(2)) without copying them, and
// the process reads them through a read-only mapping of the same pages, so
// they are held once. Where the system gives no memory file (no memfd, no
// free descriptor, no memory), the bytes stay on the heap as usual.
//
// Each memory file takes a descriptor for as long as its bytes live: keep
// such bytes only for what is bounded in number.
//
// Thread-safe: a value never changes once made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {

class SendableBytes {
 public:
  // A copy of `bytes` on the heap. Throws std::bad_alloc when the heap
  // cannot hold them.
  static std::shared_ptr<const SendableBytes> on_heap(std::span<const std::uint8_t> bytes);
  // A copy of `bytes` in a memory file of its own; nullptr when the system
  // gives none (and for no bytes). Making one takes a few system calls and
  // the file's pages: worth it for bytes sent more than once.
  static std::shared_ptr<const SendableBytes> in_memory_file(std::span<const std::uint8_t> bytes);

  SendableBytes(const SendableBytes&) = delete;
  SendableBytes& operator=(const SendableBytes&) = delete;
  ~SendableBytes();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  // The memory file that holds exactly these bytes from its start, or -1 for
  // bytes on the heap. Open as long as this value lives.
  int file() const { return file_; }

 private:
  SendableBytes() = default;

  std::vector<std::uint8_t> heap_;
  int file_ = -1;
  const std::uint8_t* data_ = nullptr;  // into heap_, or the file's mapping
  std::size_t size_ = 0;
};

}  // namespace platform
