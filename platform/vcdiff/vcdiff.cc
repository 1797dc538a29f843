#include "platform/vcdiff/vcdiff.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "platform/vcdiff/declared_sizes.h"

extern "C" {
#include "xdelta3.h"
}

namespace platform::vcdiff {

namespace {

constexpr std::size_t kMaxBufferSize = std::numeric_limits<usize_t>::max();

// Every VCDIFF delta starts with the magic bytes 0xD6 0xC3 0xC4 and the
// version byte. The library accepts input that ends before the magic is
// complete as a delta with no windows, so a delta cut that short would
// decode "successfully" into an empty file; it is refused here instead. A
// cut anywhere after the magic is reported by the library itself.
constexpr std::size_t kMagicSize = 4;

// xdelta3 returns either one of its own codes (which xd3_strerror names) or
// an errno value; ENOSPC means the output buffer was too small.
std::string describe(int code, const char* operation) {
  std::string text = std::string("VCDIFF ") + operation + " failed: ";
  if (const char* name = xd3_strerror(code)) return text + name;
  if (code == ENOSPC) return text + "the output does not fit in the space given";
  return text + std::strerror(code);
}

// The library takes "no source" as a null pointer; an empty span may still
// carry a non-null pointer, which it would treat as a zero-sized block.
const std::uint8_t* source_pointer(std::span<const std::uint8_t> source) {
  return source.empty() ? nullptr : source.data();
}

// Encoding and decoding one byte builds the library's shared code table
// (each side asks for it when it starts a stream). Done under call_once, the
// table is complete, and seen complete by every thread, before any real work.
void build_code_table_once() {
  static std::once_flag built;
  std::call_once(built, [] {
    const std::uint8_t byte = 'x';
    std::uint8_t delta[64];
    usize_t delta_size = 0;
    if (xd3_encode_memory(&byte, 1, nullptr, 0, delta, &delta_size, sizeof delta, 0) != 0) return;
    std::uint8_t decoded[1];
    usize_t decoded_size = 0;
    xd3_decode_memory(delta, delta_size, nullptr, 0, decoded, &decoded_size, sizeof decoded, 0);
  });
}

int secondary_flags(SecondaryCompressor secondary) {
  switch (secondary) {
    case SecondaryCompressor::None:
      return 0;
    case SecondaryCompressor::Djw:
      return XD3_SEC_DJW;
    case SecondaryCompressor::Fgk:
      return XD3_SEC_FGK;
    case SecondaryCompressor::Lzma:
      return XD3_SEC_LZMA;
  }
  return 0;
}

}  // namespace

Expected<std::size_t, std::string> decode_into(std::span<const std::uint8_t> delta,
                                               std::span<const std::uint8_t> source, std::uint8_t* output,
                                               std::uint32_t capacity) {
  if (delta.size() > kMaxBufferSize || source.size() > kMaxBufferSize)
    return Unexpected(std::string("VCDIFF decoding failed: input larger than 4 GiB"));
  if (delta.size() < kMagicSize)
    return Unexpected(std::string("VCDIFF decoding failed: the delta ends inside its header"));
  TRY(check_declared_sizes(delta, capacity));
  build_code_table_once();
  usize_t produced = 0;
  int code = xd3_decode_memory(delta.data(), static_cast<usize_t>(delta.size()), source_pointer(source),
                               static_cast<usize_t>(source.size()), output, &produced, capacity, 0);
  if (code != 0) return Unexpected(describe(code, "decoding"));
  return std::size_t{produced};
}

Expected<std::vector<std::uint8_t>, std::string> decode(std::span<const std::uint8_t> delta,
                                                        std::span<const std::uint8_t> source,
                                                        std::uint32_t capacity) {
  std::vector<std::uint8_t> output;
  try {
    output.resize(capacity == 0 ? 1 : capacity);
  } catch (const std::bad_alloc&) {
    return Unexpected(std::string("VCDIFF decoding failed: cannot allocate the output buffer"));
  }
  auto produced = decode_into(delta, source, output.data(), capacity);
  if (!produced.has_value()) return Unexpected(std::move(produced.error()));
  output.resize(*produced);
  return output;
}

Expected<std::vector<std::uint8_t>, std::string> encode(std::span<const std::uint8_t> target,
                                                        std::span<const std::uint8_t> source,
                                                        SecondaryCompressor secondary) {
  if (target.size() > kMaxBufferSize || source.size() > kMaxBufferSize)
    return Unexpected(std::string("VCDIFF encoding failed: input larger than 4 GiB"));
  build_code_table_once();
  // The library refuses a null input, which an empty target may carry.
  static const std::uint8_t kNothing = 0;
  const std::uint8_t* input = target.empty() ? &kNothing : target.data();

  // A delta is rarely larger than its target plus headers; grow on ENOSPC.
  std::size_t space = target.size() + target.size() / 4 + 1024;
  for (;;) {
    space = std::min(space, kMaxBufferSize);
    std::vector<std::uint8_t> output(space);
    usize_t produced = 0;
    int code = xd3_encode_memory(input, static_cast<usize_t>(target.size()), source_pointer(source),
                                 static_cast<usize_t>(source.size()), output.data(), &produced,
                                 static_cast<usize_t>(space), secondary_flags(secondary));
    if (code == 0) {
      output.resize(produced);
      return output;
    }
    if (code != ENOSPC || space == kMaxBufferSize) return Unexpected(describe(code, "encoding"));
    space *= 2;
  }
}

}  // namespace platform::vcdiff
