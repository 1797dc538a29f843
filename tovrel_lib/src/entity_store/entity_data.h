// The in-memory form of one entity of a tape, and of one decoded patch record.
//
// A tape (one entity type) is a header file holding one EntityData per
// entity and a data file holding the compressed patch records that the
// entity's patch rows point to; tape_header.h and patch_record.h describe the
// bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json/json.h"
#include "platform/json/patch.h"
#include "tovrel_lib/src/entity_store/path_map.h"

namespace tovrel::entity_store {

// The checkpoint spacing that means "this tape has no checkpoints".
inline constexpr std::uint32_t kNoCheckpoints = 4294967295u;

inline std::uint32_t default_checkpoint() { return kNoCheckpoints; }
// An entity's document before its first version: the empty object.
inline platform::json::Json default_base() { return platform::json::Json::object(); }

// Where a patch record lies in the data file: [start, end) as absolute byte
// positions, exactly as the header states them (end may lie before start).
struct RecordRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  friend bool operator==(const RecordRange&, const RecordRange&) = default;
};

// One version of an entity: when it appeared and where its patch record lies.
//
// Tapes hold about a million rows, so a row takes 12 bytes: the time, the
// record's length and its start, counted from the start of the entity's
// first row (an entity's records lie close together in the data file). A
// range that has no such form (a reversed one, one of 4 GiB - 1 bytes or
// more, or one that starts before the entity's first row or 4 GiB or more
// after it, none of which a sound tape holds) is kept exactly in its
// entity's list of wide ranges, and the row holds its place in that list
// instead; EntityData::range_of() gives every row's range.
class PatchRow {
 public:
  std::uint32_t time = 0;  // Unix seconds

  PatchRow() = default;

  friend bool operator==(const PatchRow&, const PatchRow&) = default;

 private:
  friend struct EntityData;
  static constexpr std::uint32_t kWide = 0xffffffffu;

  std::uint32_t length_ = 0;  // kWide: offset_ is a position in wide_ranges
  std::uint32_t offset_ = 0;  // from EntityData::first_start_
};
static_assert(sizeof(PatchRow) == 12);

// Path id -> JSON Pointer (see path_map.h), as an entity's records use them.
// Path maps are immutable once read and shared: the entities of one tape
// usually carry the very same map, so the header reader keeps one copy of
// each distinct map (see intern_path_maps()).
using SharedPathMap = std::shared_ptr<const PathMap>;

// The map of an entity that names no paths.
inline const SharedPathMap& empty_path_map() {
  static const SharedPathMap empty = std::make_shared<const PathMap>();
  return empty;
}

struct EntityData {
  // Read and kept, but unused: rows hold absolute positions.
  std::uint64_t data_offset = 0;
  // Every version, as written in non-decreasing time order (a damaged or
  // hand-made tape need not keep that order); add rows with add_row().
  std::vector<PatchRow> patches;
  // The ranges of rows that have no compact form (see PatchRow).
  std::vector<RecordRange> wide_ranges;
  // JSON Pointer text of every path id the entity's patch records use.
  SharedPathMap path_map = empty_path_map();
  platform::json::Json base = default_base();
  // Rows 0, c, 2c, ... hold whole documents; kNoCheckpoints means none do.
  std::uint32_t checkpoint_every = default_checkpoint();

  void add_row(std::uint32_t time, RecordRange range) {
    if (patches.empty()) first_start_ = range.start;
    if (ordered_rows_ == patches.size() && (patches.empty() || patches.back().time <= time)) ++ordered_rows_;
    PatchRow row;
    row.time = time;
    if (range.end >= range.start && range.end - range.start < PatchRow::kWide && range.start >= first_start_ &&
        range.start - first_start_ <= UINT32_MAX) {
      row.length_ = static_cast<std::uint32_t>(range.end - range.start);
      row.offset_ = static_cast<std::uint32_t>(range.start - first_start_);
    } else {
      row.length_ = PatchRow::kWide;
      row.offset_ = static_cast<std::uint32_t>(wide_ranges.size());
      wide_ranges.push_back(range);
    }
    patches.push_back(row);
  }

  // The range of one of this entity's rows.
  RecordRange range_of(const PatchRow& row) const {
    if (row.length_ == PatchRow::kWide) return wide_ranges[row.offset_];
    std::uint64_t start = first_start_ + row.offset_;
    return RecordRange{start, start + row.length_};
  }

  // The rows in force at `at`: how many rows there are from the first one
  // up to, not including, the first row later than `at`; the version at
  // `at` is these rows applied in order. Rows in time order make them the
  // rows with time <= at, found in O(log n); rows out of order (a damaged or
  // hand-made tape) are counted one by one from the first such row on.
  std::size_t rows_in_force(std::uint32_t at) const {
    const std::size_t ordered = std::min<std::size_t>(ordered_rows_, patches.size());
    auto later = [](std::uint32_t time, const PatchRow& row) { return time < row.time; };
    std::size_t count = static_cast<std::size_t>(
        std::upper_bound(patches.begin(), patches.begin() + static_cast<std::ptrdiff_t>(ordered), at, later) -
        patches.begin());
    if (count < ordered) return count;
    while (count < patches.size() && patches[count].time <= at) ++count;
    return count;
  }

 private:
  // How many rows from the first one on are in non-decreasing time order.
  std::uint32_t ordered_rows_ = 0;
  // The start of the first row's range, which the other rows count from.
  std::uint64_t first_start_ = 0;
};

// Entity id -> EntityData, as read from a tape header.
using EntityMap = std::unordered_map<std::string, EntityData>;

// One decoded patch record: either a whole new document, or JSON Patch
// operations (possibly none) applied in order.
class Patch {
 public:
  static Patch whole_document(platform::json::Json document) { return Patch(std::move(document)); }
  static Patch operations(std::vector<platform::json::PatchOperation> ops) { return Patch(std::move(ops)); }

  bool is_whole_document() const { return value_.index() == 0; }
  const platform::json::Json& document() const { return std::get<0>(value_); }
  platform::json::Json& document() { return std::get<0>(value_); }
  const std::vector<platform::json::PatchOperation>& operation_list() const { return std::get<1>(value_); }

 private:
  explicit Patch(platform::json::Json document) : value_(std::in_place_index<0>, std::move(document)) {}
  explicit Patch(std::vector<platform::json::PatchOperation> ops) : value_(std::in_place_index<1>, std::move(ops)) {}

  std::variant<platform::json::Json, std::vector<platform::json::PatchOperation>> value_;
};

}  // namespace tovrel::entity_store
