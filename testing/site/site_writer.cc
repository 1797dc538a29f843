/*
 * Builds site-resource test files: a chain of VCDIFF deltas, each turning the previous version
 * into the next, and a MessagePack header listing the publications, the basis bytes and where each
 * delta lies in the data. write_site_resource makes the chain first, then writes the header with
 * its delta entries and the data file. encode_site_header can write its top record as an array or
 * as a map keyed by name or number, so readers can be tested on each form.
 */
#include "testing/site/site_writer.h"

#include <cstdio>
#include <stdexcept>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include "platform/vcdiff/vcdiff.h"
#include "testing/common/compress.h"

namespace testing_tools {

namespace {

// msgpack::packer writes into any type with write(const char*, size_t).
struct ByteSink {
  std::vector<std::uint8_t> bytes;
  // Each write appends, so the packer's output builds up in order in `bytes`.
  void write(const char* data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); }
};

void pack_text(msgpack::packer<ByteSink>& packer, const std::string& text) {
  // The length goes into a str header first, cast to 32 bits, and then the raw text follows as the
  // body.
  packer.pack_str(static_cast<std::uint32_t>(text.size()));
  packer.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
}

// In Array form nothing is written, because the field's position identifies it; map forms write a
// key before each value.
void pack_field(msgpack::packer<ByteSink>& packer, SiteHeaderForm form, std::uint8_t number, const std::string& name) {
  if (form == SiteHeaderForm::MapByName) pack_text(packer, name);
  if (form == SiteHeaderForm::MapByNumber) packer.pack_uint8(number);
}

}  // namespace

std::string site_content_hash(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Each byte is xored into the 64-bit hash, which is then multiplied with wraparound; an empty
  // input leaves the starting value unchanged.
  for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ULL;
  char text[17];
  // %016llx pads to exactly 16 hex digits, and the 17-byte buffer leaves room for the terminating
  // NUL.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

SiteDeltaChain make_site_delta_chain(std::span<const std::uint8_t> basis,
                                     const std::vector<std::vector<std::uint8_t>>& versions,
                                     platform::vcdiff::SecondaryCompressor secondary) {
  SiteDeltaChain chain;
  // Starts at the basis, and after each step points at the version just encoded, so every delta is
  // relative to its predecessor.
  std::span<const std::uint8_t> previous = basis;
  for (const std::vector<std::uint8_t>& version : versions) {
    auto delta = platform::vcdiff::encode(version, previous, secondary);
    // An encoding failure throws, so a caller never receives a partial chain.
    if (!delta) throw std::runtime_error("cannot make a site delta: " + delta.error());
    // The offset is the data size before appending; deltas of 10 and 7 bytes get (0, 10) and (10,
    // 7).
    chain.deltas.push_back({chain.data.size(), delta->size(), site_content_hash(version)});
    chain.data.insert(chain.data.end(), delta->begin(), delta->end());
    previous = version;
  }
  return chain;
}

std::vector<std::uint8_t> encode_site_header(const std::vector<SitePublication>& paths,
                                             std::span<const std::uint8_t> basis,
                                             const std::vector<SiteDelta>& deltas, SiteHeaderForm form) {
  ByteSink sink;
  msgpack::packer<ByteSink> packer(sink);
  if (form == SiteHeaderForm::Array) {
    // Both branches declare three entries, which the three pack_field calls below fill.
    packer.pack_array(3);
  } else {
    packer.pack_map(3);
  }

  pack_field(packer, form, 0, "paths");
  packer.pack_array(static_cast<std::uint32_t>(paths.size()));
  for (const SitePublication& entry : paths) {
    // Each publication is a three-element array: timestamp text, path text, version.
    packer.pack_array(3);
    pack_text(packer, entry.timestamp);
    pack_text(packer, entry.path);
    packer.pack_uint16(entry.version);
  }

  pack_field(packer, form, 1, "basis");
  // The basis is written as an array of small integers, one per byte, not as a bin value.
  packer.pack_array(static_cast<std::uint32_t>(basis.size()));
  for (std::uint8_t byte : basis) packer.pack_uint8(byte);

  pack_field(packer, form, 2, "deltas");
  packer.pack_array(static_cast<std::uint32_t>(deltas.size()));
  for (const SiteDelta& delta : deltas) {
    packer.pack_array(3);
    packer.pack_uint64(delta.offset);
    packer.pack_uint64(delta.length);
    pack_text(packer, delta.hash);
  }
  return std::move(sink.bytes);
}

void write_site_resource(const std::string& directory, const std::string& name, std::span<const std::uint8_t> basis,
                         const std::vector<std::vector<std::uint8_t>>& versions,
                         const std::vector<SitePublication>& paths, platform::vcdiff::SecondaryCompressor secondary) {
  SiteDeltaChain chain = make_site_delta_chain(basis, versions, secondary);
  // The header uses the default Array form, and its delta offsets point into the .riv file written
  // next.
  write_file(directory + "/" + name + ".header.riv", encode_site_header(paths, basis, chain.deltas));
  write_file(directory + "/" + name + ".riv", chain.data);
}

}  // namespace testing_tools
