#include "platform/json/patch.h"

#include <charconv>
#include <new>
#include <string_view>
#include <utility>

namespace platform::json {

namespace {

using Members = Json::object_t::Container;  // the vector of (const key, value) behind an object
using Member = Members::value_type;

Unexpected<PatchError> invalid_pointer() { return Unexpected(PatchError(PatchError::Kind::InvalidPointer)); }

// JSON Pointer (RFC 6901): "" names the whole document; otherwise each token
// follows a '/', and inside a token "~1" stands for '/' and "~0" for '~'. Any
// other '~' makes the pointer invalid. Reads the next token of `rest` into
// `token` (unescaped) and advances `rest` past it.
Expected<void, PatchError> next_token(std::string_view& rest, std::string& token) {
  if (rest.empty() || rest.front() != '/') return invalid_pointer();
  rest.remove_prefix(1);
  std::size_t end = rest.find('/');
  std::string_view raw = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  token.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '~') {
      token += raw[i];
      continue;
    }
    if (i + 1 == raw.size()) return invalid_pointer();
    char escaped = raw[++i];
    if (escaped == '0') {
      token += '~';
    } else if (escaped == '1') {
      token += '/';
    } else {
      return invalid_pointer();
    }
  }
  return {};
}

// An array index token: "0" or digits without a leading zero ("01", "+1",
// "1e0" and "-" are not indexes).
Expected<std::size_t, PatchError> parse_index(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return invalid_pointer();
  std::size_t index = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
  if (error != std::errc() || end != token.data() + token.size()) return invalid_pointer();
  return index;
}

// Position of the member named `key`, or the member count when absent.
std::size_t find_member(const Members& members, std::string_view key) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].first == key) return i;
  }
  return members.size();
}

// The value that `token` names inside `container`, which must exist.
Expected<Json*, PatchError> child(Json& container, std::string_view token) {
  if (container.is_object()) {
    Members& members = container.get_ref<Json::object_t&>();
    std::size_t position = find_member(members, token);
    if (position == members.size()) return invalid_pointer();
    return &members[position].second;
  }
  if (container.is_array()) {
    Json::array_t& elements = container.get_ref<Json::array_t&>();
    std::size_t index = TRY(parse_index(token));
    if (index >= elements.size()) return invalid_pointer();
    return &elements[index];
  }
  return invalid_pointer();
}

// The existing value a pointer names.
Expected<Json*, PatchError> resolve(Json& document, std::string_view pointer) {
  Json* current = &document;
  std::string token;
  while (!pointer.empty()) {
    TRY(next_token(pointer, token));
    current = TRY(child(*current, token));
  }
  return current;
}

// The container that holds the last token of a non-empty pointer; the last
// token is left in `last`.
Expected<Json*, PatchError> resolve_parent(Json& document, std::string_view pointer, std::string& last) {
  Json* current = &document;
  while (true) {
    TRY(next_token(pointer, last));
    if (pointer.empty()) return current;
    current = TRY(child(*current, last));
  }
}

// Where an add puts its value, found before anything changes so that a move
// can still undo its remove when the add cannot happen.
struct AddPlace {
  enum class Kind { Whole, NewMember, PresentMember, ArrayInsert };
  Kind kind = Kind::Whole;
  Json* container = nullptr;
  std::size_t position = 0;  // member position or array index
  std::string key;           // NewMember only
};

Expected<AddPlace, PatchError> find_add_place(Json& document, std::string_view path) {
  AddPlace place;
  if (path.empty()) {
    place.container = &document;
    return place;
  }
  place.container = TRY(resolve_parent(document, path, place.key));
  if (place.container->is_object()) {
    Members& members = place.container->get_ref<Json::object_t&>();
    place.position = find_member(members, place.key);
    place.kind = place.position == members.size() ? AddPlace::Kind::NewMember : AddPlace::Kind::PresentMember;
    return place;
  }
  if (place.container->is_array()) {
    std::size_t size = place.container->get_ref<Json::array_t&>().size();
    place.kind = AddPlace::Kind::ArrayInsert;
    place.position = place.key == "-" ? size : TRY(parse_index(place.key));
    if (place.position > size) return invalid_pointer();
    return place;
  }
  return invalid_pointer();
}

void add_at(AddPlace& place, Json value) {
  switch (place.kind) {
    case AddPlace::Kind::Whole:
      *place.container = std::move(value);
      return;
    case AddPlace::Kind::NewMember:
      // A new member goes after the last one.
      static_cast<Members&>(place.container->get_ref<Json::object_t&>())
          .emplace_back(std::move(place.key), std::move(value));
      return;
    case AddPlace::Kind::PresentMember:
      static_cast<Members&>(place.container->get_ref<Json::object_t&>())[place.position].second = std::move(value);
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
  std::string key;  // empty for an array element
};

Expected<Removed, PatchError> remove_at(Json& document, std::string_view path) {
  // The whole document cannot be removed.
  if (path.empty()) return invalid_pointer();
  Removed removed;
  removed.container = TRY(resolve_parent(document, path, removed.key));
  if (removed.container->is_object()) {
    Members& members = removed.container->get_ref<Json::object_t&>();
    removed.position = find_member(members, removed.key);
    if (removed.position == members.size()) return invalid_pointer();
    removed.value = swap_remove(members, removed.position);
    return removed;
  }
  if (removed.container->is_array()) {
    Json::array_t& elements = removed.container->get_ref<Json::array_t&>();
    removed.position = TRY(parse_index(removed.key));
    if (removed.position >= elements.size()) return invalid_pointer();
    auto at = elements.begin() + static_cast<std::ptrdiff_t>(removed.position);
    removed.value = std::move(*at);
    elements.erase(at);
    removed.key.clear();
    return removed;
  }
  return invalid_pointer();
}

void put_back(Removed& removed) {
  if (removed.container->is_object()) {
    undo_swap_remove(removed.container->get_ref<Json::object_t&>(), removed.position, std::move(removed.key),
                     std::move(removed.value));
  } else {
    Json::array_t& elements = removed.container->get_ref<Json::array_t&>();
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(removed.position), std::move(removed.value));
  }
}

// True when `path` names a place inside the value at `from` (not `from`
// itself): pointers share tokens textually, so a prefix that ends at a '/'
// boundary is an ancestor.
bool is_proper_descendant(std::string_view path, std::string_view from) {
  return path.size() > from.size() && path.substr(0, from.size()) == from && path[from.size()] == '/';
}

Expected<void, PatchError> move_value(Json& document, std::string_view from, std::string_view path) {
  if (is_proper_descendant(path, from)) return invalid_pointer();
  Removed removed = TRY(remove_at(document, from));
  auto place = find_add_place(document, path);
  if (!place) {
    // Leave the document as it was: a failing operation changes nothing.
    put_back(removed);
    return Unexpected(place.error());
  }
  add_at(*place, std::move(removed.value));
  return {};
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
  switch (operation.op) {
    case Op::Add: {
      AddPlace place = TRY(find_add_place(document, operation.path));
      add_at(place, operation.value);
      return {};
    }
    case Op::Remove:
      TRY(remove_at(document, operation.path));
      return {};
    case Op::Replace: {
      Json* target = TRY(resolve(document, operation.path));
      *target = operation.value;
      return {};
    }
    case Op::Move:
      return move_value(document, operation.from, operation.path);
    case Op::Copy: {
      Json copy = *TRY(resolve(document, operation.from));
      AddPlace place = TRY(find_add_place(document, operation.path));
      add_at(place, std::move(copy));
      return {};
    }
    case Op::Test: {
      Json* target = TRY(resolve(document, operation.path));
      if (!strict_equal(*target, operation.value)) return Unexpected(PatchError(PatchError::Kind::TestFailed));
      return {};
    }
  }
  return invalid_pointer();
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
