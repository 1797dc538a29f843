/*
 * Thin wrappers over the zstd and zdict one-shot calls and over binary file output, used to build
 * fixtures. Each one turns a library error code or a failed stream into std::runtime_error,
 * carrying the library's error name or the path.
 */
#include "testing/common/compress.h"

#include <fstream>
#include <stdexcept>

#include <zdict.h>
#include <zstd.h>

namespace testing_tools {

std::vector<std::uint8_t> zstd_compress(std::span<const std::uint8_t> input, std::span<const std::uint8_t> dictionary,
                                        int level) {
  // Sizing the output to ZSTD_compressBound means one call always fits the frame; the vector is
  // cut to the real size afterwards.
  std::vector<std::uint8_t> out(ZSTD_compressBound(input.size()));
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  std::size_t n = dictionary.empty()
                      ? ZSTD_compressCCtx(cctx, out.data(), out.size(), input.data(), input.size(), level)
                      : ZSTD_compress_usingDict(cctx, out.data(), out.size(), input.data(), input.size(),
                                                dictionary.data(), dictionary.size(), level);
  // The context is freed before the error check, so a throw does not leak it.
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

std::vector<std::uint8_t> zstd_train_dictionary(const std::vector<std::vector<std::uint8_t>>& samples,
                                                std::size_t capacity) {
  std::vector<std::uint8_t> joined;
  std::vector<std::size_t> sizes;
  for (const auto& sample : samples) {
    joined.insert(joined.end(), sample.begin(), sample.end());
    sizes.push_back(sample.size());
  }
  std::vector<std::uint8_t> dictionary(capacity);
  // zdict takes the samples as one joined buffer plus a size for each sample in the same order,
  // which is how the loop above builds them.
  std::size_t n = ZDICT_trainFromBuffer(dictionary.data(), dictionary.size(), joined.data(), sizes.data(),
                                        static_cast<unsigned>(sizes.size()));
  if (ZDICT_isError(n)) throw std::runtime_error(ZDICT_getErrorName(n));
  // The trained dictionary can be smaller than `capacity`, so the buffer is cut to the size zdict
  // reports.
  dictionary.resize(n);
  return dictionary;
}

void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed, so this one check covers both opening and writing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const std::string& text) {
  write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace testing_tools
