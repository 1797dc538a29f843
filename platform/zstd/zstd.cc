#include "platform/zstd/zstd.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include <zstd.h>

namespace platform::zstd {

std::optional<std::uint64_t> declared_frame_size(std::span<const std::uint8_t> start) {
  const unsigned long long size = ZSTD_getFrameContentSize(start.data(), start.size());
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

namespace {

// The text of a stream whose input ends inside a frame.
constexpr const char* kIncompleteFrame = "incomplete frame";
// Records are reserved at this many times their compressed size.
constexpr std::size_t kRecordExpansion = 10;

IoError library_error(std::size_t code) { return IoError::custom(IoError::Kind::Other, ZSTD_getErrorName(code)); }

IoError incomplete_frame() { return IoError::custom(IoError::Kind::Other, kIncompleteFrame); }

IoError out_of_memory() { return IoError::custom(IoError::Kind::Other, "cannot allocate the decompression buffer"); }

}  // namespace

// Records whose frames declare a larger size than this are left to the
// streaming path, which grows its buffer only as the data really arrives.
constexpr std::size_t kLargestDeclaredRecord = std::size_t{16} << 20;

// ---------------------------------------------------------------- Dictionary

Expected<std::shared_ptr<const Dictionary>, IoError> Dictionary::prepare(std::span<const std::uint8_t> bytes) {
  ZSTD_DDict* ddict = ZSTD_createDDict(bytes.data(), bytes.size());
  if (ddict == nullptr)
    return Unexpected(IoError::custom(IoError::Kind::InvalidData, "invalid Zstandard dictionary"));
  return std::shared_ptr<const Dictionary>(new Dictionary(ddict));
}

Dictionary::~Dictionary() { ZSTD_freeDDict(ddict_); }

// ------------------------------------------------------ DecompressingSource

Expected<std::unique_ptr<DecompressingSource>, IoError> DecompressingSource::create(
    std::unique_ptr<ByteSource> input, std::shared_ptr<const Dictionary> dictionary) {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  if (dctx == nullptr) return Unexpected(IoError::custom(IoError::Kind::Other, "cannot create a Zstandard decoder"));
  if (dictionary != nullptr) {
    std::size_t result = ZSTD_DCtx_refDDict(dctx, dictionary->handle());
    if (ZSTD_isError(result)) {
      ZSTD_freeDCtx(dctx);
      return Unexpected(library_error(result));
    }
  }
  return std::unique_ptr<DecompressingSource>(
      new DecompressingSource(std::move(input), dctx, std::move(dictionary), ZSTD_DStreamInSize()));
}

DecompressingSource::DecompressingSource(std::unique_ptr<ByteSource> input, ZSTD_DCtx* dctx,
                                         std::shared_ptr<const Dictionary> dictionary, std::size_t in_buffer_size)
    : input_(std::move(input)), dctx_(dctx), dictionary_(std::move(dictionary)), in_buffer_(in_buffer_size) {}

DecompressingSource::~DecompressingSource() { ZSTD_freeDCtx(dctx_); }

void DecompressingSource::restart(std::unique_ptr<ByteSource> input) {
  // A session reset drops any half-decoded frame but keeps the parameters
  // (the dictionary among them) and the decoder's buffers.
  ZSTD_DCtx_reset(dctx_, ZSTD_reset_session_only);
  input_ = std::move(input);
  in_pos_ = 0;
  in_end_ = 0;
  input_done_ = false;
  inside_frame_ = false;
  failure_.reset();
}

Expected<std::size_t, IoError> DecompressingSource::read_some(std::span<std::uint8_t> dst) {
  if (failure_) return Unexpected(*failure_);
  if (dst.empty()) return std::size_t{0};

  auto fail = [this](IoError error) -> Expected<std::size_t, IoError> {
    failure_ = error;
    return Unexpected(std::move(error));
  };

  for (;;) {
    // Decode what is buffered. With input left and room in dst the library
    // always consumes input or produces output, so this loop progresses;
    // with no input left the call still flushes output it holds back.
    ZSTD_inBuffer in{in_buffer_.data(), in_end_, in_pos_};
    ZSTD_outBuffer out{dst.data(), dst.size(), 0};
    std::size_t result = ZSTD_decompressStream(dctx_, &out, &in);
    if (ZSTD_isError(result)) return fail(library_error(result));
    // 0 means a frame has ended and everything it held was flushed; the
    // next byte, if any, starts a new frame.
    if (in.pos != in_pos_ || out.pos != 0) inside_frame_ = result != 0;
    in_pos_ = in.pos;
    if (out.pos != 0) return out.pos;
    if (in_pos_ < in_end_) continue;

    if (input_done_) {
      if (inside_frame_) return fail(incomplete_frame());
      return std::size_t{0};
    }
    auto filled = input_->read_some(in_buffer_);
    if (!filled) return fail(std::move(filled).error());
    in_pos_ = 0;
    in_end_ = *filled;
    if (in_end_ == 0) input_done_ = true;
  }
}

// ------------------------------------------------------- RecordDecompressor

Expected<RecordDecompressor, IoError> RecordDecompressor::create() {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  if (dctx == nullptr) return Unexpected(IoError::custom(IoError::Kind::Other, "cannot create a Zstandard decoder"));
  return RecordDecompressor(dctx);
}

RecordDecompressor::RecordDecompressor(RecordDecompressor&& other) noexcept
    : dctx_(std::exchange(other.dctx_, nullptr)),
      room_(std::move(other.room_)),
      room_size_(std::exchange(other.room_size_, 0)),
      spill_(std::move(other.spill_)) {}

RecordDecompressor& RecordDecompressor::operator=(RecordDecompressor&& other) noexcept {
  if (this != &other) {
    ZSTD_freeDCtx(dctx_);
    dctx_ = std::exchange(other.dctx_, nullptr);
    room_ = std::move(other.room_);
    room_size_ = std::exchange(other.room_size_, 0);
    spill_ = std::move(other.spill_);
  }
  return *this;
}

RecordDecompressor::~RecordDecompressor() { ZSTD_freeDCtx(dctx_); }

namespace {

// One call for every frame of `input` into `room`: the number of bytes
// written, or a Zstandard error code.
std::size_t decompress_into(ZSTD_DCtx* dctx, std::uint8_t* room, std::size_t room_size,
                            std::span<const std::uint8_t> input, const Dictionary* dictionary) {
  return dictionary == nullptr
             ? ZSTD_decompress_usingDict(dctx, room, room_size, input.data(), input.size(), nullptr, 0)
             : ZSTD_decompress_usingDDict(dctx, room, room_size, input.data(), input.size(), dictionary->handle());
}

}  // namespace

Expected<std::span<const std::uint8_t>, IoError> RecordDecompressor::decompress_kept(
    std::span<const std::uint8_t> input, const Dictionary* dictionary) {
  // The library checks a frame's declared size against what it decodes, and
  // fails a frame that does not fit: what it writes here is the record.
  if (dctx_ != nullptr && room_size_ != 0 && !input.empty()) {
    const std::size_t written = decompress_into(dctx_, room_.get(), room_size_, input, dictionary);
    if (!ZSTD_isError(written)) return std::span<const std::uint8_t>(room_.get(), written);
  }
  TRY(decompress(input, dictionary, spill_));
  // The room holds the records seen so far, up to a size past which a
  // record is rare enough to go the usual way every time.
  constexpr std::size_t kFirstRoom = 4096;
  constexpr std::size_t kLargestRoom = 256 * 1024;
  if (room_size_ < kFirstRoom || (spill_.size() > room_size_ && spill_.size() <= kLargestRoom)) {
    const std::size_t size = std::max(kFirstRoom, spill_.size());
    try {
      room_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      room_size_ = size;
    } catch (const std::bad_alloc&) {
      // The room stays as it was; records go the usual way.
    }
  }
  return std::span<const std::uint8_t>(spill_);
}

bool RecordDecompressor::decompress_whole(std::span<const std::uint8_t> input, const Dictionary* dictionary,
                                          std::vector<std::uint8_t>& out) {
  // Every frame states its content size in its header (the writers of these
  // files always record it), and a record is one frame, so the output can be
  // sized exactly from the first frame's header and decoded in one call. Any
  // more frames then do not fit and fail the call, as does anything else
  // unusual; errors included, they go the streaming way, which also gives
  // every failure its usual text.
  const unsigned long long declared = ZSTD_getFrameContentSize(input.data(), input.size());
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR ||
      declared > kLargestDeclaredRecord) {
    return false;
  }
  try {
    // Growing a reused buffer fills only the new tail; the bytes are then
    // overwritten by the decoder.
    out.resize(static_cast<std::size_t>(declared));
  } catch (const std::exception&) {
    return false;
  }
  // An empty output has no storage; decode into a byte of scratch instead.
  std::uint8_t scratch = 0;
  std::uint8_t* destination = out.empty() ? &scratch : out.data();
  const std::size_t written = decompress_into(dctx_, destination, out.size(), input, dictionary);
  if (ZSTD_isError(written) || written != out.size()) return false;
  return true;
}

Expected<void, IoError> RecordDecompressor::decompress(std::span<const std::uint8_t> input,
                                                       const Dictionary* dictionary,
                                                       std::vector<std::uint8_t>& out) {
  if (dctx_ == nullptr) {
    out.clear();
    return Unexpected(IoError::custom(IoError::Kind::Other, "no Zstandard decoder"));
  }
  if (input.empty()) {
    out.clear();
    return {};
  }
  if (decompress_whole(input, dictionary, out)) return {};
  out.clear();

  // Start every record from a clean session (a previous record may have
  // failed half-way) with this record's dictionary, or none.
  ZSTD_DCtx_reset(dctx_, ZSTD_reset_session_only);
  std::size_t result = ZSTD_DCtx_refDDict(dctx_, dictionary == nullptr ? nullptr : dictionary->handle());
  if (ZSTD_isError(result)) return Unexpected(library_error(result));

  auto fail = [&](IoError error) -> Expected<void, IoError> {
    ZSTD_DCtx_reset(dctx_, ZSTD_reset_session_only);
    out.clear();
    return Unexpected(std::move(error));
  };

  const std::size_t limit = std::numeric_limits<std::size_t>::max() / 2;
  std::size_t size = input.size() <= limit / kRecordExpansion ? input.size() * kRecordExpansion : limit;
  std::size_t produced = 0;
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  try {
    out.resize(size);
    for (;;) {
      ZSTD_outBuffer output{out.data(), out.size(), produced};
      result = ZSTD_decompressStream(dctx_, &output, &in);
      produced = output.pos;
      if (ZSTD_isError(result)) return fail(library_error(result));
      const bool input_used = in.pos == in.size;
      const bool output_full = output.pos == output.size;
      if (input_used && result == 0) break;  // every frame decoded and flushed
      // With room left the library has flushed all it holds: it wants input
      // that is not there.
      if (input_used && !output_full) return fail(incomplete_frame());
      if (output_full) {
        if (out.size() >= limit) return fail(out_of_memory());
        out.resize(std::max(out.size() * 2, out.size() + ZSTD_DStreamOutSize()));
      }
    }
  } catch (const std::exception&) {  // std::bad_alloc or std::length_error
    return fail(out_of_memory());
  }
  out.resize(produced);
  return {};
}

}  // namespace platform::zstd
