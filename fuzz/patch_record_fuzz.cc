// Patch records of a tape's data file: decoded with a fixed path map, then
// applied to a fixed document the way an entity version is rebuilt. A record
// that the quick way (tree_records.h) applies to the same document must
// decode and apply the full way too, with the same result; and so must the
// same record applied a second time, when the quick way starts from the
// places it found the first time.
//
// A copy of the whole document into one of its own arrays doubles it, and
// JSON Patch allows that any number of times, so a short record can ask for
// more memory than exists. That is the patch format's nature, not a reader
// fault: operations stop once the document passes a size bound.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/json/json.h"
#include "platform/json/patch.h"
#include "testing/fuzz_seeds/fixtures.h"
#include "tovrel_lib/src/entity_store/patch_record.h"
#include "tovrel_lib/src/entity_store/tree_records.h"

namespace {
constexpr std::size_t kMaxDocumentText = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tovrel::entity_store::PathMap path_map(testing_fuzz::patch_path_map());
  static const platform::json::Json start = platform::json::Json::parse(testing_fuzz::kPatchDocument);

  const std::span<const std::uint8_t> record(data, size);
  platform::json::Tree tree = platform::json::Tree::from_json(start);
  tovrel::entity_store::PlaceMemo places;
  places.start_tree();
  const bool quick = tovrel::entity_store::apply_record_to_tree(record, path_map, tree, places);

  auto patch = tovrel::entity_store::decode_patch_record(record, path_map);
  if (!patch) {
    (void)patch.error().message();
    if (quick) std::abort();  // the quick way took a record that does not decode
    return 0;
  }
  // The full way: the record applied to `document`; false when it fails.
  auto apply_full = [&patch](platform::json::Json& document) {
    if (patch->is_whole_document()) {
      document = patch->document();
      return true;
    }
    for (const platform::json::PatchOperation& operation : patch->operation_list()) {
      if (!platform::json::apply_operation(document, operation).has_value()) return false;
      if (operation.op == platform::json::PatchOperation::Op::Copy &&
          platform::json::to_json_text(document).size() > kMaxDocumentText) {
        break;
      }
    }
    return true;
  };
  // Each way's text after the record has been applied `times` times; the
  // quick way keeps its places from one time to the next, as a rebuild
  // keeps them from record to record.
  platform::json::Json document = start;
  bool quick_now = quick;
  for (int times = 1; times <= 2; ++times) {
    const bool applied = apply_full(document);
    if (!quick_now) return 0;
    std::string text;
    platform::json::write_json(text, document);
    std::string tree_text;
    tree.append_json(tree_text);
    if (!applied || tree_text != text) {
      std::fprintf(stderr, "after %d: quick: %s\nfull:  %s\n", times, tree_text.c_str(),
                   applied ? text.c_str() : "<failed>");
      std::abort();
    }
    if (text.size() > kMaxDocumentText) return 0;
    quick_now = tovrel::entity_store::apply_record_to_tree(record, path_map, tree, places);
  }
  return 0;
}
