// The JSON writer beside the writer it replaced, on real documents from the
// large benchmark archive: the last 100 entities of the page type, the games
// of the benchmark season (their game_updates documents) and the single
// entity that `make bench-http` asks for, each rebuilt at the latest moment.
//
//   BM_Write/<set>/new|previous   write_json() of every document of the set
//   BM_Write/<set>/tree           the same documents as trees, written with
//                                 Tree::append_json()
//   BM_Size/<set>/new|previous    json_text_size() of every document
//
// Bytes per second count the JSON text of the set. The archive (see
// bench/common/archive_targets.h) is only read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common/archive_targets.h"
#include "platform/json/json.h"
#include "platform/json/tree.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace {

using platform::json::Json;

// The writer as it was before it wrote through a cursor: per-call appends
// and a byte-at-a-time string scan. Kept verbatim as the peer to measure.
namespace previous {

using value_t = Json::value_t;

constexpr char kHexDigits[] = "0123456789abcdef";

// Whether a byte of a text is written as an escape. Short escapes are written for \b \t \n \f \r, \u00xx for the other control
// characters; everything from 0x20 up (including '/', DEL and every byte of a
// multi-byte UTF-8 sequence) is copied.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      char escape[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

template <typename Integer>
std::size_t integer_size(Integer value) {
  char buffer[24];
  return static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
}

// A float's text: a finite value's shortest round-trip form, adjusted so that
// it reads back as a float: "100" becomes "100.0", and the exponent loses its
// '+' and leading zeros ("1e+20" -> "1e20", "1e-07" -> "1e-7"); a value that
// is not finite is "null". The text is written into `text` (40 bytes) and its
// length returned.
std::size_t format_float(char* text, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(text, "null", 4);
    return 4;
  }
  char buffer[40];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  char* end = result.ptr;
  char* exponent = static_cast<char*>(std::memchr(buffer, 'e', static_cast<std::size_t>(end - buffer)));
  char* out = text;
  if (exponent == nullptr) {
    out = std::copy(buffer, end, out);
    if (std::memchr(buffer, '.', static_cast<std::size_t>(end - buffer)) == nullptr) out = std::copy_n(".0", 2, out);
    return static_cast<std::size_t>(out - text);
  }
  out = std::copy(buffer, exponent + 1, out);
  char* digits = exponent + 1;
  if (*digits == '-') *out++ = *digits++;
  if (*digits == '+') ++digits;
  while (digits + 1 < end && *digits == '0') ++digits;
  out = std::copy(digits, end, out);
  return static_cast<std::size_t>(out - text);
}

void append_float(std::string& out, double value) {
  char text[40];
  out.append(text, format_float(text, value));
}

}  // namespace previous

namespace previous {
void write_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run_start, i - run_start);
    append_escape(out, c);
    run_start = i + 1;
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out += '"';
}

void write_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        write_json_string(out, key);
        out += ':';
        write_json(out, member);
      }
      out += '}';
      return;
    }
    case value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        write_json(out, element);
      }
      out += ']';
      return;
    }
    case value_t::string:
      write_json_string(out, value.get_ref<const Json::string_t&>());
      return;
    case value_t::boolean:
      out += value.get_ref<const Json::boolean_t&>() ? "true" : "false";
      return;
    case value_t::number_integer:
      append_integer(out, value.get_ref<const Json::number_integer_t&>());
      return;
    case value_t::number_unsigned:
      append_integer(out, value.get_ref<const Json::number_unsigned_t&>());
      return;
    case value_t::number_float:
      append_float(out, value.get_ref<const Json::number_float_t&>());
      return;
    default:
      // null, and the two kinds that never come from a document (binary,
      // discarded), are written as null.
      out += "null";
      return;
  }
}

std::size_t json_string_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (!needs_escape(byte)) continue;
    // \" \\ \b \t \n \f \r take two bytes, \u00xx six.
    bool short_escape = byte == '"' || byte == '\\' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\f' ||
                        byte == '\r';
    size += short_escape ? 1 : 5;
  }
  return size;
}

std::size_t json_text_size(const Json& value) {
  switch (value.type()) {
    case value_t::object: {
      const auto& members = value.get_ref<const Json::object_t&>();
      // Braces, one ':' per member and the commas between them.
      std::size_t size = 2 + members.size() + (members.empty() ? 0 : members.size() - 1);
      for (const auto& [key, member] : members) size += json_string_size(key) + json_text_size(member);
      return size;
    }
    case value_t::array: {
      const auto& elements = value.get_ref<const Json::array_t&>();
      std::size_t size = 2 + (elements.empty() ? 0 : elements.size() - 1);
      for (const Json& element : elements) size += json_text_size(element);
      return size;
    }
    case value_t::string:
      return json_string_size(value.get_ref<const Json::string_t&>());
    case value_t::boolean:
      return value.get_ref<const Json::boolean_t&>() ? 4 : 5;
    case value_t::number_integer:
      return integer_size(value.get_ref<const Json::number_integer_t&>());
    case value_t::number_unsigned:
      return integer_size(value.get_ref<const Json::number_unsigned_t&>());
    case value_t::number_float: {
      char text[40];
      return format_float(text, value.get_ref<const Json::number_float_t&>());
    }
    default:
      return 4;  // null
  }
}

}  // namespace previous

using tovrel_bench::archive_folder;
using tovrel_bench::read_targets;

struct DocumentSets {
  std::vector<Json> page;
  std::vector<Json> games;
  std::vector<Json> single;
};

constexpr std::uint32_t kLatest = std::numeric_limits<std::uint32_t>::max();

void add_latest(const tovrel::entity_store::MultiDatabase& store, const std::string& type, const std::string& id,
                std::vector<Json>& set) {
  auto version = store.get_entity(type, id, kLatest);
  if (!version) {
    std::fprintf(stderr, "cannot rebuild %s %s: %s\n", type.c_str(), id.c_str(), version.error().message().c_str());
    std::exit(1);
  }
  set.push_back(std::move(version->data));
}

const DocumentSets& documents() {
  static const DocumentSets* sets = [] {
    std::string folder = archive_folder();
    auto targets = read_targets(folder);
    auto store = tovrel::entity_store::MultiDatabase::from_folder(folder + "/tapes", {}, 30);
    if (!store) {
      std::fprintf(stderr, "cannot load %s/tapes: %s\n", folder.c_str(), store.error().message().c_str());
      std::exit(1);
    }
    auto* loaded = new DocumentSets;
    const std::string& page_type = targets["PAGE_TYPE"];
    auto ids = store->all_ids(page_type).value();
    for (std::size_t i = 0; i < 100 && i < ids.size(); ++i)
      add_latest(*store, page_type, ids[ids.size() - 1 - i], loaded->page);
    std::int32_t season = std::stoi(targets["GAMES_SEASON"]);
    for (const auto& [date, entries] : store->dates())
      if (date.season == season)
        for (const auto& entry : entries) add_latest(*store, "game_updates", entry.game_id, loaded->games);
    add_latest(*store, targets["ENTITY_TYPE"], targets["ENTITY_ID"], loaded->single);
    return loaded;
  }();
  return *sets;
}

std::size_t text_bytes(const std::vector<Json>& set) {
  std::size_t bytes = 0;
  for (const Json& document : set) bytes += platform::json::json_text_size(document);
  return bytes;
}

// The documents written one after another into one buffer reserved from their
// counted size, as a page answer's text is.
template <void (*Write)(std::string&, const Json&)>
void write_set(benchmark::State& state, const std::vector<Json>& set) {
  std::size_t bytes = text_bytes(set);
  std::string text;
  text.reserve(bytes);
  for (auto _ : state) {
    text.clear();
    for (const Json& document : set) Write(text, document);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The same documents held as trees (as rebuilt versions hold them), each
// written with Tree::append_json().
void write_trees(benchmark::State& state, const std::vector<Json>& set) {
  std::size_t bytes = text_bytes(set);
  std::vector<platform::json::Tree> trees;
  for (const Json& document : set) trees.push_back(platform::json::Tree::from_json(document));
  std::string text;
  text.reserve(bytes);
  for (auto _ : state) {
    text.clear();
    for (const platform::json::Tree& tree : trees) tree.append_json(text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <std::size_t (*Size)(const Json&)>
void size_set(benchmark::State& state, const std::vector<Json>& set) {
  std::size_t bytes = text_bytes(set);
  for (auto _ : state) {
    for (const Json& document : set) benchmark::DoNotOptimize(Size(document));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Both writers must give the same text before either is timed.
void check_same_text() {
  for (const auto* set : {&documents().page, &documents().games, &documents().single}) {
    for (const Json& document : *set) {
      std::string ours;
      std::string theirs;
      platform::json::write_json(ours, document);
      previous::write_json(theirs, document);
      std::string from_tree;
      platform::json::Tree::from_json(document).append_json(from_tree);
      if (ours != theirs || ours != from_tree ||
          platform::json::json_text_size(document) != previous::json_text_size(document)) {
        std::fprintf(stderr, "the writers disagree on a document\n");
        std::exit(1);
      }
    }
  }
}

void register_set(const char* name, const std::vector<Json> DocumentSets::*member) {
  std::string set(name);
  benchmark::RegisterBenchmark(("BM_Write/" + set + "/new").c_str(), [member](benchmark::State& state) {
    write_set<platform::json::write_json>(state, documents().*member);
  });
  benchmark::RegisterBenchmark(("BM_Write/" + set + "/previous").c_str(), [member](benchmark::State& state) {
    write_set<previous::write_json>(state, documents().*member);
  });
  benchmark::RegisterBenchmark(("BM_Write/" + set + "/tree").c_str(), [member](benchmark::State& state) {
    write_trees(state, documents().*member);
  });
  benchmark::RegisterBenchmark(("BM_Size/" + set + "/new").c_str(), [member](benchmark::State& state) {
    size_set<platform::json::json_text_size>(state, documents().*member);
  });
  benchmark::RegisterBenchmark(("BM_Size/" + set + "/previous").c_str(), [member](benchmark::State& state) {
    size_set<previous::json_text_size>(state, documents().*member);
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  check_same_text();
  register_set("page", &DocumentSets::page);
  register_set("games", &DocumentSets::games);
  register_set("single", &DocumentSets::single);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
