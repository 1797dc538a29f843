/*
 * Holds a JSON document as plain nodes and members placed in blocks taken by take(). Nothing is
 * freed until the tree is dropped. The set_* builders turn a node into a given kind. copy_into
 * builds a tree from Json, and copy_node copies one tree into another. resolve, add_place and
 * remove edit the tree by Pointer. Output goes through the shared TextSink pieces, and json_size
 * counts the same bytes. layout_ is bumped whenever member or element storage is replaced or
 * shifted.
 */
#include "platform/json/tree.h"

#include "platform/json/text_sink.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <utility>

namespace platform::json {

namespace {

using Node = Tree::Node;
using Member = Tree::Member;

// The first block holds a small document whole; later blocks double, up to
// a size past which a block is as large as what asked for it.
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kLargestBlock = 64 * 1024;

// Every piece of storage starts at the alignment any value needs.
std::size_t aligned(std::size_t bytes) {
  // Rounds up to a multiple of the alignment: with an alignment of 16, 5 becomes 16, 17 becomes 32
  // and 0 stays 0.
  return (bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

// A scalar as the Json that write_json() and json_text_size() know; no
// scalar allocates.
Json scalar_json(const Node& node) {
  // Only reached for scalars. Null and any non-scalar fall to the default, which is a null Json.
  switch (node.kind) {
    case Tree::Kind::Boolean: return Json(node.boolean);
    case Tree::Kind::Signed: return Json(node.signed_number);
    case Tree::Kind::Unsigned: return Json(node.unsigned_number);
    case Tree::Kind::Real: return Json(node.real);
    default: return Json();
  }
}

// Integers are counted as write_json() writes them, in decimal; reals are
// counted by json_text_size() itself.
template <typename Integer>
std::size_t integer_size(Integer value) {
  // A 64-bit integer takes at most 20 digits and a sign, so 24 bytes always suffice.
  char digits[24];
  return static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
}

// Written through the same cursor and pieces as write_json(), so that the
// text is the same byte for byte.
void append_node(text::TextSink& out, const Node& node) {
  switch (node.kind) {
    case Tree::Kind::Signed:
      text::put_integer(out, node.signed_number);
      return;
    case Tree::Kind::Unsigned:
      text::put_integer(out, node.unsigned_number);
      return;
    case Tree::Kind::Real:
      text::put_real(out, node.real);
      return;
    case Tree::Kind::Boolean:
      out.put(node.boolean ? std::string_view("true") : std::string_view("false"));
      return;
    case Tree::Kind::String:
      text::put_string(out, node.string());
      return;
    case Tree::Kind::Array:
      out.put('[');
      for (std::uint32_t i = 0; i < node.size; ++i) {
        if (i != 0) out.put(',');
        append_node(out, node.elements[i]);
      }
      out.put(']');
      return;
    case Tree::Kind::Object:
      out.put('{');
      for (std::uint32_t i = 0; i < node.size; ++i) {
        text::put_key(out, node.members[i].key, i == 0);
        append_node(out, node.members[i].value);
      }
      out.put('}');
      return;
    case Tree::Kind::Null:
      out.put("null");
      return;
  }
}

std::size_t node_size(const Node& node) {
  switch (node.kind) {
    case Tree::Kind::Signed: return integer_size(node.signed_number);
    case Tree::Kind::Unsigned: return integer_size(node.unsigned_number);
    case Tree::Kind::Boolean: return node.boolean ? 4 : 5;
    case Tree::Kind::String: return json_string_size(node.string());
    case Tree::Kind::Array: {
      // Brackets plus one comma between each pair of items. For [1,22] that is 2 + 1 + 1 + 2 = 6.
      std::size_t size = 2 + (node.size == 0 ? 0 : node.size - 1);
      for (std::uint32_t i = 0; i < node.size; ++i) size += node_size(node.elements[i]);
      return size;
    }
    case Tree::Kind::Object: {
      std::size_t size = 2 + (node.size == 0 ? 0 : node.size - 1);
      for (std::uint32_t i = 0; i < node.size; ++i) {
        // Each member adds its key as json_string_size counts it, 1 for the ':', and its value.
        size += json_string_size(node.members[i].key) + 1 + node_size(node.members[i].value);
      }
      return size;
    }
    case Tree::Kind::Null: return 4;
    // Only Real reaches here, and it is counted through the Json writer's own count.
    default: return json_text_size(scalar_json(node));
  }
}

Json node_json(const Node& node) {
  switch (node.kind) {
    case Tree::Kind::String: return Json(std::string(node.string()));
    case Tree::Kind::Array: {
      Json array = Json::array();
      auto& elements = array.get_ref<Json::array_t&>();
      elements.reserve(node.size);
      for (std::uint32_t i = 0; i < node.size; ++i) elements.push_back(node_json(node.elements[i]));
      return array;
    }
    case Tree::Kind::Object: {
      Json object = Json::object();
      // Keys of a tree are unique (its builders see to that): members go in
      // as they are, in order.
      auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
      // Members are placed straight into the object's container by position, without a lookup per
      // key.
      members.reserve(node.size);
      for (std::uint32_t i = 0; i < node.size; ++i) {
        members.emplace_back(std::string(node.members[i].key), node_json(node.members[i].value));
      }
      return object;
    }
    default: return scalar_json(node);
  }
}

}  // namespace

// Requests are rounded up first. When the current block lacks room, a new block is taken and the
// rest of the old one is left unused.
void* Tree::take(std::size_t bytes) {
  bytes = aligned(bytes);
  if (bytes > left_) {
    // The block size doubles with each block already taken: 4096, 8192, 16384, 32768, then 65536
    // from the fifth block on. The shift is capped so it never overflows.
    const std::size_t grown = std::min(kLargestBlock, kFirstBlock << std::min<std::size_t>(blocks_.size(), 6));
    // A request larger than the step gets a block of exactly its own rounded size.
    const std::size_t size = std::max(bytes, grown);
    if (blocks_.empty()) blocks_.reserve(4);
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
    // stored_ counts every block's full size, used or not.
    stored_ += size;
  }
  void* place = free_;
  free_ += bytes;
  left_ -= bytes;
  return place;
}

void Tree::set_boolean(Node& node, bool value) {
  // Resetting the node first clears the fields of whatever kind it held before.
  node = Node();
  node.kind = Kind::Boolean;
  node.boolean = value;
}

void Tree::set_signed(Node& node, std::int64_t value) {
  node = Node();
  node.kind = Kind::Signed;
  node.signed_number = value;
}

void Tree::set_unsigned(Node& node, std::uint64_t value) {
  node = Node();
  node.kind = Kind::Unsigned;
  node.unsigned_number = value;
}

void Tree::set_real(Node& node, double value) {
  node = Node();
  node.kind = Kind::Real;
  node.real = value;
}

const char* Tree::copy_text(std::string_view text) {
  // An empty text is the empty literal, so that every text the tree hands
  // out points somewhere (the writer copies texts with memcpy, which takes
  // no null pointer).
  if (text.empty()) return "";
  void* room = take(text.size());
  std::memcpy(room, text.data(), text.size());
  return static_cast<const char*>(room);
}

void Tree::set_string(Node& node, std::string_view value) {
  const char* text = copy_text(value);
  node = Node();
  node.kind = Kind::String;
  // Lengths are stored in 32 bits.
  node.size = static_cast<std::uint32_t>(value.size());
  node.text = text;
}

template <typename Item>
Item* Tree::make_items(std::uint32_t count) {
  Item* items = static_cast<Item*>(take(sizeof(Item) * count));
  // Items are default-constructed in place, because take() returns raw storage.
  for (std::uint32_t i = 0; i < count; ++i) new (&items[i]) Item();
  return items;
}

template <typename Item>
Item* Tree::grow_items(Item* items, std::uint32_t size, std::uint32_t& capacity) {
  // Storage grows only when full, doubling from a minimum of 4: 0 becomes 4, 4 becomes 8. Existing
  // items are copied into the new room.
  if (size < capacity) return items;
  // The old room stays taken until the tree is dropped.
  ++layout_;
  const std::uint32_t room = std::max<std::uint32_t>(4, 2 * capacity);
  Item* grown = static_cast<Item*>(take(sizeof(Item) * room));
  std::uninitialized_copy_n(items, size, grown);
  capacity = room;
  return grown;
}

namespace {

// `node` as an empty container of `kind` with room for `count` items.
void become_container(Node& node, Tree::Kind kind, std::uint32_t count) {
  node = Node();
  node.kind = kind;
  node.size = count;
  node.capacity = count;
}

}  // namespace

Tree::Node* Tree::set_array(Node& node, std::uint32_t count) {
  ++layout_;
  // All count items are made and counted in size; the caller fills each one.
  Node* elements = make_items<Node>(count);
  become_container(node, Kind::Array, count);
  node.elements = elements;
  return elements;
}

Tree::Member* Tree::set_object(Node& node, std::uint32_t count) {
  ++layout_;
  Member* members = make_items<Member>(count);
  become_container(node, Kind::Object, count);
  node.members = members;
  return members;
}

void Tree::set_key(Member& member, std::string_view key) {
  // The key is copied into the tree, so the caller's text need not outlive the call.
  member.key = std::string_view(copy_text(key), key.size());
}

namespace {

// Whether two names of the same length, whose first bytes are equal, are
// equal. Member names are short: a loop here costs less than a call.
bool same_rest(std::string_view name, std::string_view key) {
  // Starts at 1 because the caller has already compared the first bytes and the lengths.
  for (std::size_t i = 1; i < key.size(); ++i) {
    if (name[i] != key[i]) return false;
  }
  return true;
}

// Position of the first member named `key`, or the member count when absent.
std::uint32_t member_position(const Node& object, std::string_view key) {
  for (std::uint32_t i = 0; i < object.size; ++i) {
    // Names of other lengths or first bytes are passed over without a call
    // to compare the rest: most members differ there.
    const std::string_view name = object.members[i].key;
    if (name.size() != key.size()) continue;
    // The empty test comes first, so name[0] is never read for an empty key.
    if (key.empty() || (name[0] == key[0] && same_rest(name, key))) return i;
  }
  return object.size;
}

}  // namespace

Tree::Node* Tree::find_member(Node& object, std::string_view key) {
  const std::uint32_t position = member_position(object, key);
  return position == object.size ? nullptr : &object.members[position].value;
}

Tree::Node& Tree::append_member(Node& object, std::string_view key) {
  // Growth may move the members. A pointer taken earlier to a member's value then refers to the
  // old, abandoned copy.
  object.members = grow_items(object.members, object.size, object.capacity);
  Member* member = new (&object.members[object.size]) Member();
  ++object.size;
  set_key(*member, key);
  return member->value;
}

Tree::Node& Tree::insert_element(Node& array, std::uint32_t position) {
  array.elements = grow_items(array.elements, array.size, array.capacity);
  if (position < array.size) {
    ++layout_;
    // Shifts the tail one slot right. Room is assured by the growth above, and memmove allows the
    // overlap.
    std::memmove(static_cast<void*>(array.elements + position + 1), array.elements + position,
                 sizeof(Node) * (array.size - position));
  }
  Node* element = new (&array.elements[position]) Node();
  ++array.size;
  return *element;
}

namespace {

// The value that `token` names inside `container`, or nullptr.
Node* child(Node& container, const Pointer::Token& token) {
  if (container.kind == Tree::Kind::Object) return Tree::find_member(container, token.name);
  // Objects match by name, so "01" can be a key. Arrays match by index; kNoIndex is never below
  // the size, so "-" and non-index tokens name nothing.
  if (container.kind == Tree::Kind::Array) return token.index >= container.size ? nullptr : &container.elements[token.index];
  return nullptr;
}

}  // namespace

Tree::Node* Tree::resolve(const Pointer& path) {
  if (!path.valid()) return nullptr;
  Node* current = &root_;
  for (const Pointer::Token& token : path.tokens()) {
    current = child(*current, token);
    if (current == nullptr) return nullptr;
  }
  return current;
}

Tree::Node* Tree::resolve_parent(const Pointer& path) {
  const std::vector<Pointer::Token>& tokens = path.tokens();
  if (tokens.empty()) return nullptr;
  Node* current = &root_;
  // Walks all tokens but the last and stops at the first missing step. The parent returned may
  // still be a scalar; callers check its kind.
  for (std::size_t i = 0; i + 1 < tokens.size() && current != nullptr; ++i) current = child(*current, tokens[i]);
  return current;
}

Tree::Node* Tree::add_place(const Pointer& path) {
  if (!path.valid()) return nullptr;
  // The empty pointer yields the root itself, for the caller to overwrite.
  if (path.tokens().empty()) return &root_;
  Node* parent = resolve_parent(path);
  return parent == nullptr ? nullptr : add_child(*parent, path.tokens().back());
}

Tree::Node* Tree::add_child(Node& parent, const Pointer::Token& last) {
  if (parent.kind == Kind::Object) {
    Node* present = find_member(parent, last.name);
    // A present member is returned in place, so adding over it keeps its position in the order.
    return present != nullptr ? present : &append_member(parent, last.name);
  }
  if (parent.kind == Kind::Array) {
    // "-" appends, and an index equal to the size also appends. kNoIndex is above any size, so it
    // fails.
    const std::size_t position = last.is_end_of_array() ? parent.size : last.index;
    if (position > parent.size) return nullptr;
    return &insert_element(parent, static_cast<std::uint32_t>(position));
  }
  return nullptr;
}

bool Tree::remove(const Pointer& path) {
  // The whole document cannot be removed.
  if (!path.valid() || path.tokens().empty()) return false;
  Node* parent = resolve_parent(path);
  if (parent == nullptr) return false;
  const Pointer::Token& last = path.tokens().back();
  if (parent->kind == Kind::Object) {
    const std::uint32_t position = member_position(*parent, last.name);
    if (position == parent->size) return false;
    ++layout_;
    // The last member is copied into the gap, so removal costs one copy but reorders: removing b
    // from a,b,c,d leaves a,d,c. Removing the last member copies it onto itself.
    parent->members[position] = parent->members[parent->size - 1];
    --parent->size;
    return true;
  }
  if (parent->kind == Kind::Array) {
    if (last.index >= parent->size) return false;
    ++layout_;
    // Elements after the removed one shift left one slot, keeping array order.
    std::memmove(static_cast<void*>(parent->elements + last.index), parent->elements + last.index + 1,
                 sizeof(Node) * (parent->size - last.index - 1));
    --parent->size;
    return true;
  }
  return false;
}

void Tree::append_json(std::string& out) const {
  // The sink cuts the string back to what was written when it goes out of scope.
  text::TextSink sink(out);
  append_node(sink, root_);
}

std::size_t Tree::json_size() const { return node_size(root_); }

Json Tree::to_json() const { return node_json(root_); }

namespace {

void copy_into(Tree& tree, Node& node, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    // A discarded value is stored as null.
    case Json::value_t::discarded: Tree::set_null(node); return;
    case Json::value_t::boolean: Tree::set_boolean(node, value.get<bool>()); return;
    case Json::value_t::number_integer: Tree::set_signed(node, value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: Tree::set_unsigned(node, value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: Tree::set_real(node, value.get<double>()); return;
    case Json::value_t::string: tree.set_string(node, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      const auto& elements = value.get_ref<const Json::array_t&>();
      Node* into = tree.set_array(node, static_cast<std::uint32_t>(elements.size()));
      for (std::size_t i = 0; i < elements.size(); ++i) copy_into(tree, into[i], elements[i]);
      return;
    }
    case Json::value_t::object: {
      // Members are read by position in their stored order, so the tree keeps the Json's member
      // order.
      const auto& members = static_cast<const Json::object_t::Container&>(value.get_ref<const Json::object_t&>());
      Member* into = tree.set_object(node, static_cast<std::uint32_t>(members.size()));
      for (std::size_t i = 0; i < members.size(); ++i) {
        tree.set_key(into[i], members[i].first);
        copy_into(tree, into[i].value, members[i].second);
      }
      return;
    }
    case Json::value_t::binary: Tree::set_null(node); return;  // never in a document of this system
  }
}

}  // namespace

namespace {

void copy_node(Tree& tree, Node& out, const Node& from) {
  switch (from.kind) {
    case Tree::Kind::String: tree.set_string(out, from.string()); return;
    case Tree::Kind::Array: {
      Node* into = tree.set_array(out, from.size);
      for (std::uint32_t i = 0; i < from.size; ++i) copy_node(tree, into[i], from.elements[i]);
      return;
    }
    case Tree::Kind::Object: {
      Member* into = tree.set_object(out, from.size);
      for (std::uint32_t i = 0; i < from.size; ++i) {
        tree.set_key(into[i], from.members[i].key);
        copy_node(tree, into[i].value, from.members[i].value);
      }
      return;
    }
    // Scalars are copied by value.
    default: out = from; return;  // scalars hold nothing in storage
  }
}

}  // namespace

namespace {

// The storage that copy_node() takes for what `node` holds.
std::size_t storage_of(const Node& node) {
  switch (node.kind) {
    // Each term matches one take() call by copy_node, rounded as take() rounds it. An empty string
    // or key takes nothing, because copy_text returns the literal without calling take().
    case Tree::Kind::String: return aligned(node.size);
    case Tree::Kind::Array: {
      std::size_t bytes = aligned(sizeof(Node) * node.size);
      for (std::uint32_t i = 0; i < node.size; ++i) bytes += storage_of(node.elements[i]);
      return bytes;
    }
    case Tree::Kind::Object: {
      std::size_t bytes = aligned(sizeof(Member) * node.size);
      for (std::uint32_t i = 0; i < node.size; ++i) {
        bytes += aligned(node.members[i].key.size()) + storage_of(node.members[i].value);
      }
      return bytes;
    }
    default: return 0;
  }
}

}  // namespace

Tree Tree::compact_copy() const {
  Tree copy;
  // One block of exactly the storage the copy takes.
  const std::size_t bytes = storage_of(root_);
  // A tree of scalars and empty items takes nothing, so no block is made.
  if (bytes != 0) {
    copy.blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
    copy.free_ = copy.blocks_.back().get();
    copy.left_ = bytes;
    copy.stored_ = bytes;
  }
  copy_node(copy, copy.root_, root_);
  return copy;
}

// The node is overwritten with a copy of value. Storage its old content used stays taken.
void Tree::set_value(Node& node, const Json& value) { copy_into(*this, node, value); }

Tree Tree::from_json(const Json& value) {
  Tree tree;
  // The root starts as a default Node and is overwritten by the copy.
  copy_into(tree, tree.root_, value);
  return tree;
}

}  // namespace platform::json
