#include "tovrel_lib/src/entity_store/patch_record.h"

#include <algorithm>
#include <optional>

#include "platform/io/byte_source.h"
#include "platform/msgpack/json_value.h"
#include "platform/msgpack/reader.h"

namespace tovrel::entity_store {

namespace {

using platform::Unexpected;
using platform::json::Json;
using platform::json::PatchOperation;

// Takes fields off the front of a record. Running out of bytes inside an
// operation makes the record invalid.
class RecordCursor {
 public:
  explicit RecordCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - position_; }

  std::uint8_t take_byte() { return bytes_[position_++]; }

  Result<std::uint16_t> take_u16() {
    if (remaining() < 2) return Unexpected(TovrelError::invalid_patch_data());
    auto value = static_cast<std::uint16_t>((bytes_[position_] << 8) | bytes_[position_ + 1]);
    position_ += 2;
    return value;
  }

  Result<std::span<const std::uint8_t>> take(std::size_t length) {
    if (remaining() < length) return Unexpected(TovrelError::invalid_patch_data());
    auto taken = bytes_.subspan(position_, length);
    position_ += length;
    return taken;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// The value when it is a single nil, boolean or unsigned integer, as most
// operation values are; nullopt for anything else (and for an integer cut
// short), which the full decoder then reads or rejects.
std::optional<Json> scalar_value(std::span<const std::uint8_t> bytes) {
  constexpr std::uint8_t kPositiveFixintMax = 0x7f;
  constexpr std::uint8_t kNegativeFixintFirst = 0xe0;
  constexpr std::uint8_t kNil = 0xc0, kFalse = 0xc2, kTrue = 0xc3;
  constexpr std::uint8_t kUint8 = 0xcc, kUint64 = 0xcf;
  const std::uint8_t marker = bytes[0];
  if (marker <= kPositiveFixintMax) return Json(std::uint64_t{marker});
  if (marker >= kNegativeFixintFirst) return Json(std::int64_t{static_cast<std::int8_t>(marker)});
  if (marker == kNil) return Json(nullptr);
  if (marker == kFalse) return Json(false);
  if (marker == kTrue) return Json(true);
  if (marker >= kUint8 && marker <= kUint64) {
    const std::size_t width = std::size_t{1} << (marker - kUint8);
    if (bytes.size() < 1 + width) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 1; i <= width; ++i) value = (value << 8) | bytes[i];
    return Json(value);
  }
  return std::nullopt;
}

// One MessagePack JSON value from the front of `bytes`.
Result<Json> decode_value(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) {
    if (std::optional<Json> scalar = scalar_value(bytes)) return std::move(*scalar);
  }
  platform::MemorySource source(bytes);
  platform::msgpack::Reader reader(source);
  return TRY(platform::msgpack::read_json_value(reader));
}

// The pointer text of the next path id, owned by the path map.
Result<const std::string*> resolve_path(RecordCursor& cursor, const PathMap& path_map) {
  std::uint16_t id = TRY(cursor.take_u16());
  auto found = path_map.find(id);
  if (found == path_map.end()) return Unexpected(TovrelError::path_resolution_error());
  return &found->second;
}

// The value field of an operation: its length, then that many bytes.
Result<std::optional<Json>> take_value(RecordCursor& cursor) {
  std::uint16_t length = TRY(cursor.take_u16());
  if (length == 0) return std::optional<Json>();
  auto bytes = TRY(cursor.take(length));
  return std::optional<Json>(TRY(decode_value(bytes)));
}

}  // namespace

Result<Patch> decode_patch_record(std::span<const std::uint8_t> record, const PathMap& path_map) {
  RecordCursor cursor(record);
  std::vector<PatchOperation> operations;
  // The smallest operation takes 5 bytes with a one-byte value; records are
  // mostly a handful of them.
  constexpr std::size_t kSmallestOperation = 6;
  constexpr std::size_t kMostReserved = 64;
  operations.reserve(std::min(record.size() / kSmallestOperation, kMostReserved));
  while (cursor.remaining() >= 2) {
    std::uint8_t code = cursor.take_byte();
    if (code == static_cast<std::uint8_t>(PatchOpCode::WholeDocument)) {
      std::uint16_t length = TRY(cursor.take_u16());
      auto bytes = TRY(cursor.take(length));
      return Patch::whole_document(TRY(decode_value(bytes)));
    }

    // Built in its place in the list: a failure drops the whole list anyway.
    PatchOperation& operation = operations.emplace_back();
    operation.path = *TRY(resolve_path(cursor, path_map));
    bool has_source = code == static_cast<std::uint8_t>(PatchOpCode::Move) ||
                      code == static_cast<std::uint8_t>(PatchOpCode::Copy);
    if (has_source) operation.from = *TRY(resolve_path(cursor, path_map));
    std::optional<Json> value = TRY(take_value(cursor));

    bool needs_value = false;
    switch (code) {
      case static_cast<std::uint8_t>(PatchOpCode::Add):
        operation.op = PatchOperation::Op::Add;
        needs_value = true;
        break;
      case static_cast<std::uint8_t>(PatchOpCode::Remove): operation.op = PatchOperation::Op::Remove; break;
      case static_cast<std::uint8_t>(PatchOpCode::Replace):
        operation.op = PatchOperation::Op::Replace;
        needs_value = true;
        break;
      case static_cast<std::uint8_t>(PatchOpCode::Move): operation.op = PatchOperation::Op::Move; break;
      case static_cast<std::uint8_t>(PatchOpCode::Copy): operation.op = PatchOperation::Op::Copy; break;
      case static_cast<std::uint8_t>(PatchOpCode::Test):
        operation.op = PatchOperation::Op::Test;
        needs_value = true;
        break;
      default: return Unexpected(TovrelError::invalid_op_code());
    }
    if (needs_value) {
      if (!value.has_value()) return Unexpected(TovrelError::invalid_patch_data());
      operation.value = std::move(*value);
    }
  }
  return Patch::operations(std::move(operations));
}

}  // namespace tovrel::entity_store
