// Zstandard decompression (libzstd): streaming over a ByteSource, and
// one-shot decompression of small records with an optional prepared
// dictionary.
//
// A Zstandard stream here is one or more frames back to back, decoded in
// order until the input ends. Input that ends inside a frame fails with the
// I/O error "incomplete frame"; a frame the library rejects fails with an
// I/O error carrying the library's error name (ZSTD_getErrorName). An empty
// input is an empty stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/expected.h"
#include "platform/io/byte_source.h"
#include "platform/io/io_error.h"

struct ZSTD_DCtx_s;
struct ZSTD_DDict_s;

namespace platform::zstd {

// A dictionary prepared once for decompression; shareable across threads.
// Bytes that start with the Zstandard dictionary magic number are read as a
// trained dictionary (and fail when malformed); any other bytes are used as
// raw content.
class Dictionary {
 public:
  static Expected<std::shared_ptr<const Dictionary>, IoError> prepare(std::span<const std::uint8_t> bytes);
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  const ZSTD_DDict_s* handle() const { return ddict_; }

 private:
  explicit Dictionary(ZSTD_DDict_s* ddict) : ddict_(ddict) {}
  ZSTD_DDict_s* ddict_;
};

// The decompressed size that a stream's first frame declares in its header,
// from the stream's first bytes (18 are always enough); nullopt when the
// frame leaves it out or the bytes begin no frame. A declaration only: the
// stream may hold more frames, or be damaged and end sooner.
std::optional<std::uint64_t> declared_frame_size(std::span<const std::uint8_t> start);
inline constexpr std::size_t kFrameHeaderMaxSize = 18;

// Decompresses the stream read from `input` as it is pulled, with the
// dictionary when one is given. read_some returns decompressed bytes as soon
// as there are any, so a reader that stops early never pulls the rest of the
// input. After a failure every further read fails with the same error.
class DecompressingSource final : public ByteSource {
 public:
  static Expected<std::unique_ptr<DecompressingSource>, IoError> create(
      std::unique_ptr<ByteSource> input, std::shared_ptr<const Dictionary> dictionary = nullptr);
  ~DecompressingSource() override;
  Expected<std::size_t, IoError> read_some(std::span<std::uint8_t> dst) override;

  // Starts over on another input (with the same dictionary), as a new source
  // would, earlier failures forgotten; the decoder's memory is kept, so that
  // reading many files in turn sets it up once.
  void restart(std::unique_ptr<ByteSource> input);

 private:
  DecompressingSource(std::unique_ptr<ByteSource> input, ZSTD_DCtx_s* dctx,
                      std::shared_ptr<const Dictionary> dictionary, std::size_t in_buffer_size);
  std::unique_ptr<ByteSource> input_;
  ZSTD_DCtx_s* dctx_;
  std::shared_ptr<const Dictionary> dictionary_;
  std::vector<std::uint8_t> in_buffer_;
  std::size_t in_pos_ = 0;
  std::size_t in_end_ = 0;
  bool input_done_ = false;
  bool inside_frame_ = false;
  std::optional<IoError> failure_;
};

// One decompression context, reused for many records (not thread-safe: one
// per store, used under the store's lock).
class RecordDecompressor {
 public:
  static Expected<RecordDecompressor, IoError> create();
  RecordDecompressor(RecordDecompressor&& other) noexcept;
  RecordDecompressor& operator=(RecordDecompressor&& other) noexcept;
  RecordDecompressor(const RecordDecompressor&) = delete;
  RecordDecompressor& operator=(const RecordDecompressor&) = delete;
  ~RecordDecompressor();

  // Decompresses `input` (one stream, any number of frames) into `out`,
  // replacing its contents. When every frame declares its size the record is
  // decoded in one call into `out` sized exactly (its capacity is reused from
  // record to record); otherwise, and to report any failure, it is streamed
  // into `out` reserved at ten times the input size, grown when the record is
  // larger. On failure `out` is left empty and the context is ready for the
  // next record.
  Expected<void, IoError> decompress(std::span<const std::uint8_t> input, const Dictionary* dictionary,
                                     std::vector<std::uint8_t>& out);

  // The same, into storage of the decompressor: the bytes stay valid until
  // the next call. A record is decoded straight into room kept from record
  // to record, without reading its frame header first; a record that does
  // not fit there, or fails, goes the way of decompress(), and the room
  // then grows (within bounds) to what that record needed.
  Expected<std::span<const std::uint8_t>, IoError> decompress_kept(std::span<const std::uint8_t> input,
                                                                   const Dictionary* dictionary);

 private:
  explicit RecordDecompressor(ZSTD_DCtx_s* dctx) : dctx_(dctx) {}
  // The one-call path; false when the record must be streamed instead.
  bool decompress_whole(std::span<const std::uint8_t> input, const Dictionary* dictionary,
                        std::vector<std::uint8_t>& out);
  ZSTD_DCtx_s* dctx_ = nullptr;
  std::unique_ptr<std::uint8_t[]> room_;
  std::size_t room_size_ = 0;
  // What decompress_kept() gives for records that do not fit the room.
  std::vector<std::uint8_t> spill_;
};

}  // namespace platform::zstd
