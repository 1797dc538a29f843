// Zstandard compression for test fixtures, demo archives and benchmarks
// (the server itself only decompresses).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testing_tools {

// One frame of `input`, with the dictionary when one is given (raw content or
// a trained dictionary).
std::vector<std::uint8_t> zstd_compress(std::span<const std::uint8_t> input,
                                        std::span<const std::uint8_t> dictionary = {}, int level = 3);
// Trains a dictionary of at most `capacity` bytes from samples.
std::vector<std::uint8_t> zstd_train_dictionary(const std::vector<std::vector<std::uint8_t>>& samples,
                                                std::size_t capacity);

void write_file(const std::string& path, std::span<const std::uint8_t> bytes);
void write_file(const std::string& path, const std::string& text);

}  // namespace testing_tools
