// Writes one entity type's tape from the documents its entities had over
// time, the way the recorded archive stores them: an entity's first version
// (and every checkpoint row) is a whole-document record, every other version
// is a patch record of add, replace and remove operations on the top-level
// members that changed since the version before. A document that is not an
// object is always stored whole.
//
// With a dictionary, every record is compressed with it (raw content: the
// MessagePack of the type's first documents); the dictionary file goes to the
// dictionaries directory under the tape's name, never among the tapes, where
// it would be taken for a data file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_demo {

using Json = nlohmann::ordered_json;

struct HistoryOptions {
  std::uint32_t checkpoint_every = 0;  // 0: no checkpoints (the header leaves the field out)
  bool dictionary = false;
};

class HistoryTape {
 public:
  explicit HistoryTape(HistoryOptions options = {}) : options_(options) {}

  // A version of an entity; versions may come in any time order.
  void put(const std::string& id, std::uint32_t time, Json document);

  std::size_t version_count() const;

  // Writes <tapes>/<name>.header.riv.1, <tapes>/<name>.riv.1 and, with a
  // dictionary, <dictionaries>/<name>.dict.
  void write(const std::string& tapes, const std::string& dictionaries, const std::string& name) const;

 private:
  struct Version {
    std::uint32_t time;
    Json document;
  };
  HistoryOptions options_;
  std::map<std::string, std::vector<Version>> entities_;
};

// "/" + the member name escaped as a JSON Pointer token ("~" as "~0", "/" as "~1").
std::string member_pointer(const std::string& key);

}  // namespace testing_demo
