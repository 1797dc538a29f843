/*
 * A helper thread fills chunks from the inner source into ready_. advance() makes the next chunk
 * current_, and read_some copies out of it; used buffers go back through spare_. mutex_ guards the
 * queues and the end state, and changed_ wakes either side. finish() sets draining_ so the
 * producer drops chunks while still pulling to the end.
 */
#include "platform/io/read_ahead_source.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

namespace platform {

ReadAheadSource::ReadAheadSource(std::unique_ptr<ByteSource> inner, std::size_t chunk_size, std::size_t max_chunks)
    : inner_(std::move(inner)), chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      max_chunks_(std::max<std::size_t>(max_chunks, 1)) {
  try {
    thread_ = std::thread([this] { produce(); });
  } catch (const std::system_error&) {
    // No helper thread: advance() pulls the inner source itself.
  }
}

ReadAheadSource::~ReadAheadSource() {
  // finish() joins the thread; destroying a joinable std::thread would call std::terminate.
  if (finished_) return;
  try {
    (void)finish();
  } catch (...) {
    // Already on its way to the consumer, or of no interest to it any more.
  }
}

ReadAheadSource::Chunk ReadAheadSource::take_spare() {
  Chunk chunk;
  if (!spare_.empty()) {
    chunk = std::move(spare_.back());
    spare_.pop_back();
  }
  return chunk;
}

bool ReadAheadSource::fill(Chunk& chunk, std::optional<IoError>& failure) {
  if (!chunk.bytes) chunk.bytes.reset(new std::uint8_t[chunk_size_]);
  chunk.size = 0;
  // Returns false only when the chunk is full. With chunk_size 7 and reads of 3 and 4, the chunk
  // fills; the next fill meets 0 at once and returns true with size 0.
  while (chunk.size < chunk_size_) {
    auto got = inner_->read_some(std::span(chunk.bytes.get() + chunk.size, chunk_size_ - chunk.size));
    if (!got) {
      failure = std::move(got).error();
      return true;
    }
    if (*got == 0) return true;
    chunk.size += *got;
  }
  return false;
}

void ReadAheadSource::produce() {
  try {
    produce_chunks();
  } catch (...) {
    // Out of memory, say: handed to the consumer, to be rethrown on its thread.
    std::lock_guard lock(mutex_);
    thrown_ = std::current_exception();
    ended_ = true;
    changed_.notify_all();
  }
}

void ReadAheadSource::produce_chunks() {
  for (;;) {
    Chunk chunk;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return draining_ || ready_.size() < max_chunks_; });
      chunk = take_spare();
    }
    std::optional<IoError> failure;
    // Filled outside the lock, so the consumer keeps reading while the next chunk is pulled.
    bool done = fill(chunk, failure);
    std::lock_guard lock(mutex_);
    // An empty last chunk, or any chunk once finish() began, is kept as a spare rather than
    // queued.
    if (draining_ || chunk.size == 0) {
      spare_.push_back(std::move(chunk));
    } else {
      ready_.push_back(std::move(chunk));
    }
    if (done) {
      ended_ = true;
      failure_ = std::move(failure);
    }
    changed_.notify_all();
    if (done) return;
  }
}

Expected<bool, IoError> ReadAheadSource::advance() {
  if (finished_) return false;
  if (!thread_.joinable()) {
    // Pulled on this thread: chunk by chunk as the consumer asks.
    while (!ended_) {
      std::optional<IoError> failure;
      // A failure after some bytes still hands those bytes out first. ended_ then skips the loop,
      // so each later call repeats failure_.
      bool done = fill(current_, failure);
      current_pos_ = 0;
      if (done) {
        ended_ = true;
        failure_ = std::move(failure);
      }
      if (current_.size != 0) return true;
    }
    if (failure_) return Unexpected(*failure_);
    return false;
  }
  std::unique_lock lock(mutex_);
  // The chunk just read goes back to the producer for reuse.
  if (current_.bytes) spare_.push_back(std::move(current_));
  current_ = Chunk{};
  current_pos_ = 0;
  changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
  if (thrown_) std::rethrow_exception(thrown_);
  if (!ready_.empty()) {
    current_ = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();  // the queue has room again
    return true;
  }
  if (failure_) return Unexpected(*failure_);
  return false;
}

Expected<std::size_t, IoError> ReadAheadSource::read_some(std::span<std::uint8_t> dst) {
  if (dst.empty()) return std::size_t{0};
  if (current_pos_ == current_.size) {
    if (!TRY(advance())) return std::size_t{0};
  }
  const std::size_t n = std::min(dst.size(), current_.size - current_pos_);
  std::memcpy(dst.data(), current_.bytes.get() + current_pos_, n);
  current_pos_ += n;
  return n;
}

Expected<void, IoError> ReadAheadSource::finish() {
  if (!finished_) {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        draining_ = true;
        // Emptying the queue releases a producer waiting for room, and draining_ keeps it from
        // queueing again.
        ready_.clear();
        spare_.clear();
      }
      changed_.notify_all();
      thread_.join();
      if (thrown_) {
        // Set before rethrowing, so the destructor does not run finish() a second time.
        finished_ = true;
        std::rethrow_exception(thrown_);
      }
    } else {
      while (!ended_) {
        std::optional<IoError> failure;
        // Without a thread, the rest of the input is pulled into current_'s buffer and discarded.
        if (fill(current_, failure)) {
          ended_ = true;
          failure_ = std::move(failure);
        }
      }
    }
    finished_ = true;
    // With the state cleared and finished_ set, read_some reaches advance(), which returns false,
    // so every later read gives 0.
    ready_.clear();
    spare_.clear();
    current_ = Chunk{};
    current_pos_ = 0;
  }
  if (failure_) return Unexpected(*failure_);
  return {};
}

}  // namespace platform
