// ResourceManager: every published version of the website's own files.
//
// Each resource (a page, a style sheet, a script) is a basis and a chain of
// VCDIFF deltas in a data file, described by a header file (see
// encoded_resource.h for the header format and asset_folder.h for how the
// site-assets directory pairs headers with data files). Version i of a
// resource is the basis with deltas 0, 1, ..., i applied in turn, so version
// 0 is already the basis with its first delta applied.
//
// Built once at start-up, then shared read-only by all request threads: the
// table never changes. Each resource's data file stays open for the whole
// run, and rebuilding a version holds that resource's own mutex throughout,
// so requests for one resource queue while other resources rebuild in
// parallel. Rebuilds keep some versions along each chain under that same
// mutex (version_checkpoints.h), and a later rebuild starts from the nearest
// kept version at or below the one asked for. The sixteen versions asked for
// most recently are kept whole besides, within a budget of bytes per
// resource, and handed out shared: a client that reloads a page asks for the
// same few versions again and again, and each of those is then answered with
// no delta decoded and no byte copied. Those large enough to gain by it
// move, once asked for again, to memory files
// (platform/memory/sendable_bytes.h), which the kernel sends to a socket
// without a copy. Only versions rebuilt successfully are kept, so a delta
// that fails still fails every version after it. The kept versions have a
// short lock of their own, never held while a version is rebuilt, so that a
// kept version is handed out while the resource rebuilds another
// (kept_resource()).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/file.h"
#include "platform/lru/weighted_lru.h"
#include "platform/memory/sendable_bytes.h"
#include "tovrel_lib/src/err.h"
#include "tovrel_lib/src/site/encoded_resource.h"
#include "tovrel_lib/src/site/site_update.h"
#include "tovrel_lib/src/site/version_checkpoints.h"

namespace tovrel::site {

class ResourceManager {
 public:
  // Reads the site-assets directory. Fails with IOError when the directory
  // cannot be listed, a file cannot be opened or read, or a file name cannot
  // name a resource (not UTF-8, or a data file name without "."); with
  // MsgPackError when a header is not a well-formed EncodedResource. When two
  // pairs share a resource name, the later pair replaces the earlier.
  static Result<ResourceManager> from_folder(const std::string& directory);

  // The bytes of version `version` of resource `name`. An I/O failure of the
  // data file (a delta range past its end included) is a TovrelError
  // (IOError); an unknown name, a version at or beyond the number of deltas
  // and a delta that cannot be decoded within the output capacity are
  // internal failures. Either way the resource stays usable.
  Outcome<std::vector<std::uint8_t>> get_resource(std::string_view name, std::uint16_t version) const;
  // The same bytes, or the same failure, shared with the resource's recently
  // asked versions instead of copied.
  using SharedBytes = std::shared_ptr<const platform::SendableBytes>;
  Outcome<SharedBytes> get_shared_resource(std::string_view name, std::uint16_t version) const;
  // The same bytes when the resource keeps that version whole now (one of
  // its recently asked versions), for a caller that must neither wait for a
  // rebuild nor start one: the rebuild lock is not taken and nothing is
  // read. nullopt otherwise, whatever the reason (a version not kept, an
  // unknown name); get_shared_resource() then gives the bytes or the failure.
  std::optional<SharedBytes> kept_resource(std::string_view name, std::uint16_t version) const;

  // One SiteUpdate per PathEntry of every resource: resources in name order,
  // each one's entries in stored order, nothing sorted, filtered or merged.
  // The download URL is prefix + "/" + name + "/" + version index. A path
  // entry whose version has no delta is an internal failure.
  Outcome<std::vector<SiteUpdate>> expand_site_updates(std::string_view prefix) const;

  // The names of the resources, in name order (each has its own lock).
  std::vector<std::string> names() const;

 private:
  // A version kept whole: on the heap once rebuilt, moved to a memory file
  // when it is asked for again (a sweep that asks for each version once
  // makes no files); tried once.
  struct KeptVersion {
    SharedBytes bytes;
    bool file_tried = false;
  };

  struct Resource {
    EncodedResource header;
    // Deltas are read with one positioned read each, so the file needs no
    // read buffer of its own; the mutex keeps one rebuild per resource.
    platform::ReadOnlyFile data;
    mutable std::mutex rebuild;
    // Guarded by `rebuild`.
    mutable VersionCheckpoints checkpoints;
    // Guarded by `recent_lock`, which is taken alone or inside `rebuild`,
    // and only for a look-up or an insertion.
    mutable std::mutex recent_lock;
    mutable platform::WeightedLru<std::uint16_t, KeptVersion> recent;
  };
  // A kept version, moved to a memory file on the way when it is due.
  static std::optional<SharedBytes> recent_version(const Resource& resource, std::uint16_t version);
  // How many of a resource's recently asked versions it keeps, and how many
  // of their bytes. The count bounds the memory files (and so the
  // descriptors) they take.
  static constexpr std::size_t kRecentVersions = 16;
  static constexpr std::size_t kRecentBudgetBytes = std::size_t{8} << 20;
  // Kept versions from this size on are moved to memory files; the copy of
  // a smaller one into a socket costs less than a file of its own.
  static constexpr std::size_t kLeastFileBytes = std::size_t{16} << 10;

  std::map<std::string, std::unique_ptr<Resource>, std::less<>> resources_;
};

}  // namespace tovrel::site
