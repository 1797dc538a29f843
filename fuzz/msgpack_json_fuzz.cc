// The MessagePack reader underneath every archive reader, checked against an
// independent decoder: a value that our reader turns into JSON must decode
// the same way with nlohmann's MessagePack reader (which has neither our
// depth limit nor our UTF-8 check, so only our successes are compared). The
// decoder into trees must take no value our reader refuses, and give the
// same value, number kinds included, for one it takes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/io/byte_source.h"
#include "platform/json/json.h"
#include "platform/msgpack/json_value.h"
#include "platform/msgpack/reader.h"
#include "platform/msgpack/tree_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::json::Json;
  platform::MemorySource source(std::span<const std::uint8_t>(data, size));
  platform::msgpack::Reader reader(source);
  auto ours = platform::msgpack::read_json_value(reader);
  platform::json::Tree tree;
  if (platform::msgpack::decode_tree_value(std::span<const std::uint8_t>(data, size), tree, tree.root())) {
    std::string tree_text;
    tree.append_json(tree_text);
    const Json held = tree.to_json();
    if (!ours || held.dump() != ours->dump() || !platform::json::strict_equal(held, *ours) ||
        tree_text != platform::json::to_json_text(*ours) || tree.json_size() != tree_text.size()) {
      std::fprintf(stderr, "tree:   %s\nreader: %s\n", tree_text.c_str(),
                   ours ? platform::json::to_json_text(*ours).c_str() : "<refused>");
      std::abort();
    }
  }
  if (!ours) {
    (void)ours.error().message();
    (void)ours.error().debug();
    return 0;
  }
  if (reader.depth() != 0) {
    std::fprintf(stderr, "reader left at depth %zu\n", reader.depth());
    std::abort();
  }
  Json theirs = Json::from_msgpack(data, data + size, /*strict=*/false, /*allow_exceptions=*/false);
  // Texts through our writer, which shows non-finite numbers as null the way
  // our reader stores them.
  std::string our_text = platform::json::to_json_text(*ours);
  std::string their_text = theirs.is_discarded() ? "<rejected>" : platform::json::to_json_text(theirs);
  if (our_text != their_text) {
    std::fprintf(stderr, "ours:   %s\ntheirs: %s\n", our_text.c_str(), their_text.c_str());
    std::abort();
  }
  return 0;
}
