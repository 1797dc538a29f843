// Rebuilding one version of a site resource: the basis plus deltas 0..i.
// The resource is a 200 KB script whose 501 versions each differ from the one
// before by a small edit, as published website files do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/common/temp_folder.h"
#include "testing/site/site_writer.h"
#include "tovrel_lib/src/site/manager.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kContentSize = 200 * 1024;
constexpr std::size_t kVersions = 501;

Bytes make_script(std::mt19937& random) {
  static const char* const kWords[] = {"function", "return", "var", "const", "this", "state", "update",
                                       "render",   "props",  "if",  "else",  "null", "=>",    "team"};
  std::string text;
  while (text.size() < kContentSize) {
    text += kWords[random() % std::size(kWords)];
    text += (random() % 9 == 0) ? ";\n" : " ";
    if (random() % 5 == 0) text += std::to_string(random() % 100000);
  }
  text.resize(kContentSize);
  return Bytes(text.begin(), text.end());
}

// A site-assets directory holding one resource, "mainjs", written once.
class SiteFixture {
 public:
  SiteFixture() {
    std::mt19937 random(20200903);
    Bytes basis = make_script(random);
    std::vector<Bytes> versions;
    Bytes current = basis;
    for (std::size_t v = 0; v < kVersions; ++v) {
      // Replace a short stretch somewhere in the file with a slightly longer one.
      std::size_t at = random() % (current.size() - 64);
      std::string edit = "/*v" + std::to_string(v) + "*/";
      current.erase(current.begin() + at, current.begin() + at + 4);
      current.insert(current.begin() + at, edit.begin(), edit.end());
      versions.push_back(current);
    }
    testing_tools::write_site_resource(folder_.path(), "mainjs", basis, versions, {});
    auto store = tovrel::site::ResourceManager::from_folder(folder_.path());
    if (!store) throw std::runtime_error(store.error().message());
    store_ = std::make_unique<tovrel::site::ResourceManager>(std::move(store).value());
  }
  const tovrel::site::ResourceManager& store() const { return *store_; }

 private:
  testing_tools::TempFolder folder_{"site-bench"};
  std::unique_ptr<tovrel::site::ResourceManager> store_;
};

const SiteFixture& fixture() {
  static SiteFixture instance;
  return instance;
}

void BM_RebuildVersion(benchmark::State& state) {
  const auto& store = fixture().store();
  auto version = static_cast<std::uint16_t>(state.range(0));
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = store.get_resource("mainjs", version);
    if (!bytes) {
      state.SkipWithError(bytes.error().describe().c_str());
      return;
    }
    size = bytes->size();
    benchmark::DoNotOptimize(bytes->data());
  }
  state.counters["deltas"] = static_cast<double>(version + 1);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RebuildVersion)->Arg(0)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
