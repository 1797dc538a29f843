// Read-only files: positioned reads for random access (record stores) and a
// sequential ByteSource view for streaming readers. Never writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/core/expected.h"
#include "platform/io/byte_source.h"
#include "platform/io/io_error.h"

namespace platform {

class ReadOnlyFile {
 public:
  static Expected<ReadOnlyFile, IoError> open(const std::string& path);

  ReadOnlyFile() = default;
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // Current size of the file in bytes.
  Expected<std::uint64_t, IoError> size() const;
  // Reads exactly dst.size() bytes starting at offset (one pread loop);
  // a range past the end of the file is IoError::unexpected_eof().
  Expected<void, IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> dst) const;
  // Reads up to dst.size() bytes at offset; 0 at the end of the file.
  Expected<std::size_t, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> dst) const;

 private:
  explicit ReadOnlyFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Reads a whole file into memory (dictionaries and other small files).
Expected<std::vector<std::uint8_t>, IoError> read_whole_file(const std::string& path);

// A ByteSource that reads a file from its start to its end.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(ReadOnlyFile file) : file_(std::move(file)) {}
  static Expected<FileSource, IoError> open(const std::string& path);
  Expected<std::size_t, IoError> read_some(std::span<std::uint8_t> dst) override;

 private:
  ReadOnlyFile file_;
  std::uint64_t position_ = 0;
};

}  // namespace platform
