// ReadAheadSource: a ByteSource that pulls another source to its end on a
// helper thread, so that producing bytes (reading and decompressing a big
// file) overlaps with consuming them (decoding what was decompressed).
//
// Bytes pass in chunks through a bounded queue, so at most about
// chunk_size * max_chunks bytes wait in memory. The inner source's failure
// reaches read_some once every byte before it has been read, and every later
// read_some repeats it.
//
// finish() waits until the inner source has been pulled to its end, also when
// the consumer stopped early (the bytes it did not read are dropped), and
// tells whether the whole input was sound. A decoder that must reject a
// damaged input even where it did not look (as decompressing a whole file
// before decoding it does) checks finish() before its own result.
//
// When no thread can be started, the inner source is pulled on the
// consumer's thread instead, with the same results.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/io/byte_source.h"

namespace platform {

class ReadAheadSource final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultChunkSize = 256 * 1024;
  static constexpr std::size_t kDefaultMaxChunks = 8;

  explicit ReadAheadSource(std::unique_ptr<ByteSource> inner, std::size_t chunk_size = kDefaultChunkSize,
                           std::size_t max_chunks = kDefaultMaxChunks);
  ReadAheadSource(const ReadAheadSource&) = delete;
  ReadAheadSource& operator=(const ReadAheadSource&) = delete;
  // Pulls the rest of the inner source (see finish()) before it goes.
  ~ReadAheadSource() override;

  Expected<std::size_t, IoError> read_some(std::span<std::uint8_t> dst) override;

  // Pulls the inner source to its end and returns its failure, if it had one.
  // After finish() the consumer reads nothing more.
  Expected<void, IoError> finish();

 private:
  // A buffer of chunk_size_ bytes, `size` of them filled; not zeroed, since
  // only filled bytes are read.
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
  };

  // The helper thread's loop: fill chunks until the inner source ends or
  // fails; an exception ends it too and is rethrown to the consumer.
  void produce();
  void produce_chunks();
  // Fills a chunk from the inner source; true when the inner source is done.
  bool fill(Chunk& chunk, std::optional<IoError>& failure);
  Chunk take_spare();
  // Makes the next chunk current; false at the end of the input or once
  // finished, an error when the inner source failed.
  Expected<bool, IoError> advance();

  std::unique_ptr<ByteSource> inner_;
  const std::size_t chunk_size_;
  const std::size_t max_chunks_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> ready_;    // filled chunks, in order
  std::vector<Chunk> spare_;   // read chunks, reused for filling
  bool ended_ = false;         // the inner source ended or failed
  std::optional<IoError> failure_;
  std::exception_ptr thrown_;
  bool draining_ = false;      // finish() began: drop chunks instead of queueing them

  // The consumer's side: the chunk being read.
  Chunk current_;
  std::size_t current_pos_ = 0;
  bool finished_ = false;

  std::thread thread_;
};

}  // namespace platform
