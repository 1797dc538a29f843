// Tree: a JSON document for values that are built once, patched in place a
// few hundred times and then only read, as the versions of an entity are.
//
// Every node, every member or element array and every text lives in storage
// that the tree owns, taken from a few blocks that grow as the tree does: a
// tree of a few hundred nodes allocates a handful of times, and dropping it
// frees those blocks without visiting its nodes. Space that a patch stops
// using (a replaced value, an array that grew) stays taken until the tree is
// dropped.
//
// Objects keep their members in the order they were added. Numbers keep the
// three kinds that Json keeps (signed, unsigned, real), so that to_json()
// gives back exactly the Json that the same value decoded as Json would be,
// and append_json() writes exactly the text that write_json() writes for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"
#include "platform/json/pointer.h"

namespace platform::json {

class Tree {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Signed, Unsigned, Real, String, Array, Object };

  struct Member;
  struct Node {
    Kind kind = Kind::Null;
    bool boolean = false;
    // String: its length in bytes; Array: its elements; Object: its members.
    std::uint32_t size = 0;
    // Array and Object: the room of `elements` or `members`.
    std::uint32_t capacity = 0;
    union {
      std::int64_t signed_number;
      std::uint64_t unsigned_number;
      double real;
      const char* text;
      Node* elements;
      Member* members;
    };
    Node() : signed_number(0) {}

    std::string_view string() const { return {text, size}; }
  };

  struct Member {
    std::string_view key;  // in the tree's storage
    Node value;
  };

  Tree() = default;
  Tree(Tree&&) noexcept = default;
  Tree& operator=(Tree&&) noexcept = default;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // The same document as `value`.
  static Tree from_json(const Json& value);

  Node& root() { return root_; }
  const Node& root() const { return root_; }

  // Building: each gives `node` a new value, dropping what it held.
  static void set_null(Node& node) { node = Node(); }
  static void set_boolean(Node& node, bool value);
  static void set_signed(Node& node, std::int64_t value);
  static void set_unsigned(Node& node, std::uint64_t value);
  static void set_real(Node& node, double value);
  // Copies the bytes.
  void set_string(Node& node, std::string_view value);
  // `count` null elements, returned for filling.
  Node* set_array(Node& node, std::uint32_t count);
  // `count` members with empty keys and null values, returned for filling;
  // each key is then set with set_key().
  Member* set_object(Node& node, std::uint32_t count);
  // Copies the bytes.
  void set_key(Member& member, std::string_view key);
  // A copy of `value`.
  void set_value(Node& node, const Json& value);

  // Patching.
  // The value of the first member named `key`, or nullptr.
  static Node* find_member(Node& object, std::string_view key);
  // A new null member at the end of `object`.
  Node& append_member(Node& object, std::string_view key);
  // A new null element at `position` (at most the size) of `array`.
  Node& insert_element(Node& array, std::uint32_t position);

  // The places of JSON Patch operations, found as apply_patch() finds them
  // on a Json (patch.h), so that an operation that succeeds on one succeeds
  // on the other with the same result; nullptr or false where it fails.
  // The value that `path` names (replace, or test).
  Node* resolve(const Pointer& path);
  // Where an add at `path` puts its value: the root, a member (the one of
  // that name, else a new one at the end) or a new element; the caller then
  // sets the value there.
  Node* add_place(const Pointer& path);
  // Removes the value at `path`: a member by moving the last member into its
  // place (as apply_patch() does), an element by closing the gap.
  bool remove(const Pointer& path);
  // The container that holds the value `path` names (the root for a path of
  // one token), or nullptr; nullptr for the root itself.
  Node* resolve_parent(const Pointer& path);
  // add_place() once the parent is found: where an add under `last` in
  // `parent` puts its value, or nullptr.
  Node* add_child(Node& parent, const Pointer::Token& last);

  // Places found earlier stay the same places while this count is
  // unchanged. It changes whenever a node may have moved or left the
  // document through the tree's calls: items were shifted or removed, a
  // container grew into new room, a container was set. Setting a scalar
  // where a container was leaves the count as it is (the setters are
  // static): the caller then says so with note_layout_change().
  std::uint64_t layout() const { return layout_; }
  void note_layout_change() { ++layout_; }

  // The bytes of storage the tree holds, in use or not.
  std::size_t storage_size() const { return stored_; }
  // The same document in storage of its own that holds only what the
  // document uses, in one block of that size: what a tree that was patched
  // many times, and so holds many replaced values, keeps once it is done,
  // and what each of many versions of one document keeps.
  Tree compact_copy() const;

  // Reading.
  void append_json(std::string& out) const;
  std::size_t json_size() const;
  Json to_json() const;

 private:
  void* take(std::size_t bytes);
  // A copy of `text` in the tree's storage.
  const char* copy_text(std::string_view text);
  // `count` default-made items in the tree's storage.
  template <typename Item>
  Item* make_items(std::uint32_t count);
  // `items` with room for one more: the same, or a copy in larger room.
  template <typename Item>
  Item* grow_items(Item* items, std::uint32_t size, std::uint32_t& capacity);

  Node root_;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* free_ = nullptr;
  std::size_t left_ = 0;
  std::size_t stored_ = 0;
  std::uint64_t layout_ = 0;
};

}  // namespace platform::json
