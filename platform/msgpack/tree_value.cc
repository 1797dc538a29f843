/*
 * Adapts json::Tree to the target interface of SpanDecoder, so that decode_tree_value can decode a
 * MessagePack value from memory straight into one node of a tree. Scalars go to Tree's static
 * setters, while strings, arrays and objects go through the tree instance. An object's members are
 * created up front, and the Object handle fills them in order, counting them in filled_, so its
 * key checks look only at members already filled.
 */
#include "platform/msgpack/tree_value.h"

#include <string_view>
#include <vector>

#include "platform/msgpack/span_decoder.h"

namespace platform::msgpack {

namespace {

using json::Tree;

// The quick decoder's target for a place of a tree (span_decoder.h).
struct TreeTarget {
  using Value = Tree::Node;

  class Object {
   public:
    Object(Tree& tree, Tree::Member* members) : tree_(tree), members_(members) {}
    bool contains(std::string_view key) const {
      for (std::size_t i = 0; i < filled_; ++i) {
        const std::string_view name = members_[i].key;
        // Sizes and first bytes are compared before the full keys to rule out most mismatches
        // cheaply; key.empty() guards the first-byte read.
        if (name.size() == key.size() && (key.empty() || (name[0] == key[0] && name == key))) return true;
      }
      return false;
    }
    Tree::Node& add(std::string_view key) {
      Tree::Member& member = members_[filled_++];
      tree_.set_key(member, key);
      return member.value;
    }
    // The decoder calls this only for maps above kScannedMap entries, after all keys are added;
    // the keys are copied so that repeats() can sort them.
    bool has_repeated_key() const {
      std::vector<std::string_view> keys;
      keys.reserve(filled_);
      for (std::size_t i = 0; i < filled_; ++i) keys.push_back(members_[i].key);
      return repeats(std::move(keys));
    }

   private:
    Tree& tree_;
    Tree::Member* members_;
    std::size_t filled_ = 0;
  };

  explicit TreeTarget(Tree& tree) : tree(tree) {}

  static void set_null(Tree::Node& out) { Tree::set_null(out); }
  static void set_boolean(Tree::Node& out, bool value) { Tree::set_boolean(out, value); }
  static void set_unsigned(Tree::Node& out, std::uint64_t value) { Tree::set_unsigned(out, value); }
  static void set_signed(Tree::Node& out, std::int64_t value) { Tree::set_signed(out, value); }
  static void set_real(Tree::Node& out, double value) { Tree::set_real(out, value); }
  void set_string(Tree::Node& out, std::string_view value) { tree.set_string(out, value); }
  Tree::Node* begin_array(Tree::Node& out, std::size_t count) {
    return tree.set_array(out, static_cast<std::uint32_t>(count));
  }
  // The members are all there from the start, with empty keys, and are
  // filled in order; a decoding that stops half-way leaves the tree to be
  // dropped.
  Object begin_object(Tree::Node& out, std::size_t count) {
    return Object(tree, tree.set_object(out, static_cast<std::uint32_t>(count)));
  }

  Tree& tree;
};

}  // namespace

bool decode_tree_value(std::span<const std::uint8_t> bytes, json::Tree& tree, json::Tree::Node& place) {
  TreeTarget target(tree);
  return SpanDecoder<TreeTarget>(bytes, target).value(place, 0);
}

}  // namespace platform::msgpack
