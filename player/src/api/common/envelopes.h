// The two list envelopes the routes send: one page of records and the token
// of the next page.
//
//   V2Page<T> (v2)  {"nextPage":<text or null>,"items":[T,...]}
//   V1Page<T> (v1)  {"nextPage":<text or null>,"data":[T,...]}
//
// T is any record with append_json(std::string&) (EntityVersion for v2;
// GameRow, GameUpdateRow and SiteUpdate for v1). An empty list is "[]".
// json_size(), where T has one too, is the length of the text, counted
// without writing it (so that an answer's buffer can be sized once).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovrel_lib/src/records.h"

namespace tovrel::player {

template <typename T>
void append_json_list(std::string& out, const std::vector<T>& records) {
  out += '[';
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i != 0) out += ',';
    records[i].append_json(out);
  }
  out += ']';
}

template <typename T>
std::size_t json_list_size(const std::vector<T>& records) {
  std::size_t size = 2 + (records.empty() ? 0 : records.size() - 1);
  for (const T& record : records) size += record.json_size();
  return size;
}

template <typename T>
struct V2Page {
  std::optional<std::string> next_page;
  std::vector<T> items;

  void append_json(std::string& out) const {
    out += "{\"nextPage\":";
    append_optional_string(out, next_page);
    out += ",\"items\":";
    append_json_list(out, items);
    out += '}';
  }
  std::size_t json_size() const {
    return std::string_view("{\"nextPage\":,\"items\":}").size() + optional_string_size(next_page) +
           json_list_size(items);
  }
};

template <typename T>
struct V1Page {
  std::optional<std::string> next_page;
  std::vector<T> data;

  void append_json(std::string& out) const {
    out += "{\"nextPage\":";
    append_optional_string(out, next_page);
    out += ",\"data\":";
    append_json_list(out, data);
    out += '}';
  }
  std::size_t json_size() const {
    return std::string_view("{\"nextPage\":,\"data\":}").size() + optional_string_size(next_page) +
           json_list_size(data);
  }
};

}  // namespace tovrel::player
