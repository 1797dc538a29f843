#include "tovrel_lib/src/records.h"

namespace tovrel {

using platform::json::write_json;
using platform::json::write_json_string;

void append_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text.has_value()) {
    write_json_string(out, *text);
  } else {
    out += "null";
  }
}

void append_date_time(std::string& out, const platform::time::UtcDateTime& time) {
  out += '"';
  platform::time::append_rfc3339(out, time);
  out += '"';
}

void append_optional_date_time(std::string& out, const std::optional<platform::time::UtcDateTime>& time) {
  if (time.has_value()) {
    append_date_time(out, *time);
  } else {
    out += "null";
  }
}

void EntityVersion::append_json(std::string& out) const {
  out += "{\"entityId\":";
  write_json_string(out, entity_id);
  out += ",\"hash\":";
  write_json_string(out, hash);
  out += ",\"validFrom\":";
  append_date_time(out, valid_from);
  out += ",\"validTo\":";
  append_optional_string(out, valid_to);
  out += ",\"data\":";
  write_json(out, data);
  out += '}';
}

void GameRow::append_json(std::string& out) const {
  out += "{\"gameId\":";
  write_json_string(out, game_id);
  out += ",\"startTime\":";
  append_optional_date_time(out, start_time);
  out += ",\"endTime\":";
  append_optional_date_time(out, end_time);
  out += ",\"data\":";
  write_json(out, data);
  out += '}';
}

void GameUpdateRow::append_json(std::string& out) const {
  out += "{\"gameId\":";
  write_json_string(out, game_id);
  out += ",\"timestamp\":";
  append_date_time(out, timestamp);
  out += ",\"hash\":";
  write_json_string(out, hash);
  out += ",\"data\":";
  write_json(out, data);
  out += '}';
}

}  // namespace tovrel
