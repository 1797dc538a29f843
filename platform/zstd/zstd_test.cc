/*
 * Tests for the Zstandard decompression wrappers: DecompressingSource over in-memory and trickling
 * inputs, RecordDecompressor's decompress and decompress_kept, and Dictionary::prepare. The shared
 * input kMultiFrame mixes two data frames, an empty frame and a skippable frame, so one fixture
 * covers frames back to back. drain pulls a source to its end in chunks of a chosen size and keeps
 * what came before a failure, so tests check both the error text and the prefix. Each
 * RecordDecompressor case runs once through decompress and twice through decompress_kept, covering
 * the room both before and after it has grown.
 */
#include "platform/zstd/zstd.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <zstd.h>

#include "testing/common/byte_sources.h"
#include "testing/common/compress.h"

namespace platform::zstd {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_tools::FailingSource;
using testing_tools::TrickleSource;
using testing_tools::zstd_compress;

Bytes bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Appends the parts in the order given; an empty list gives an empty vector.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The first `n` bytes of `data`; `n` must not exceed its size.
Bytes first(const Bytes& data, std::size_t n) { return Bytes(data.begin(), data.begin() + n); }

// A skippable frame: magic 0x184D2A50 (little-endian), payload length, payload.
Bytes skippable_frame(const std::string& payload) {
  // The payload length follows the magic as four bytes, lowest first (shifts 0, 8, 16, 24); for
  // "ignored" (7 bytes) that is 07 00 00 00. A decoder skips the whole frame and produces no
  // output.
  Bytes out = {0x50, 0x2A, 0x4D, 0x18};
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(payload.size() >> shift));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Samples that look like the archive's records, for training dictionaries.
std::vector<Bytes> samples(const std::string& flavour) {
  // Every sample differs in its id, name and stats. For flavour "team" and i = 14 the sample is
  // {"teamId":"110866","name":"team number 14","stats":[1,4]}.
  std::vector<Bytes> out;
  for (int i = 0; i < 400; ++i)
    out.push_back(bytes("{\"" + flavour + "Id\":\"" + std::to_string(i * 7919) + "\",\"name\":\"" + flavour +
                        " number " + std::to_string(i) + "\",\"stats\":[" + std::to_string(i % 13) + "," +
                        std::to_string(i % 5) + "]}"));
  return out;
}

std::shared_ptr<const Dictionary> prepared(const Bytes& dictionary_bytes) {
  // A failed prepare is recorded as a test failure, but null is returned so the test goes on;
  // later decoding then runs without a dictionary and fails visibly.
  auto dictionary = Dictionary::prepare(dictionary_bytes);
  EXPECT_TRUE(dictionary.has_value());
  return dictionary.has_value() ? *dictionary : nullptr;
}

std::unique_ptr<DecompressingSource> stream_over(std::unique_ptr<ByteSource> input,
                                                 std::shared_ptr<const Dictionary> dictionary = nullptr) {
  // Like prepared(): records a failure and returns null instead of aborting the helper.
  auto source = DecompressingSource::create(std::move(input), std::move(dictionary));
  EXPECT_TRUE(source.has_value());
  return source.has_value() ? std::move(*source) : nullptr;
}

// Reads the stream to its end in chunks of `chunk` bytes; the bytes read
// before a failure are kept in `got`.
Expected<void, IoError> drain(ByteSource& source, std::size_t chunk, Bytes& got) {
  // The buffer's size caps each read_some call, so `chunk` sets how small the output reads are.
  Bytes buffer(chunk);
  for (;;) {
    auto n = source.read_some(buffer);
    if (!n) return Unexpected(n.error());
    // Zero bytes is the end of the stream.
    if (*n == 0) return {};
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

// 5000 + 11 = 5011 bytes, large enough that a 10-byte read stops inside its frame.
const Bytes kFirst = bytes(std::string(5000, 'a') + "first frame");
const Bytes kSecond = bytes("second frame, short");
// The empty frame and the skippable frame add no output, so the stream decodes to kFirst followed
// by kSecond.
const Bytes kMultiFrame = concat({zstd_compress(kFirst), zstd_compress({}), skippable_frame("ignored"),
                                  zstd_compress(kSecond)});
const Bytes kExpected = concat({kFirst, kSecond});

// A frame whose header leaves out the content size, as a streaming writer
// that does not know it in advance makes it.
Bytes frame_without_size(const Bytes& input) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  // Turning the content-size flag off leaves the size out of the header.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  // ZSTD_compressBound sizes the buffer so one compress call always fits.
  Bytes out(ZSTD_compressBound(input.size()));
  std::size_t size = ZSTD_compress2(cctx, out.data(), out.size(), input.data(), input.size());
  ZSTD_freeCCtx(cctx);
  EXPECT_FALSE(ZSTD_isError(size));
  out.resize(size);
  // Confirms the header really lacks the size; RecordDecompressor::decompress then cannot take its
  // one-call path and must stream.
  EXPECT_EQ(ZSTD_getFrameContentSize(out.data(), out.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  return out;
}

// ------------------------------------------------------- DecompressingSource

TEST(DecompressingSource, DecodesFramesBackToBackWhateverTheChunking) {
  struct Case {
    const char* name;
    bool trickle;
    std::size_t chunk;
  };
  // Chunk 1 forces one output byte per read. 1 << 16 = 65536 exceeds the whole output (5011 + 19 =
  // 5030 bytes), so one read may return everything available.
  for (const Case& c : {Case{"whole input, one byte out", false, 1}, Case{"whole input, 7 bytes out", false, 7},
                        Case{"whole input, large reads", false, 1 << 16},
                        Case{"one byte in at a time", true, 3}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ByteSource> input;
    if (c.trickle) input = std::make_unique<TrickleSource>(kMultiFrame);
    else input = std::make_unique<MemorySource>(kMultiFrame);
    auto source = stream_over(std::move(input));
    Bytes got;
    ASSERT_TRUE(drain(*source, c.chunk, got).has_value());
    EXPECT_EQ(got, kExpected);
    // The end stays the end.
    std::uint8_t byte;
    // After the end, input_done_ is set and no frame is open, so read_some keeps returning 0.
    EXPECT_EQ(*source->read_some(std::span(&byte, 1)), 0u);
  }
}

TEST(DecompressingSource, EmptyInputIsAnEmptyStream) {
  // With no bytes, input_done_ is set on the first fill and no frame was opened, so the end is
  // clean.
  auto source = stream_over(std::make_unique<MemorySource>(std::span<const std::uint8_t>()));
  std::uint8_t buffer[8];
  auto n = source->read_some(buffer);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 0u);
}

TEST(DecompressingSource, InputEndingInsideAFrameIsAnIncompleteFrame) {
  const Bytes frame = zstd_compress(kFirst);
  const Bytes two_frames = concat({frame, zstd_compress(kSecond)});
  struct Case {
    const char* name;
    Bytes input;
    Bytes uncut_content;
  };
  // Every cut leaves a frame open when the input ends; the second frame's cut drops 3 of its
  // bytes.
  const Case cases[] = {
      {"one byte of a frame", first(frame, 1), kFirst},
      {"frame header only", first(frame, 6), kFirst},
      {"last byte missing", first(frame, frame.size() - 1), kFirst},
      {"second frame cut", first(two_frames, two_frames.size() - 3), kExpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool trickle : {false, true}) {
      std::unique_ptr<ByteSource> input;
      if (trickle) input = std::make_unique<TrickleSource>(c.input);
      else input = std::make_unique<MemorySource>(c.input);
      auto source = stream_over(std::move(input));
      Bytes got;
      auto result = drain(*source, 4096, got);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), "incomplete frame");
      // Whatever came out before the failure is the true start of the data.
      ASSERT_LT(got.size(), c.uncut_content.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), c.uncut_content.begin()));
    }
  }
}

TEST(DecompressingSource, RejectedFrameCarriesTheLibraryErrorAndStaysFailed) {
  // The first frame decodes fully before the library reaches the garbage, so got equals kFirst.
  const Bytes input = concat({zstd_compress(kFirst), bytes("this is not zstandard")});
  auto source = stream_over(std::make_unique<MemorySource>(input));
  Bytes got;
  auto result = drain(*source, 1024, got);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "Unknown frame descriptor");
  EXPECT_EQ(got, kFirst);
  std::uint8_t byte;
  // The stored failure_ is returned without touching the decoder or the input.
  auto again = source->read_some(std::span(&byte, 1));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "Unknown frame descriptor");
}

// One decoder reads many inputs in turn: whatever the last one left behind
// (a failure, a frame read half-way), the next reads as on a new source.
TEST(DecompressingSource, RestartReadsTheNextInputAfresh) {
  // MemorySource only views its bytes, so every input lives here.
  const Bytes frame = zstd_compress(kFirst);
  const Bytes damaged = concat({frame, bytes("not zstandard")});
  const Bytes second = zstd_compress(kSecond);
  const Bytes cut = first(frame, 7);

  auto source = stream_over(std::make_unique<MemorySource>(damaged));
  Bytes got;
  ASSERT_FALSE(drain(*source, 1024, got).has_value());

  // restart clears failure_, so the earlier error does not carry over.
  source->restart(std::make_unique<MemorySource>(kMultiFrame));
  got.clear();
  ASSERT_TRUE(drain(*source, 777, got).has_value());
  EXPECT_EQ(got, kExpected);

  source->restart(std::make_unique<MemorySource>(frame));
  Bytes front(10);
  // Ten of kFirst's 5011 bytes leave the frame half-decoded.
  ASSERT_TRUE(read_exact(*source, front).has_value());  // stops inside the frame
  // The session reset in restart drops the half frame, so the next input's frame header is read
  // afresh.
  source->restart(std::make_unique<MemorySource>(second));
  got.clear();
  ASSERT_TRUE(drain(*source, 64, got).has_value());
  EXPECT_EQ(got, kSecond);

  // Seven bytes stop inside the frame, so the failure is the stream's own "incomplete frame".
  source->restart(std::make_unique<MemorySource>(cut));
  got.clear();
  auto result = drain(*source, 64, got);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "incomplete frame");
}

TEST(DecompressingSource, ReaderThatStopsEarlyNeverDecodesWhatFollows) {
  // Readers that take one value from the front of a stream must not fail on
  // bytes they never asked for.
  const Bytes input = concat({zstd_compress(kSecond), bytes("garbage after the first frame")});
  auto source = stream_over(std::make_unique<MemorySource>(input));
  Bytes front(kSecond.size());
  // read_some returns as soon as output exists, so the garbage stays undecoded in the input
  // buffer.
  ASSERT_TRUE(read_exact(*source, front).has_value());
  EXPECT_EQ(front, kSecond);
}

TEST(DecompressingSource, PassesOnTheInputsOwnFailure) {
  const Bytes frame = zstd_compress(kFirst);
  // The source yields half a frame and then fails; the decoder passes on the input's own error
  // kind and code, not "incomplete frame".
  auto source = stream_over(std::make_unique<FailingSource>(first(frame, frame.size() / 2), IoError::from_errno(5)));
  Bytes got;
  auto result = drain(*source, 1 << 16, got);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), IoError::Kind::Os);
  EXPECT_EQ(result.error().os_code(), 5);
}

TEST(DecompressingSource, UsesTheDictionaryItIsGiven) {
  const Bytes trained = testing_tools::zstd_train_dictionary(samples("team"), 4096);
  const Bytes record = samples("team")[42];
  // Both frames need the trained dictionary, so decoding without it fails on the first frame.
  const Bytes input = concat({zstd_compress(record, trained), zstd_compress(record, trained)});

  // Small reads from a trickling input check that the dictionary stays referenced across many
  // decompressStream calls.
  auto with = stream_over(std::make_unique<TrickleSource>(input), prepared(trained));
  Bytes got;
  ASSERT_TRUE(drain(*with, 5, got).has_value());
  EXPECT_EQ(got, concat({record, record}));

  auto without = stream_over(std::make_unique<MemorySource>(input));
  got.clear();
  auto result = drain(*without, 64, got);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "Dictionary mismatch");
}

// -------------------------------------------------------- RecordDecompressor

TEST(RecordDecompressor, DecodesRecordsWithAndWithoutDictionaries) {
  const Bytes trained = testing_tools::zstd_train_dictionary(samples("player"), 4096);
  // These bytes do not start with the dictionary magic number, so prepare uses them as raw
  // content.
  const Bytes raw_content = bytes("{\"playerId\":\"\",\"name\":\"player number \",\"stats\":[");
  const Bytes record = samples("player")[7];
  // 1 MiB is within the 16 MiB limit on declared sizes, so the sized frame takes the one-call
  // path. The unstated frame streams and must grow past the tenfold reservation. At 1 MiB the
  // record is also past the room's 256 KiB cap, so decompress_kept always serves it from spill_.
  const Bytes zeros(1 << 20, 0);  // far more than ten times its compressed size
  auto trained_dictionary = prepared(trained);
  auto raw_dictionary = prepared(raw_content);

  struct Case {
    const char* name;
    Bytes input;
    const Dictionary* dictionary;
    Bytes expected;
  };
  const Case cases[] = {
      {"one frame", zstd_compress(record), nullptr, record},
      {"several frames", kMultiFrame, nullptr, kExpected},
      {"empty input", {}, nullptr, {}},
      {"empty frame", zstd_compress({}), nullptr, {}},
      {"output beyond the reservation", zstd_compress(zeros), nullptr, zeros},
      {"frame without a stated size", frame_without_size(record), nullptr, record},
      {"stated and unstated sizes", concat({zstd_compress(kFirst), frame_without_size(kSecond)}), nullptr, kExpected},
      {"unstated size beyond the reservation", frame_without_size(zeros), nullptr, zeros},
      {"trained dictionary", zstd_compress(record, trained), trained_dictionary.get(), record},
      {"raw content dictionary", zstd_compress(record, raw_content), raw_dictionary.get(), record},
      {"dictionary given, frame made without", zstd_compress(record), trained_dictionary.get(), record},
  };
  auto decompressor = RecordDecompressor::create();
  ASSERT_TRUE(decompressor.has_value());
  // Stale contents check that decompress replaces `out` rather than appending to it.
  Bytes out = bytes("stale contents");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = decompressor->decompress(c.input, c.dictionary, out);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(out, c.expected);
    // Into the decompressor's own room: the first time the room may be too
    // small (and grows), the second time it is not.
    for (int time = 0; time < 2; ++time) {
      // The first call may fail to fit the room, go through spill_, and grow the room. The second
      // call then fits straight into the room, unless the record is beyond the cap.
      auto kept = decompressor->decompress_kept(c.input, c.dictionary);
      ASSERT_TRUE(kept.has_value()) << kept.error().message();
      EXPECT_EQ(Bytes(kept->begin(), kept->end()), c.expected);
    }
  }
}

TEST(RecordDecompressor, FailuresCarryTheirTextsAndLeaveTheContextUsable) {
  const Bytes trained = testing_tools::zstd_train_dictionary(samples("game"), 4096);
  const Bytes other_trained = testing_tools::zstd_train_dictionary(samples("stadium"), 4096);
  const Bytes record = samples("game")[3];
  const Bytes with_dictionary = zstd_compress(record, trained);
  const Bytes frame = zstd_compress(kFirst);
  auto other_dictionary = prepared(other_trained);

  struct Case {
    const char* name;
    Bytes input;
    const Dictionary* dictionary;
    std::string message;
  };
  const Case cases[] = {
      {"cut inside the only frame", first(frame, frame.size() - 1), nullptr, "incomplete frame"},
      {"cut inside the second frame", concat({frame, first(frame, 9)}), nullptr, "incomplete frame"},
      {"garbage", bytes("definitely not a zstandard frame"), nullptr, "Unknown frame descriptor"},
      {"garbage after a frame", concat({frame, bytes("junk")}), nullptr, "Unknown frame descriptor"},
      {"missing dictionary", with_dictionary, nullptr, "Dictionary mismatch"},
      {"wrong dictionary", with_dictionary, other_dictionary.get(), "Dictionary mismatch"},
  };
  auto decompressor = RecordDecompressor::create();
  ASSERT_TRUE(decompressor.has_value());
  // A record decoded into the decompressor's room first, so that the failing
  // records are tried there before they go the usual way.
  ASSERT_TRUE(decompressor->decompress_kept(frame, nullptr).has_value());
  Bytes out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cut, garbage and dictionary failures all come from the streaming path, which empties `out`
    // and resets the session.
    auto result = decompressor->decompress(c.input, c.dictionary, out);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_TRUE(out.empty());
    // The room attempt fails first; decompress_kept then falls back to decompress and so reports
    // the same text.
    auto kept = decompressor->decompress_kept(c.input, c.dictionary);
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error().message(), c.message);
    // The same context decodes the next record as if nothing had happened.
    ASSERT_TRUE(decompressor->decompress(frame, nullptr, out).has_value());
    EXPECT_EQ(out, kFirst);
  }
}

TEST(Dictionary, MalformedTrainedDictionaryIsRefused) {
  // The dictionary magic number 0xEC30A437 (little-endian) promises a
  // trained dictionary; what follows is not one.
  Bytes malformed = {0x37, 0xA4, 0x30, 0xEC, 1, 2, 3, 4};
  // Pads the candidate with 0xff bytes up to 64 bytes after the magic number and four bytes.
  malformed.resize(64, 0xff);
  // ZSTD_createDDict returns null for it, which prepare turns into an InvalidData error.
  auto result = Dictionary::prepare(malformed);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "invalid Zstandard dictionary");
}

}  // namespace
}  // namespace platform::zstd
