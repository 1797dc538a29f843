#include "tovrel_lib/src/entity_store/patch_record.h"

#include <utility>

#include "platform/msgpack/json_value.h"

namespace tovrel::entity_store {

namespace {

using platform::Unexpected;
using platform::json::Json;
using platform::json::PatchOperation;
using platform::json::Pointer;
using platform::json::PointerOperation;

// Why a record did not decode. The decoding loop reports it as a plain value
// and the error is built once, at the end: result objects per field would
// cost more than the fields themselves.
enum class Failure { None, InvalidPatchData, UnknownPath, InvalidOpCode, BadValue };

// Takes fields off the front of a record. Running out of bytes inside an
// operation makes the record invalid.
class RecordCursor {
 public:
  explicit RecordCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - position_; }

  std::uint8_t take_byte() { return bytes_[position_++]; }

  bool take_u16(std::uint16_t& value) {
    if (remaining() < 2) return false;
    value = static_cast<std::uint16_t>((bytes_[position_] << 8) | bytes_[position_ + 1]);
    position_ += 2;
    return true;
  }

  bool take(std::size_t length, std::span<const std::uint8_t>& taken) {
    if (remaining() < length) return false;
    taken = bytes_.subspan(position_, length);
    position_ += length;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// The place a whole document goes: the root.
const Pointer& whole_document_pointer() {
  static const Pointer root{std::string()};
  return root;
}

// Appends the operations of one record to `operations`; on failure some of
// them may have been appended, and a value that does not decode leaves its
// error in `value_error`.
class OperationDecoder {
 public:
  OperationDecoder(std::span<const std::uint8_t> record, const PathMap& path_map) : cursor_(record), paths_(path_map) {}

  Failure decode(std::vector<PointerOperation>& operations) {
    const std::size_t first = operations.size();
    while (cursor_.remaining() >= 2) {
      std::uint8_t code = cursor_.take_byte();
      if (code == static_cast<std::uint8_t>(PatchOpCode::WholeDocument)) {
        std::uint16_t length = 0;
        std::span<const std::uint8_t> bytes;
        if (!cursor_.take_u16(length) || !cursor_.take(length, bytes)) return Failure::InvalidPatchData;
        // The record's result is this document alone.
        operations.resize(first);
        PointerOperation& whole = operations.emplace_back();
        whole.path = &whole_document_pointer();
        return decode_value(bytes, whole.value) ? Failure::None : Failure::BadValue;
      }

      // Built in its place in the list: a failure drops what was appended.
      PointerOperation& operation = operations.emplace_back();
      if (Failure failure = take_path(operation.path); failure != Failure::None) return failure;
      bool has_source = code == static_cast<std::uint8_t>(PatchOpCode::Move) ||
                        code == static_cast<std::uint8_t>(PatchOpCode::Copy);
      if (has_source) {
        if (Failure failure = take_path(operation.from); failure != Failure::None) return failure;
      }
      bool has_value = false;
      if (Failure failure = take_value(operation.value, has_value); failure != Failure::None) return failure;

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
        default: return Failure::InvalidOpCode;
      }
      if (needs_value && !has_value) return Failure::InvalidPatchData;
      // Remove, move and copy ignore any value they carry.
      if (!needs_value && has_value) operation.value = Json();
    }
    return Failure::None;
  }

  platform::msgpack::DecodeError& value_error() { return value_error_; }

 private:
  // The pointer of the next path id, owned by the path map.
  Failure take_path(const Pointer*& pointer) {
    std::uint16_t id = 0;
    if (!cursor_.take_u16(id)) return Failure::InvalidPatchData;
    pointer = paths_.find(id);
    return pointer == nullptr ? Failure::UnknownPath : Failure::None;
  }

  // The value field of an operation: its length, then that many bytes; no
  // value (null, unused) when the length is 0.
  Failure take_value(Json& value, bool& has_value) {
    std::uint16_t length = 0;
    if (!cursor_.take_u16(length)) return Failure::InvalidPatchData;
    if (length == 0) return Failure::None;
    std::span<const std::uint8_t> bytes;
    if (!cursor_.take(length, bytes)) return Failure::InvalidPatchData;
    has_value = true;
    return decode_value(bytes, value) ? Failure::None : Failure::BadValue;
  }

  // One MessagePack JSON value from the front of `bytes`, into `value`.
  bool decode_value(std::span<const std::uint8_t> bytes, Json& value) {
    auto decoded = platform::msgpack::decode_json_value(bytes, value);
    if (decoded) return true;
    value_error_ = std::move(decoded).error();
    return false;
  }

  RecordCursor cursor_;
  const PathMap& paths_;
  platform::msgpack::DecodeError value_error_;
};

TovrelError error_of(Failure failure, platform::msgpack::DecodeError& value_error) {
  switch (failure) {
    case Failure::InvalidPatchData: return TovrelError::invalid_patch_data();
    case Failure::UnknownPath: return TovrelError::path_resolution_error();
    case Failure::InvalidOpCode: return TovrelError::invalid_op_code();
    case Failure::BadValue:
    case Failure::None: break;
  }
  return TovrelError(std::move(value_error));
}

}  // namespace

Result<void> DecodedRecords::decode(std::span<const std::uint8_t> record, const PathMap& path_map,
                                    std::uint32_t time) {
  const std::size_t first = operations_.size();
  OperationDecoder decoder(record, path_map);
  if (Failure failure = decoder.decode(operations_); failure != Failure::None) {
    drop_values(first);
    operations_.resize(first);
    return Unexpected(error_of(failure, decoder.value_error()));
  }
  records_.push_back(Record{time, operations_.size()});
  return {};
}

bool DecodedRecords::is_whole_document(std::size_t record) const {
  const std::size_t first = first_operation(record);
  return records_[record].end - first == 1 && operations_[first].path == &whole_document_pointer();
}

Patch DecodedRecords::patch(std::size_t record) const {
  const std::size_t first = first_operation(record);
  const std::size_t end = records_[record].end;
  if (is_whole_document(record)) return Patch::whole_document(operations_[first].value);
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
  const std::size_t first = first_operation(record);
  auto operations = std::span<PointerOperation>(operations_).subspan(first, records_[record].end - first);
  auto applied = platform::json::apply_patch(document, operations);
  // What the operations did not take is freed now, while it is still in
  // cache, rather than with the whole list.
  for (PointerOperation& operation : operations) platform::json::dismantle(operation.value);
  if (!applied) return Unexpected(TovrelError::json_patch(applied.error()));
  return {};
}

void DecodedRecords::clear() {
  // Room for the records since a checkpoint (tens of records of a few
  // operations each) stays, about 160 KiB at most per tape; a rare larger
  // rebuild, such as a listing of every version, gives its room back.
  constexpr std::size_t kKeptOperations = 4096;
  records_.clear();
  drop_values(0);
  operations_.clear();
  if (operations_.capacity() > kKeptOperations) std::vector<PointerOperation>().swap(operations_);
  if (records_.capacity() > kKeptOperations) std::vector<Record>().swap(records_);
}

void DecodedRecords::drop_values(std::size_t first) noexcept {
  for (std::size_t i = first; i < operations_.size(); ++i) platform::json::dismantle(operations_[i].value);
}

Result<Patch> decode_patch_record(std::span<const std::uint8_t> record, const PathMap& path_map) {
  DecodedRecords decoded;
  TRY(decoded.decode(record, path_map, 0));
  return decoded.patch(0);
}

}  // namespace tovrel::entity_store
