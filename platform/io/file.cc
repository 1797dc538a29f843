/*
 * Owns a read-only file descriptor (move-only) and reads from it by offset. read_at is the only
 * caller of pread. read_exact_at, read_whole_file and FileSource::read_some all loop over read_at
 * and take a return of 0 as the end of the file. FileSource keeps its own offset to turn
 * positioned reads into a stream.
 */
#include "platform/io/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

Expected<ReadOnlyFile, IoError> ReadOnlyFile::open(const std::string& path) {
  int fd;
  do {
    // Retried while a signal interrupts the call; O_CLOEXEC keeps the descriptor from being
    // inherited by programs started with exec.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Unexpected(IoError::from_errno(errno));
  struct stat info;
  // A directory can be opened read-only, so it is rejected here with EISDIR. The descriptor is
  // closed first because no object owns it yet.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return Unexpected(IoError::from_errno(EISDIR));
  }
  return ReadOnlyFile(fd);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

Expected<std::uint64_t, IoError> ReadOnlyFile::size() const {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return Unexpected(IoError::from_errno(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

Expected<std::size_t, IoError> ReadOnlyFile::read_at(std::uint64_t offset, std::span<std::uint8_t> dst) const {
  // An offset that off_t cannot hold is answered like the end of the file, with 0 bytes.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::size_t{0};
  for (;;) {
    ssize_t got = ::pread(fd_, dst.data(), dst.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Unexpected(IoError::from_errno(errno));
  }
}

Expected<void, IoError> ReadOnlyFile::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> dst) const {
  while (!dst.empty()) {
    // Example: "abcdef" read at offset 4 into 3 bytes gets "ef", then 0 at offset 6, which gives
    // unexpected_eof with dst already partly filled.
    std::size_t got = TRY(read_at(offset, dst));
    if (got == 0) return Unexpected(IoError::unexpected_eof());
    offset += got;
    dst = dst.subspan(got);
  }
  return {};
}

Expected<std::vector<std::uint8_t>, IoError> read_whole_file(const std::string& path) {
  ReadOnlyFile file = TRY(ReadOnlyFile::open(path));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = TRY(file.read_at(offset, chunk));
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
    offset += got;
  }
  return bytes;
}

Expected<FileSource, IoError> FileSource::open(const std::string& path) {
  ReadOnlyFile file = TRY(ReadOnlyFile::open(path));
  return FileSource(std::move(file));
}

Expected<std::size_t, IoError> FileSource::read_some(std::span<std::uint8_t> dst) {
  // An error returns before position_ moves, so the next call tries the same offset again.
  std::size_t got = TRY(file_.read_at(position_, dst));
  position_ += got;
  return got;
}

}  // namespace platform
