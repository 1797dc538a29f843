// RFC 6902 JSON Patch over RFC 6901 JSON Pointers, with this system's rule for
// the order of object members:
//   - add of a member the object lacks appends it after the last member;
//   - add or replace of a present member replaces the value where it stands;
//   - remove takes the member out and moves the object's LAST member into the
//     removed member's place (swap-remove);
//   - move is remove at `from` then add at `path`;
//   - copy is add at `path` of a copy of the value at `from`.
// Array operations follow RFC 6902 ("-" appends on add).
//
// Exactly two failure kinds: InvalidPointer (a path or from that does not lead
// to a place where the operation can act: bad pointer syntax, missing member,
// index out of range or malformed, a scalar parent, moving a value into its
// own child) and TestFailed (a test found a different value, compared with
// strict_equal).
//
// A failing operation leaves the document as it was (a move whose add cannot
// happen puts the removed value back in its place). apply_patch applies
// operations in order and stops at the first failure, leaving the operations
// before it applied to `document`.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/core/expected.h"
#include "platform/json/json.h"
#include "platform/json/pointer.h"

namespace platform::json {

struct PatchOperation {
  enum class Op { Add, Remove, Replace, Move, Copy, Test };
  Op op = Op::Add;
  std::string path;
  std::string from;  // Move and Copy only
  Json value;        // Add, Replace and Test only
};

// The same operation over pointers split once and kept elsewhere (a table of
// paths that many operations share), for patches applied in bulk. Applying it
// takes its value into the document instead of copying it, and leaves there
// what the value replaced.
struct PointerOperation {
  PatchOperation::Op op = PatchOperation::Op::Add;
  const Pointer* path = nullptr;
  const Pointer* from = nullptr;  // Move and Copy only
  Json value;                     // Add, Replace and Test only
};

class PatchError {
 public:
  enum class Kind { InvalidPointer, TestFailed };
  PatchError() = default;
  explicit PatchError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // "invalid pointer" or "test failed".
  std::string message() const;
  // "InvalidPointer" or "TestFailed".
  std::string debug() const;

 private:
  Kind kind_ = Kind::InvalidPointer;
};

Expected<void, PatchError> apply_operation(Json& document, const PatchOperation& operation);
Expected<void, PatchError> apply_patch(Json& document, const std::vector<PatchOperation>& operations);
// Applies operations whose paths (and froms) are set, in order, as
// apply_patch above; add and replace take their values out of the operations.
Expected<void, PatchError> apply_patch(Json& document, std::span<PointerOperation> operations);

// Reads an RFC 6902 patch document (an array of operation objects); used by
// tests and tools. Returns an error text for a malformed patch document.
Expected<std::vector<PatchOperation>, std::string> parse_patch_document(const Json& patch);

}  // namespace platform::json
