#include "tovrel_lib/src/entity_store/patch_record.h"

#include <utility>

#include "platform/msgpack/json_value.h"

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

using platform::json::Pointer;
using platform::json::PointerOperation;

// One MessagePack JSON value from the front of `bytes`, into `value`.
Result<void> decode_value(std::span<const std::uint8_t> bytes, Json& value) {
  TRY(platform::msgpack::decode_json_value(bytes, value));
  return {};
}

// The pointer of the next path id, owned by the path map.
Result<const Pointer*> resolve_path(RecordCursor& cursor, const PathMap& path_map) {
  std::uint16_t id = TRY(cursor.take_u16());
  const Pointer* pointer = path_map.find(id);
  if (pointer == nullptr) return Unexpected(TovrelError::path_resolution_error());
  return pointer;
}

// The value field of an operation: its length, then that many bytes; no
// value (null, unused) when the length is 0.
Result<bool> take_value(RecordCursor& cursor, Json& value) {
  std::uint16_t length = TRY(cursor.take_u16());
  if (length == 0) return false;
  auto bytes = TRY(cursor.take(length));
  TRY(decode_value(bytes, value));
  return true;
}

// The place a whole document goes: the root.
const Pointer& whole_document_pointer() {
  static const Pointer root{std::string()};
  return root;
}

// Appends the operations of one record to `operations`; on failure some of
// them may have been appended.
Result<void> decode_operations(std::span<const std::uint8_t> record, const PathMap& path_map,
                               std::vector<PointerOperation>& operations) {
  const std::size_t first = operations.size();
  RecordCursor cursor(record);
  while (cursor.remaining() >= 2) {
    std::uint8_t code = cursor.take_byte();
    if (code == static_cast<std::uint8_t>(PatchOpCode::WholeDocument)) {
      std::uint16_t length = TRY(cursor.take_u16());
      auto bytes = TRY(cursor.take(length));
      // The record's result is this document alone.
      operations.resize(first);
      PointerOperation& whole = operations.emplace_back();
      whole.path = &whole_document_pointer();
      TRY(decode_value(bytes, whole.value));
      return {};
    }

    // Built in its place in the list: a failure drops what was appended.
    PointerOperation& operation = operations.emplace_back();
    operation.path = TRY(resolve_path(cursor, path_map));
    bool has_source = code == static_cast<std::uint8_t>(PatchOpCode::Move) ||
                      code == static_cast<std::uint8_t>(PatchOpCode::Copy);
    if (has_source) operation.from = TRY(resolve_path(cursor, path_map));
    const bool has_value = TRY(take_value(cursor, operation.value));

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
    if (needs_value && !has_value) return Unexpected(TovrelError::invalid_patch_data());
    // Remove, move and copy ignore any value they carry.
    if (!needs_value && has_value) operation.value = Json();
  }
  return {};
}

}  // namespace

Result<void> DecodedRecords::decode(std::span<const std::uint8_t> record, const PathMap& path_map,
                                    std::uint32_t time) {
  const std::size_t first = operations_.size();
  Result<void> decoded = decode_operations(record, path_map, operations_);
  if (!decoded) {
    operations_.resize(first);
    return decoded;
  }
  records_.push_back(Record{time, operations_.size()});
  return {};
}

Patch DecodedRecords::patch(std::size_t record) const {
  const std::size_t first = first_operation(record);
  const std::size_t end = records_[record].end;
  if (end - first == 1 && operations_[first].path == &whole_document_pointer()) {
    return Patch::whole_document(operations_[first].value);
  }
  std::vector<PatchOperation> operations;
  operations.reserve(end - first);
  for (std::size_t i = first; i < end; ++i) {
    const PointerOperation& decoded = operations_[i];
    PatchOperation& operation = operations.emplace_back();
    operation.op = decoded.op;
    operation.path = decoded.path->text();
    if (decoded.from != nullptr) operation.from = decoded.from->text();
    operation.value = decoded.value;
  }
  return Patch::operations(std::move(operations));
}

Result<void> DecodedRecords::apply(std::size_t record, Json& document) {
  for (std::size_t i = first_operation(record); i < records_[record].end; ++i) {
    auto applied = platform::json::apply_operation(document, std::move(operations_[i]));
    if (!applied) return Unexpected(TovrelError::json_patch(applied.error()));
  }
  return {};
}

void DecodedRecords::clear() {
  // Large enough for the records of a deep rebuild; a rare larger one gives
  // its room back.
  constexpr std::size_t kKeptOperations = 64 * 1024;
  records_.clear();
  operations_.clear();
  if (operations_.capacity() > kKeptOperations) std::vector<PointerOperation>().swap(operations_);
  if (records_.capacity() > kKeptOperations) std::vector<Record>().swap(records_);
}

Result<Patch> decode_patch_record(std::span<const std::uint8_t> record, const PathMap& path_map) {
  DecodedRecords decoded;
  TRY(decoded.decode(record, path_map, 0));
  return decoded.patch(0);
}

}  // namespace tovrel::entity_store
