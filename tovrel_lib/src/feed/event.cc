#include "tovrel_lib/src/feed/event.h"

namespace tovrel::feed {
namespace {

void append_key(std::string& out, const char* key) {
  out.push_back('"');
  out.append(key);
  out.append("\":");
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
  out.append("{\"id\":\"");
  event.id.append_text(out);
  out.append("\",");
  append_key(out, "category");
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

void append_json(std::string& out, std::span<const FeedEvent> events) {
  out.push_back('[');
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_json(out, events[i]);
  }
  out.push_back(']');
}

}  // namespace tovrel::feed
