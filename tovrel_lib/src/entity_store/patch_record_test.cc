/*
 * Checks decode_patch_record against the record layout in patch_record.h. Each test lays out
 * operations, or raw bytes, with a tape writer's Record builder and resolves ids through a fixed
 * path map. Successful decodes are checked operation by operation through operations_of, and
 * failures by error kind or message. One test uses platform::msgpack::read_json_value as the
 * reference for scalar values, so the record's value decoding and the general decoder must agree
 * value for value and error for error.
 */
#include "tovrel_lib/src/entity_store/patch_record.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/io/byte_source.h"
#include "platform/msgpack/json_value.h"
#include "platform/msgpack/reader.h"
#include "testing/tape/tape_writer.h"

namespace tovrel::entity_store {
namespace {

using platform::json::Json;
using platform::json::PatchOperation;
using testing_tape::Bytes;
using testing_tape::pack_json;
using testing_tape::Record;
using Op = PatchOperation::Op;

// Ids 4 and 5 serve as target and source of move and copy, and 0xffff checks the top of the u16
// range. Any other id, such as 9 below, is unknown.
const std::unordered_map<std::uint16_t, std::string> kPaths = {
    {0, "/a"}, {1, "/b"}, {4, "/target"}, {5, "/source"}, {0xffff, "/last"}};

Result<Patch> decode(const Bytes& bytes) { return decode_patch_record(bytes, kPaths); }
Result<Patch> decode(const Record& record) { return decode(record.bytes()); }

// Expects a successful decode that is not a whole document. On failure it returns an empty list,
// so the caller's size assertion reports the problem instead of indexing past the end.
std::vector<PatchOperation> operations_of(const Record& record) {
  Result<Patch> patch = decode(record);
  EXPECT_TRUE(patch.has_value()) << patch.error().message();
  if (!patch.has_value()) return {};
  EXPECT_FALSE(patch->is_whole_document());
  return patch->operation_list();
}

TEST(PatchRecordTest, DecodesEachOperationWithItsPointersAndValue) {
  auto ops = operations_of(Record()
                               .add(0, 1)
                               .remove(1)
                               .replace(0xffff, "x")
                               .move(4, 5)
                               .copy(5, 4)
                               .test(0, Json{{"k", nullptr}}));
  ASSERT_EQ(ops.size(), 6u);
  EXPECT_EQ(ops[0].op, Op::Add);
  EXPECT_EQ(ops[0].path, "/a");
  EXPECT_EQ(ops[0].value, 1);
  EXPECT_EQ(ops[1].op, Op::Remove);
  EXPECT_EQ(ops[1].path, "/b");
  EXPECT_EQ(ops[2].op, Op::Replace);
  EXPECT_EQ(ops[2].path, "/last");
  EXPECT_EQ(ops[2].value, "x");
  // The first id is the target (path), the second the source (from).
  EXPECT_EQ(ops[3].op, Op::Move);
  EXPECT_EQ(ops[3].path, "/target");
  EXPECT_EQ(ops[3].from, "/source");
  // copy(5, 4) reverses the ids of move(4, 5), so path and from swap too: the roles follow the
  // order of the ids, not the ids themselves.
  EXPECT_EQ(ops[4].op, Op::Copy);
  EXPECT_EQ(ops[4].path, "/source");
  EXPECT_EQ(ops[4].from, "/target");
  EXPECT_EQ(ops[5].op, Op::Test);
  EXPECT_EQ(ops[5].value, (Json{{"k", nullptr}}));
}

TEST(PatchRecordTest, RecordsTooShortForAnOperationAreEmpty) {
  // Each of these has fewer than two bytes, so the decode loop never starts: the empty record, a
  // lone add code and a lone whole-document code all give an empty patch.
  for (const Bytes& bytes : {Bytes{}, Bytes{0}, Bytes{6}}) {
    EXPECT_TRUE(operations_of(Record().raw(bytes)).empty());
  }
  // A single byte after complete operations is ignored too.
  EXPECT_EQ(operations_of(Record().remove(0).raw({9})).size(), 1u);
}

TEST(PatchRecordTest, WholeDocumentEndsTheRecordAndDropsEarlierOperations) {
  // The add before the whole document is dropped. The three 0xff bytes after it would read as code
  // 255 but are never reached. dump() keeping "z" before "a" shows that the members keep their
  // encoded order.
  Result<Patch> patch = decode(Record().add(0, 1).whole(Json{{"z", 1}, {"a", 2}}).raw({0xff, 0xff, 0xff}));
  ASSERT_TRUE(patch.has_value()) << patch.error().message();
  ASSERT_TRUE(patch->is_whole_document());
  EXPECT_EQ(patch->document().dump(), R"({"z":1,"a":2})");
}

TEST(PatchRecordTest, ValueBytesAfterTheFirstValueAreIgnored) {
  Bytes value = pack_json(7);
  value.push_back(0xc1);  // never a valid marker
  // The value field holds 7 followed by 0xc1. Decoding stops after the first value, so the extra
  // byte raises no MsgPackError.
  auto ops = operations_of(Record().op(0, {0}, value));
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].value, 7);
}

// Scalars give the same value, of the same JSON number kind, and the same
// failures as the general MessagePack decoder gives for them.
TEST(PatchRecordTest, ScalarValuesDecodeAsTheGeneralDecoderDoes) {
  const std::vector<Bytes> values = {
      {0x00}, {0x7f}, {0xe0}, {0xff}, {0xc0}, {0xc2}, {0xc3},
      {0xcc, 0xff}, {0xcd, 0x01, 0x2c}, {0xce, 0xff, 0xff, 0xff, 0xff},
      {0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, {0xd0, 0x05}, {0xd0, 0xfb},
      {0xca, 0x3f, 0xc0, 0x00, 0x00},  // float 32 1.5
      {0xcd, 0x01}, {0xce, 0x01, 0x02}, {0xcf},  // integers cut short
  };
  for (const Bytes& value : values) {
    SCOPED_TRACE(testing::PrintToString(value));
    // The reference is read_json_value over the bare value bytes, so whatever it returns, a value
    // or an error, is what the record must give.
    platform::MemorySource source(value);
    platform::msgpack::Reader reader(source);
    auto expected = platform::msgpack::read_json_value(reader);
    Result<Patch> patch = decode(Record().op(0, {0}, value));
    if (!expected.has_value()) {
      ASSERT_FALSE(patch.has_value());
      // Failures must match in text once the reader's error is wrapped in TovrelError.
      EXPECT_EQ(patch.error().message(), TovrelError(expected.error()).message());
      continue;
    }
    ASSERT_TRUE(patch.has_value()) << patch.error().message();
    const Json& got = patch->operation_list().at(0).value;
    EXPECT_EQ(got, *expected);
    // The type is compared on its own, so a value equal in number but of another JSON number kind
    // still fails the test.
    EXPECT_EQ(got.type(), expected->type());
  }
}

TEST(PatchRecordTest, ValuesOfRemoveMoveAndCopyAreDecodedThenIgnored) {
  // Code 1 carries a string and code 3 carries 1. Both decode without error, and only the code and
  // ids survive into the operations.
  auto ops = operations_of(Record().op(1, {0}, pack_json("ignored")).op(3, {4, 5}, pack_json(1)));
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].op, Op::Remove);
  EXPECT_EQ(ops[1].op, Op::Move);
  // ... so they must still be valid MessagePack.
  Result<Patch> bad = decode(Record().op(1, {0}, {0xc1}));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), TovrelError::Kind::MsgPackError);
}

TEST(PatchRecordTest, NanBecomesNull) {
  // A NaN packed by pack_json decodes to JSON null instead of failing or keeping the NaN.
  auto ops = operations_of(Record().op(0, {0}, pack_json(std::numeric_limits<double>::quiet_NaN())));
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_TRUE(ops[0].value.is_null());
}

// The checks within one operation run in this order: path lookups (target,
// then source), value decoding, then the code and the value's presence.
TEST(PatchRecordTest, FailuresComeInCheckOrder) {
  const Bytes bad_value = {0xc1};
  const Bytes bin_value = {0xc4, 0x01, 0x00};
  struct Case {
    const char* name;
    Record record;
    TovrelError::Kind kind;
  };
  // Code 9 with an unknown path gives PathResolutionError, and code 9 with a bad value gives
  // MsgPackError, because both checks run before the code is checked. In the raw cases the bytes
  // are the code, the ids and the length. {0, 0, 0, 0, 5, 1} is an add of path 0 whose length of 5
  // has only one byte behind it. {6, 0, 9, 0xc0} is a whole document of length 9 with only one
  // byte.
  const std::vector<Case> cases = {
      {"unknown path", Record().op(0, {9}, pack_json(1)), TovrelError::Kind::PathResolutionError},
      {"unknown source of move", Record().op(3, {4, 9}, {}), TovrelError::Kind::PathResolutionError},
      {"unknown target before bad value", Record().op(2, {9}, bad_value), TovrelError::Kind::PathResolutionError},
      {"code 9 with unknown path", Record().op(9, {9}, {}), TovrelError::Kind::PathResolutionError},
      {"code 9 with bad value", Record().op(9, {0}, bad_value), TovrelError::Kind::MsgPackError},
      {"code 9", Record().op(9, {0}, pack_json(1)), TovrelError::Kind::InvalidOpCode},
      {"code 255", Record().op(255, {0}, {}), TovrelError::Kind::InvalidOpCode},
      {"code 7", Record().op(7, {0}, {}), TovrelError::Kind::InvalidOpCode},
      {"add without value", Record().op(0, {0}, {}), TovrelError::Kind::InvalidPatchData},
      {"replace without value", Record().op(2, {0}, {}), TovrelError::Kind::InvalidPatchData},
      {"test without value", Record().op(5, {0}, {}), TovrelError::Kind::InvalidPatchData},
      {"bin inside a value", Record().op(0, {0}, bin_value), TovrelError::Kind::MsgPackError},
      {"whole document of length 0", Record().raw({6, 0, 0}), TovrelError::Kind::MsgPackError},
      {"failure after a good operation", Record().add(0, 1).op(0, {9}, {}), TovrelError::Kind::PathResolutionError},
      // Records that end inside an operation.
      {"code and one byte", Record().raw({0, 0}), TovrelError::Kind::InvalidPatchData},
      {"no value length", Record().raw({0, 0, 0}), TovrelError::Kind::InvalidPatchData},
      {"move without source", Record().raw({3, 0, 4, 0}), TovrelError::Kind::InvalidPatchData},
      {"value longer than the record", Record().raw({0, 0, 0, 0, 5, 1}), TovrelError::Kind::InvalidPatchData},
      {"whole document longer than the record", Record().raw({6, 0, 9, 0xc0}), TovrelError::Kind::InvalidPatchData},
      {"whole document without length", Record().raw({6, 0}), TovrelError::Kind::InvalidPatchData},
  };
  // Only the kind is compared; the message goes into the failure output to show what was reported
  // instead.
  for (const Case& c : cases) {
    Result<Patch> patch = decode(c.record);
    ASSERT_FALSE(patch.has_value()) << c.name;
    EXPECT_EQ(patch.error().kind(), c.kind) << c.name << ": " << patch.error().message();
  }
}

TEST(PatchRecordTest, WholeDocumentOfLengthZeroReportsTheEmptyInput) {
  // Bytes 6, 0, 0 are a whole document of length 0. The value reader gets no bytes and fails while
  // reading its first marker, so the result is an IO error rather than InvalidPatchData.
  Result<Patch> patch = decode(Record().raw({6, 0, 0}));
  ASSERT_FALSE(patch.has_value());
  EXPECT_THAT(patch.error().message(), testing::StartsWith("MSGPACKERR IO error while reading marker: "));
}

TEST(PatchRecordTest, ValueNestingIsLimitedFromTheValue) {
  // Builds a value of arrays nested `levels` deep, each holding the next.
  auto nested = [](int levels) {
    Bytes bytes;
    for (int i = 0; i < levels; ++i) bytes.push_back(i + 1 < levels ? 0x91 : 0x90);
    return bytes;
  };
  // 1023 levels decode and 1024 fail, so the depth limit counts from the value's own top level,
  // not from the record around it.
  EXPECT_TRUE(decode(Record().op(0, {0}, nested(1023))).has_value());
  Result<Patch> deep = decode(Record().op(0, {0}, nested(1024)));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "MSGPACKERR depth limit exceeded");
}

}  // namespace
}  // namespace tovrel::entity_store
