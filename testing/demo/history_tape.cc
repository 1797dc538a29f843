/*
 * Collects timed JSON versions per entity id through put, then write turns them into one tape. It
 * optionally builds a dictionary from the entities' first versions. Each entity's versions are
 * sorted by time and stored either as whole documents or as member-level add, replace and remove
 * operations against the previous version. Member names become JSON Pointer paths, whose small ids
 * are assigned per entity in first-use order and recorded in that entity's path map. The header
 * and data files are written at the end, and the dictionary file is written earlier when enabled.
 */
#include "testing/demo/history_tape.h"

#include <algorithm>

#include "testing/common/compress.h"
#include "testing/tape/tape_writer.h"

namespace testing_demo {

namespace {

// Raw-content dictionaries need no training; zstd uses what it is given.
constexpr std::size_t kDictionaryCapacity = 16 * 1024;

class PathIds {
 public:
  explicit PathIds(testing_tape::Entity& entity) : entity_(entity) {}
  // Ids count up from 0 in the order keys are first seen within one entity, because write makes a
  // fresh PathIds for each entity; a key keeps its id after that.
  std::uint16_t of(const std::string& key) {
    std::string pointer = member_pointer(key);
    auto found = ids_.find(pointer);
    if (found != ids_.end()) return found->second;
    auto id = static_cast<std::uint16_t>(ids_.size());
    ids_.emplace(pointer, id);
    entity_.path_map.emplace(id, pointer);
    return id;
  }

 private:
  testing_tape::Entity& entity_;
  std::map<std::string, std::uint16_t> ids_;
};

// The operations that turn `before` into `after`, both objects: remove for
// vanished members, replace for changed ones, add (which appends) for new
// ones. The rebuilt document holds the same members with the same values;
// its member order follows the store's patch rules, so it can differ from
// `after`'s when members were removed or added in the middle.
testing_tape::Record member_changes(const Json& before, const Json& after, PathIds& paths) {
  testing_tape::Record record;
  // Removals come first, then additions and replacements in after's member order. Unchanged
  // members produce nothing, so equal documents give an empty record.
  for (const auto& [key, value] : before.items())
    if (!after.contains(key)) record.remove(paths.of(key));
  for (const auto& [key, value] : after.items()) {
    auto previous = before.find(key);
    if (previous == before.end()) {
      record.add(paths.of(key), value);
    } else if (*previous != value) {
      record.replace(paths.of(key), value);
    }
  }
  return record;
}

}  // namespace

// Escapes each ~ and / for JSON Pointer: the key a/b~c becomes /a~1b~0c, and an empty key becomes
// /.
std::string member_pointer(const std::string& key) {
  std::string pointer = "/";
  for (char c : key) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer += c;
    }
  }
  return pointer;
}

void HistoryTape::put(const std::string& id, std::uint32_t time, Json document) {
  entities_[id].push_back({time, std::move(document)});
}

// Counts stored versions across all entities, including versions that share a time.
std::size_t HistoryTape::version_count() const {
  std::size_t count = 0;
  for (const auto& [id, versions] : entities_) count += versions.size();
  return count;
}

void HistoryTape::write(const std::string& tapes, const std::string& dictionaries, const std::string& name) const {
  testing_tape::Bytes dictionary;
  if (options_.dictionary) {
    for (const auto& [id, versions] : entities_) {
      // Stops adding once the dictionary reaches capacity, then trims the last entity's overshoot.
      // The dictionary gets at least 8 bytes, padded with spaces when the entities are few or
      // small.
      if (dictionary.size() >= kDictionaryCapacity) break;
      testing_tape::Bytes packed = testing_tape::pack_json(versions.front().document);
      dictionary.insert(dictionary.end(), packed.begin(), packed.end());
    }
    if (dictionary.size() > kDictionaryCapacity) dictionary.resize(kDictionaryCapacity);
    if (dictionary.size() < 8) dictionary.resize(8, ' ');
    testing_tools::write_file(dictionaries + "/" + name + ".dict", dictionary);
  }

  // Without the dictionary option an empty dictionary is passed here and no .dict file is written.
  testing_tape::TapeWriter writer(dictionary);
  for (const auto& [id, unordered] : entities_) {
    // Sorting a copy leaves the stored order intact, and stable_sort keeps put order among
    // versions with equal times.
    std::vector<Version> versions = unordered;
    std::stable_sort(versions.begin(), versions.end(),
                     [](const Version& a, const Version& b) { return a.time < b.time; });
    testing_tape::Entity& entity = writer.entity(id);
    if (options_.checkpoint_every != 0) entity.checkpoint_every = options_.checkpoint_every;
    PathIds paths(entity);
    for (std::size_t row = 0; row < versions.size(); ++row) {
      const Json& document = versions[row].document;
      // With checkpoint_every 3, rows 0, 3 and 6 are stored whole.
      bool checkpoint = options_.checkpoint_every != 0 && row % options_.checkpoint_every == 0;
      // A patch needs both documents to be objects. The first row, a checkpoint row, or any pair
      // with a non-object is stored whole.
      bool whole = row == 0 || checkpoint || !document.is_object() || !versions[row - 1].document.is_object();
      testing_tape::Record record =
          whole ? testing_tape::Record().whole(document) : member_changes(versions[row - 1].document, document, paths);
      writer.version(entity, versions[row].time, record);
    }
  }
  testing_tools::write_file(tapes + "/" + name + ".header.riv.1", writer.header_file());
  testing_tools::write_file(tapes + "/" + name + ".riv.1", writer.data_file());
}

}  // namespace testing_demo
