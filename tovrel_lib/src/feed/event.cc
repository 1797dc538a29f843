/*
 * Writes FeedEvent as JSON by hand, members in a fixed key order, and json_size() counts the
 * length of that same text without writing it. The two must agree exactly: a key added or a format
 * changed in append_json() needs the matching change in json_size(). Tag lists are written as null
 * or as arrays of quoted UUID texts, and numbers through std::to_string.
 */
#include "tovrel_lib/src/feed/event.h"

#include <charconv>
#include <string_view>

namespace tovrel::feed {
namespace {

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
constexpr std::size_t kUuidTextSize = 36;

// Writes the quote, key, quote and colon: three characters beyond the key, which key_size()
// counts.
void append_key(std::string& out, const char* key) {
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

// The lengths of what append_key() and append_tags() write.
std::size_t key_size(std::string_view key) { return key.size() + 3; }

// Two tags give 2 + 2 * 38 + 1 = 79; an empty list gives 2 for "[]"; an absent one gives 4 for
// null.
std::size_t tags_size(const std::optional<std::vector<platform::Uuid>>& tags) {
  if (!tags.has_value()) return 4;  // null
  // Brackets, and each UUID text in quotes with a comma before all but the first.
  return 2 + tags->size() * (kUuidTextSize + 2) + (tags->empty() ? 0 : tags->size() - 1);
}

// 24 characters hold any int64 (at most 20 with the sign); to_chars writes the same decimal digits
// that std::to_string gives, so the count matches the text.
std::size_t decimal_size(std::int64_t value) {
  char text[24];
  return static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value).ptr - text);
}

void append_tags(std::string& out, const std::optional<std::vector<platform::Uuid>>& tags) {
  if (!tags.has_value()) {
    out.append("null");
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < tags->size(); ++i) {
    if (i != 0) out.push_back(',');
    out.push_back('"');
    (*tags)[i].append_text(out);
    out.push_back('"');
  }
  out.push_back(']');
}

}  // namespace

void append_json(std::string& out, const FeedEvent& event) {
  // The id and created members are written with their value quotes inline rather than through
  // append_key(), which is why json_size() counts those four quotes apart.
  out.append("{\"id\":\"");
  event.id.append_text(out);
  out.append("\",");
  append_key(out, "category");
  // The int8_t field is promoted to int by std::to_string, so it is written as digits, not as a
  // character.
  out.append(std::to_string(event.category));
  out.append(",\"created\":\"");
  platform::time::append_rfc3339(out, event.created);
  out.append("\",");
  append_key(out, "day");
  out.append(std::to_string(event.day));
  out.push_back(',');
  append_key(out, "description");
  platform::json::write_json_string(out, event.description);
  out.push_back(',');
  append_key(out, "nuts");
  out.append(std::to_string(event.nuts));
  out.push_back(',');
  append_key(out, "phase");
  out.append(std::to_string(event.phase));
  out.push_back(',');
  append_key(out, "playerTags");
  append_tags(out, event.player_tags);
  out.push_back(',');
  append_key(out, "gameTags");
  append_tags(out, event.game_tags);
  out.push_back(',');
  append_key(out, "teamTags");
  append_tags(out, event.team_tags);
  out.push_back(',');
  append_key(out, "type");
  out.append(std::to_string(event.type));
  out.push_back(',');
  append_key(out, "tournament");
  out.append(std::to_string(event.tournament));
  out.push_back(',');
  append_key(out, "season");
  out.append(std::to_string(event.season));
  out.push_back(',');
  append_key(out, "metadata");
  platform::json::write_json(out, event.metadata);
  out.push_back('}');
}

std::size_t json_size(const FeedEvent& event) {
  // The fourteen keys, the braces, the quotes around id and created, and the
  // thirteen commas between the members.
  std::size_t size = 2 + 4 + 13;
  // This list must hold the same keys as append_json() writes; a key left out here makes the count
  // short by its length plus three.
  for (std::string_view key : {"id", "category", "created", "day", "description", "nuts", "phase", "playerTags",
                               "gameTags", "teamTags", "type", "tournament", "season", "metadata"}) {
    size += key_size(key);
  }
  // The id is counted as kUuidTextSize, which holds as long as append_text() writes the
  // 36-character hyphenated form.
  size += kUuidTextSize + decimal_size(event.category) + platform::time::rfc3339_size(event.created) +
          decimal_size(event.day) + platform::json::json_string_size(event.description) + decimal_size(event.nuts) +
          decimal_size(event.phase) + tags_size(event.player_tags) + tags_size(event.game_tags) +
          tags_size(event.team_tags) + decimal_size(event.type) + decimal_size(event.tournament) +
          decimal_size(event.season) + platform::json::json_text_size(event.metadata);
  return size;
}

void append_json(std::string& out, std::span<const FeedEvent> events) {
  // An empty span gives "[]"; commas go only between events.
  out.push_back('[');
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_json(out, events[i]);
  }
  out.push_back(']');
}

}  // namespace tovrel::feed
