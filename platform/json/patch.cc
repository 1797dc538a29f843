#include "platform/json/patch.h"

#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace platform::json {

namespace {

using Members = Json::object_t::Container;  // the vector of (const key, value) behind an object
using Member = Members::value_type;

Unexpected<PatchError> invalid_pointer() { return Unexpected(PatchError(PatchError::Kind::InvalidPointer)); }

using Token = Pointer::Token;

// Position of the member named `key`, or the member count when absent.
// Names of other lengths or first bytes are passed over without a call to
// compare the rest: most members differ there.
std::size_t find_member(const Members& members, std::string_view key) {
  const std::size_t size = key.size();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string& name = members[i].first;
    if (name.size() != size) continue;
    if (size == 0 || (name[0] == key[0] && std::memcmp(name.data(), key.data(), size) == 0)) return i;
  }
  return members.size();
}

// The helpers below report "no such place" as nullptr or false, the only way
// they fail (InvalidPointer): plain results keep the per-operation path free of
// result objects.

// The value that `token` names inside `container`, or nullptr.
Json* child(Json& container, const Token& token) {
  if (container.is_object()) {
    Members& members = container.get_ref<Json::object_t&>();
    std::size_t position = find_member(members, token.name);
    return position == members.size() ? nullptr : &members[position].second;
  }
  if (container.is_array()) {
    Json::array_t& elements = container.get_ref<Json::array_t&>();
    return token.index >= elements.size() ? nullptr : &elements[token.index];
  }
  return nullptr;
}

// The existing value a pointer names, or nullptr.
Json* resolve(Json& document, const Pointer& pointer) {
  if (!pointer.valid()) return nullptr;
  Json* current = &document;
  for (const Token& token : pointer.tokens()) {
    current = child(*current, token);
    if (current == nullptr) return nullptr;
  }
  return current;
}

// The container that holds the last token of a pointer with tokens, or
// nullptr.
Json* resolve_parent(Json& document, const Pointer& pointer) {
  const std::vector<Token>& tokens = pointer.tokens();
  Json* current = &document;
  for (std::size_t i = 0; i + 1 < tokens.size() && current != nullptr; ++i) current = child(*current, tokens[i]);
  return current;
}

// Where an add puts its value, found before anything changes so that a move
// can still undo its remove when the add cannot happen.
struct AddPlace {
  enum class Kind { Whole, NewMember, PresentMember, ArrayInsert };
  Kind kind = Kind::Whole;
  Json* container = nullptr;
  std::size_t position = 0;      // member position or array index
  const Token* key = nullptr;    // NewMember only
};

bool find_add_place(Json& document, const Pointer& path, AddPlace& place) {
  if (!path.valid()) return false;
  if (path.tokens().empty()) {
    place.container = &document;
    return true;
  }
  place.container = resolve_parent(document, path);
  if (place.container == nullptr) return false;
  const Token& last = path.tokens().back();
  if (place.container->is_object()) {
    Members& members = place.container->get_ref<Json::object_t&>();
    place.position = find_member(members, last.name);
    place.kind = place.position == members.size() ? AddPlace::Kind::NewMember : AddPlace::Kind::PresentMember;
    place.key = &last;
    return true;
  }
  if (place.container->is_array()) {
    std::size_t size = place.container->get_ref<Json::array_t&>().size();
    place.kind = AddPlace::Kind::ArrayInsert;
    place.position = last.is_end_of_array() ? size : last.index;
    return place.position <= size;
  }
  return false;
}

void add_at(AddPlace& place, Json& value) {
  switch (place.kind) {
    // A swap leaves the value replaced to the caller's `value`, to be
    // destroyed with it.
    case AddPlace::Kind::Whole:
      place.container->swap(value);
      return;
    case AddPlace::Kind::NewMember:
      // A new member goes after the last one.
      static_cast<Members&>(place.container->get_ref<Json::object_t&>()).emplace_back(place.key->name, std::move(value));
      return;
    case AddPlace::Kind::PresentMember:
      static_cast<Members&>(place.container->get_ref<Json::object_t&>())[place.position].second.swap(value);
      return;
    case AddPlace::Kind::ArrayInsert: {
      Json::array_t& elements = place.container->get_ref<Json::array_t&>();
      elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(place.position), std::move(value));
      return;
    }
  }
}

// Keys are const inside an object's member vector, so a member is replaced by
// destroying it and constructing the new one in its storage.
void rebuild_member(Members& members, std::size_t position, std::string key, Json value) {
  Member* slot = &members[position];
  slot->~Member();
  new (slot) Member(std::move(key), std::move(value));
}

// Takes the member at `position` out by moving the object's last member into
// its place (swap-remove), the member order every stored document relies on.
Json swap_remove(Members& members, std::size_t position) {
  Json removed = std::move(members[position].second);
  std::size_t last = members.size() - 1;
  if (position != last) {
    std::string last_key = members[last].first;
    Json last_value = std::move(members[last].second);
    rebuild_member(members, position, std::move(last_key), std::move(last_value));
  }
  members.pop_back();
  return removed;
}

// Exactly reverses swap_remove: the member now at `position` (the former last
// one) goes back to the end, and the removed member back to its place.
void undo_swap_remove(Members& members, std::size_t position, std::string key, Json value) {
  if (position == members.size()) {
    members.emplace_back(std::move(key), std::move(value));
    return;
  }
  std::string moved_key = members[position].first;
  Json moved_value = std::move(members[position].second);
  rebuild_member(members, position, std::move(key), std::move(value));
  members.emplace_back(std::move(moved_key), std::move(moved_value));
}

// What a remove took out, and from where, so that it can be put back.
struct Removed {
  Json value;
  Json* container = nullptr;
  std::size_t position = 0;
  const Token* key = nullptr;  // the member's name; unused for an array element
};

bool remove_at(Json& document, const Pointer& path, Removed& removed) {
  // The whole document cannot be removed.
  if (!path.valid() || path.tokens().empty()) return false;
  removed.container = resolve_parent(document, path);
  if (removed.container == nullptr) return false;
  removed.key = &path.tokens().back();
  if (removed.container->is_object()) {
    Members& members = removed.container->get_ref<Json::object_t&>();
    removed.position = find_member(members, removed.key->name);
    if (removed.position == members.size()) return false;
    removed.value = swap_remove(members, removed.position);
    return true;
  }
  if (removed.container->is_array()) {
    Json::array_t& elements = removed.container->get_ref<Json::array_t&>();
    removed.position = removed.key->index;
    if (removed.position >= elements.size()) return false;
    auto at = elements.begin() + static_cast<std::ptrdiff_t>(removed.position);
    removed.value = std::move(*at);
    elements.erase(at);
    return true;
  }
  return false;
}

void put_back(Removed& removed) {
  if (removed.container->is_object()) {
    undo_swap_remove(removed.container->get_ref<Json::object_t&>(), removed.position, removed.key->name,
                     std::move(removed.value));
  } else {
    Json::array_t& elements = removed.container->get_ref<Json::array_t&>();
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(removed.position), std::move(removed.value));
  }
}

bool move_value(Json& document, const Pointer& from, const Pointer& path) {
  if (path.is_proper_descendant_of(from)) return false;
  Removed removed;
  if (!remove_at(document, from, removed)) return false;
  AddPlace place;
  if (!find_add_place(document, path, place)) {
    // Leave the document as it was: a failing operation changes nothing.
    put_back(removed);
    return false;
  }
  add_at(place, removed.value);
  return true;
}

// What applying one operation came to; a plain value, so that applying a
// list of operations builds no result object per operation.
enum class Outcome { Applied, InvalidPointer, TestFailed };

Outcome test_value(Json& document, const Pointer& path, const Json& value) {
  Json* target = resolve(document, path);
  if (target == nullptr) return Outcome::InvalidPointer;
  return strict_equal(*target, value) ? Outcome::Applied : Outcome::TestFailed;
}

// Applies one operation; add and replace take `value`, leaving in it what
// they replaced (or nothing).
Outcome apply_split(Json& document, PatchOperation::Op op, const Pointer& path, const Pointer* from, Json& value) {
  using Op = PatchOperation::Op;
  switch (op) {
    case Op::Add: {
      AddPlace place;
      if (!find_add_place(document, path, place)) break;
      add_at(place, value);
      return Outcome::Applied;
    }
    case Op::Remove: {
      Removed removed;
      if (!remove_at(document, path, removed)) break;
      return Outcome::Applied;
    }
    case Op::Replace: {
      Json* target = resolve(document, path);
      if (target == nullptr) break;
      target->swap(value);
      return Outcome::Applied;
    }
    case Op::Move:
      if (!move_value(document, *from, path)) break;
      return Outcome::Applied;
    case Op::Copy: {
      const Json* source = resolve(document, *from);
      if (source == nullptr) break;
      Json copy = *source;
      AddPlace place;
      if (!find_add_place(document, path, place)) break;
      add_at(place, copy);
      return Outcome::Applied;
    }
    case Op::Test:
      return test_value(document, path, value);
  }
  return Outcome::InvalidPointer;
}

Expected<void, PatchError> result_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::Applied: return {};
    case Outcome::InvalidPointer: return invalid_pointer();
    case Outcome::TestFailed: return Unexpected(PatchError(PatchError::Kind::TestFailed));
  }
  return invalid_pointer();
}

Expected<std::string, std::string> string_member(const Json& operation, const char* name, std::size_t index) {
  auto it = operation.find(name);
  if (it == operation.end()) return Unexpected("operation " + std::to_string(index) + ": missing \"" + name + "\"");
  if (!it->is_string()) {
    return Unexpected("operation " + std::to_string(index) + ": \"" + name + "\" is not a string");
  }
  return it->get<std::string>();
}

}  // namespace

std::string PatchError::message() const {
  return kind_ == Kind::InvalidPointer ? "invalid pointer" : "test failed";
}

std::string PatchError::debug() const { return kind_ == Kind::InvalidPointer ? "InvalidPointer" : "TestFailed"; }

Expected<void, PatchError> apply_operation(Json& document, const PatchOperation& operation) {
  using Op = PatchOperation::Op;
  const Pointer path(operation.path);
  if (operation.op == Op::Test) return result_of(test_value(document, path, operation.value));
  const bool has_from = operation.op == Op::Move || operation.op == Op::Copy;
  const Pointer from(has_from ? operation.from : std::string());
  // Add and replace take their value; the operation's own stays as it is.
  Json value = operation.op == Op::Add || operation.op == Op::Replace ? operation.value : Json();
  return result_of(apply_split(document, operation.op, path, &from, value));
}

Expected<void, PatchError> apply_patch(Json& document, std::span<PointerOperation> operations) {
  for (PointerOperation& operation : operations) {
    Outcome outcome = apply_split(document, operation.op, *operation.path, operation.from, operation.value);
    if (outcome != Outcome::Applied) return result_of(outcome);
  }
  return {};
}

Expected<void, PatchError> apply_patch(Json& document, const std::vector<PatchOperation>& operations) {
  for (const PatchOperation& operation : operations) TRY(apply_operation(document, operation));
  return {};
}

Expected<std::vector<PatchOperation>, std::string> parse_patch_document(const Json& patch) {
  using Op = PatchOperation::Op;
  if (!patch.is_array()) return Unexpected(std::string("a patch document must be an array"));
  std::vector<PatchOperation> operations;
  operations.reserve(patch.size());
  for (std::size_t i = 0; i < patch.size(); ++i) {
    const Json& entry = patch[i];
    if (!entry.is_object()) return Unexpected("operation " + std::to_string(i) + ": not an object");
    std::string name = TRY(string_member(entry, "op", i));
    PatchOperation operation;
    if (name == "add") {
      operation.op = Op::Add;
    } else if (name == "remove") {
      operation.op = Op::Remove;
    } else if (name == "replace") {
      operation.op = Op::Replace;
    } else if (name == "move") {
      operation.op = Op::Move;
    } else if (name == "copy") {
      operation.op = Op::Copy;
    } else if (name == "test") {
      operation.op = Op::Test;
    } else {
      return Unexpected("operation " + std::to_string(i) + ": unknown op \"" + name + "\"");
    }
    operation.path = TRY(string_member(entry, "path", i));
    if (operation.op == Op::Move || operation.op == Op::Copy) operation.from = TRY(string_member(entry, "from", i));
    if (operation.op == Op::Add || operation.op == Op::Replace || operation.op == Op::Test) {
      auto value = entry.find("value");
      if (value == entry.end()) return Unexpected("operation " + std::to_string(i) + ": missing \"value\"");
      operation.value = *value;
    }
    operations.push_back(std::move(operation));
  }
  return operations;
}

}  // namespace platform::json
