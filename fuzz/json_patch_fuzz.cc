// JSON Patch application: a patch document (JSON text) applied operation by
// operation to a fixed document. Besides never crashing, a failed operation
// must leave the document exactly as it was, member order included.
//
// Copying the document into its own array doubles it; operations stop once
// it passes a size bound, since unbounded growth is what the patch asks for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json/json.h"
#include "platform/json/patch.h"
#include "testing/fuzz_seeds/fixtures.h"

namespace {
constexpr std::size_t kMaxDocumentText = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::json::Json;
  static const Json start = Json::parse(testing_fuzz::kPatchDocument);

  Json patch = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (patch.is_discarded()) return 0;
  auto operations = platform::json::parse_patch_document(patch);
  if (!operations) return 0;

  Json document = start;
  for (const platform::json::PatchOperation& operation : *operations) {
    const std::string before = platform::json::to_json_text(document);
    if (before.size() > kMaxDocumentText) break;
    if (!platform::json::apply_operation(document, operation)) {
      if (platform::json::to_json_text(document) != before) {
        std::fprintf(stderr, "failed operation changed the document:\n%s\n%s\n", before.c_str(),
                     platform::json::to_json_text(document).c_str());
        std::abort();
      }
      break;
    }
  }
  return 0;
}
