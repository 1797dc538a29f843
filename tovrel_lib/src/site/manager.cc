/*
 * Loads the site's resources from a folder and rebuilds any version of them on request.
 * from_folder decodes all headers in parallel and fills a name-keyed table of Resources, each
 * holding its header and its open data file. get_shared_resource answers from a resource's recent
 * versions when it can; otherwise it applies deltas from the nearest checkpoint, or from the
 * basis, under the resource's rebuild mutex, and then adds the result to the recent versions.
 * get_resource copies those shared bytes, and kept_resource only looks among the recent versions.
 * expand_site_updates turns each header's path entries into SiteUpdate records.
 */
#include "tovrel_lib/src/site/manager.h"

#include <filesystem>
#include <utility>

#include "platform/concurrency/background_task.h"
#include "platform/io/byte_source.h"
#include "tovrel_lib/src/site/asset_folder.h"
#include "tovrel_lib/src/site/delta.h"

namespace tovrel::site {

namespace {

using platform::Expected;
using platform::IoError;
using platform::ReadOnlyFile;
using platform::Unexpected;

std::string join(const std::string& directory, const std::string& file_name) {
  return (std::filesystem::path(directory) / file_name).string();
}

// Opening and decoding both propagate their failure through TRY, so a missing file and a malformed
// header surface as different errors.
Result<EncodedResource> read_header_file(const std::string& path) {
  platform::FileSource source = TRY(platform::FileSource::open(path));
  return TRY(decode_encoded_resource(source));
}

// The decoder measures a delta's length in 32 bits; a longer one cannot be
// decoded, so it is not read either.
constexpr std::uint64_t kMaxDeltaLength = 0xffffffffULL;

// Checks that the delta's byte range lies within the data file, so that a
// corrupt offset or length fails as a short read instead of asking for an
// enormous buffer.
Expected<void, IoError> check_range(const ReadOnlyFile& file, const DeltaEntry& entry) {
  std::uint64_t size = TRY(file.size());
  // Comparing the length with size - offset, never offset + length, keeps a huge length from
  // wrapping; offset is checked first so the subtraction cannot underflow. Example: size 100,
  // offset 98, length 10 gives 10 > 2, a short read.
  if (entry.offset > size || entry.length > size - entry.offset) return Unexpected(IoError::unexpected_eof());
  return {};
}

std::string describe_version(std::string_view name, std::size_t version) {
  return "version " + std::to_string(version) + " of site resource \"" + std::string(name) + "\"";
}

}  // namespace

Result<ResourceManager> ResourceManager::from_folder(const std::string& directory) {
  std::vector<AssetPair> pairs = TRY(find_asset_pairs(directory));
  // The headers do not depend on one another: they are decoded side by side,
  // and then taken, each failure checked, in the order of a pair-by-pair load.
  std::vector<Result<EncodedResource>> headers(pairs.size());
  // Each task writes only its own slot of headers, so the threads share no other state and need no
  // lock.
  platform::for_each_index(pairs.size(), platform::loading_threads(), [&](std::size_t i, std::size_t) {
    headers[i] = read_header_file(join(directory, pairs[i].header_file));
  });
  ResourceManager manager;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    AssetPair& pair = pairs[i];
    auto resource = std::make_unique<Resource>();
    // Failures are taken in index order, so the error reported is that of the first failing pair,
    // whichever thread finished first.
    resource->header = TRY(std::move(headers[i]));
    resource->data = TRY(ReadOnlyFile::open(join(directory, pair.data_file)));
    // A later pair of the same name replaces the earlier one, whose data
    // file closes with it.
    manager.resources_.insert_or_assign(std::move(pair.name), std::move(resource));
  }
  return manager;
}

Outcome<std::vector<std::uint8_t>> ResourceManager::get_resource(std::string_view name, std::uint16_t version) const {
  auto shared = get_shared_resource(name, version);
  if (!shared) return Unexpected(std::move(shared).error());
  std::span<const std::uint8_t> bytes = (*shared)->bytes();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

Outcome<ResourceManager::SharedBytes> ResourceManager::get_shared_resource(std::string_view name,
                                                                          std::uint16_t version) const {
  auto found = resources_.find(name);
  if (found == resources_.end()) return internal_failure("no site resource named \"" + std::string(name) + "\"");
  const Resource& resource = *found->second;
  // Versions let go of are destroyed after the lock is released.
  std::vector<SharedBytes> let_go;
  std::lock_guard<std::mutex> lock(resource.rebuild);

  const std::vector<DeltaEntry>& deltas = resource.header.deltas;
  // With 3 deltas the valid versions are 0 to 2, so asking for version 3 fails here before any
  // data is read.
  if (version >= deltas.size()) {
    return internal_failure(describe_version(name, version) + " does not exist: it has " +
                            std::to_string(deltas.size()) + " versions");
  }
  // This check runs under the rebuild lock, so a version another thread has just rebuilt is reused
  // instead of rebuilt again.
  if (std::optional<SharedBytes> kept = recent_version(resource, version)) return std::move(*kept);
  std::optional<VersionCheckpoints::Kept> start = resource.checkpoints.nearest(version);
  DeltaChain chain(start ? start->content : std::span<const std::uint8_t>(resource.header.basis));
  std::vector<std::uint8_t> delta;
  // Version i needs deltas 0 to i, so a checkpoint at 31 asked for 39 applies deltas 32 to 39;
  // with no checkpoint the loop starts at delta 0 on the basis.
  for (std::size_t i = start ? start->version + 1 : 0; i <= version; ++i) {
    // The range check comes before the length check, so a length past the file's end is an IoError
    // even when it is also over the limit.
    TRY(check_range(resource.data, deltas[i]));
    if (deltas[i].length > kMaxDeltaLength) {
      return internal_failure("cannot rebuild " + describe_version(name, i) + ": its delta is larger than 4 GiB");
    }
    // One buffer is reused for every delta, so it grows to the largest delta read and is not
    // reallocated each time.
    delta.resize(deltas[i].length);
    TRY(resource.data.read_exact_at(deltas[i].offset, delta));
    auto applied = chain.apply(delta);
    if (!applied) return internal_failure("cannot rebuild " + describe_version(name, i) + ": " + applied.error());
    // A checkpoint is stored only after its delta has applied, so no checkpoint ever lies beyond a
    // delta that fails.
    if (resource.checkpoints.wants(i)) resource.checkpoints.keep(i, chain.current());
  }
  SharedBytes bytes = platform::SendableBytes::on_heap(chain.current());
  // A version larger than the whole budget is returned without being kept.
  if (bytes->bytes().size() <= kRecentBudgetBytes) {
    std::lock_guard<std::mutex> recent_lock(resource.recent_lock);
    resource.recent.put(version, KeptVersion{bytes}, bytes->bytes().size());
    // Oldest entries are evicted until both the byte budget and the count limit hold; their
    // pointers move into let_go.
    while (resource.recent.weight() > kRecentBudgetBytes || resource.recent.size() > kRecentVersions) {
      let_go.push_back(std::move(resource.recent.take_oldest()->bytes));
    }
  }
  return bytes;
}

std::optional<ResourceManager::SharedBytes> ResourceManager::kept_resource(std::string_view name,
                                                                         std::uint16_t version) const {
  auto found = resources_.find(name);
  if (found == resources_.end()) return std::nullopt;
  return recent_version(*found->second, version);
}

std::optional<ResourceManager::SharedBytes> ResourceManager::recent_version(const Resource& resource,
                                                                           std::uint16_t version) {
  SharedBytes on_heap;
  {
    std::lock_guard<std::mutex> lock(resource.recent_lock);
    KeptVersion* kept = resource.recent.get(version);
    if (kept == nullptr) return std::nullopt;
    // Small versions, and versions whose file attempt has already been made, are returned as they
    // stand.
    if (kept->file_tried || kept->bytes->bytes().size() < kLeastFileBytes) return kept->bytes;
    // The flag is set before the file exists, so concurrent callers do not each make a file, and a
    // failed attempt is not repeated.
    kept->file_tried = true;
    on_heap = kept->bytes;
  }
  // Asked for again: the version moves to a memory file, made outside the
  // lock; answers that hold the heap copy keep it until they are sent.
  SharedBytes in_file = platform::SendableBytes::in_memory_file(on_heap->bytes());
  // When no memory file can be made, the heap copy keeps serving.
  if (in_file == nullptr) return on_heap;
  std::lock_guard<std::mutex> lock(resource.recent_lock);
  KeptVersion* kept = resource.recent.get(version);
  // The entry may have been evicted or replaced while the lock was released, so it is swapped only
  // if it still holds this heap copy.
  if (kept != nullptr && kept->bytes == on_heap) kept->bytes = in_file;
  return in_file;
}

Outcome<std::vector<SiteUpdate>> ResourceManager::expand_site_updates(std::string_view prefix) const {
  std::vector<SiteUpdate> updates;
  for (const auto& [name, resource] : resources_) {
    const EncodedResource& header = resource->header;
    for (const PathEntry& entry : header.paths) {
      // Checked before indexing deltas below, which would otherwise read out of range.
      if (entry.version >= header.deltas.size()) {
        return internal_failure("site path \"" + entry.path + "\" lists " + describe_version(name, entry.version) +
                                ", which has no delta");
      }
      std::string url;
      url.reserve(prefix.size() + name.size() + 8);
      // For example, prefix "/assets", name "index" and version 12 give "/assets/index/12".
      url.append(prefix).append("/").append(name).append("/").append(std::to_string(entry.version));
      updates.push_back({entry.timestamp, entry.path, header.deltas[entry.version].hash, std::move(url)});
    }
  }
  return updates;
}

std::vector<std::string> ResourceManager::names() const {
  std::vector<std::string> names;
  names.reserve(resources_.size());
  // The map keeps its keys sorted, so the names come out in name order.
  for (const auto& entry : resources_) names.push_back(entry.first);
  return names;
}

}  // namespace tovrel::site
