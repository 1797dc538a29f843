#include "platform/memory/sendable_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

namespace platform {
namespace {

constexpr const char* kFileName = "sendable-bytes";
// Once sealed so, the file's bytes and size can no longer change, through
// this descriptor or any other.
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

bool write_all(int file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(file, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// Whether a file of `size` bytes may be written: past the process's limit
// on file sizes, writing raises SIGXFSZ, whose default action ends it. The
// limit applies to memory files too.
bool may_write_file_of(std::size_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  return limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur;
}

// A sealed memory file holding `bytes`, and its read-only mapping; -1 and
// nullptr when the system does not give one.
std::pair<int, const std::uint8_t*> memory_file_of(std::span<const std::uint8_t> bytes) {
  if (!may_write_file_of(bytes.size())) return {-1, nullptr};
  const int file = ::memfd_create(kFileName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (file < 0) return {-1, nullptr};
  if (write_all(file, bytes) && ::fcntl(file, F_ADD_SEALS, kSeals) == 0) {
    void* mapped = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, file, 0);
    if (mapped != MAP_FAILED) return {file, static_cast<const std::uint8_t*>(mapped)};
  }
  ::close(file);
  return {-1, nullptr};
}

}  // namespace

std::shared_ptr<const SendableBytes> SendableBytes::on_heap(std::span<const std::uint8_t> bytes) {
  std::shared_ptr<SendableBytes> made(new SendableBytes());
  made->heap_.assign(bytes.begin(), bytes.end());
  made->data_ = made->heap_.data();
  made->size_ = bytes.size();
  return made;
}

std::shared_ptr<const SendableBytes> SendableBytes::in_memory_file(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  auto [file, mapped] = memory_file_of(bytes);
  if (file < 0) return nullptr;
  auto* made = new (std::nothrow) SendableBytes();
  if (made == nullptr) {
    ::munmap(const_cast<std::uint8_t*>(mapped), bytes.size());
    ::close(file);
    return nullptr;
  }
  made->file_ = file;
  made->data_ = mapped;
  made->size_ = bytes.size();
  try {
    return std::shared_ptr<const SendableBytes>(made);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the shared pointer has deleted `made`, and closed its file
  }
}

SendableBytes::~SendableBytes() {
  if (file_ < 0) return;
  ::munmap(const_cast<std::uint8_t*>(data_), size_);
  ::close(file_);
}

}  // namespace platform
