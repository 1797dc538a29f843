// FeedEvent: one served event of the feed, and its JSON form.
//
// The JSON form is an object with these fourteen keys, always all present and
// in this order: id (lower-case hyphenated UUID), category, created (UTC
// date-time text ending in "Z", with a three-digit fraction when the
// milliseconds are not zero), day, description, nuts, phase, playerTags,
// gameTags, teamTags (arrays of UUID texts, null when absent), type,
// tournament, season, metadata (the JSON value itself).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "platform/time/datetime.h"
#include "platform/uuid/uuid.h"

namespace tovrel::feed {

// Constant fields of every stored event: the archive keeps neither.
inline constexpr std::uint16_t kEventNuts = 0;
inline constexpr std::int8_t kEventTournament = -1;

// Fields in JSON key order.
struct FeedEvent {
  platform::Uuid id;
  std::int8_t category = 0;
  platform::time::UtcDateTime created;
  std::int16_t day = 0;
  std::string description;
  std::uint16_t nuts = kEventNuts;
  std::uint8_t phase = 0;
  std::optional<std::vector<platform::Uuid>> player_tags;
  std::optional<std::vector<platform::Uuid>> game_tags;
  std::optional<std::vector<platform::Uuid>> team_tags;
  std::int16_t type = 0;
  std::int8_t tournament = kEventTournament;
  std::int8_t season = 0;
  platform::json::Json metadata;

  friend bool operator==(const FeedEvent&, const FeedEvent&) = default;
};

// Appends the JSON object of one event.
void append_json(std::string& out, const FeedEvent& event);
// The length of that object's text, counted without writing it.
std::size_t json_size(const FeedEvent& event);
// Appends a JSON array of events in list order.
void append_json(std::string& out, std::span<const FeedEvent> events);

}  // namespace tovrel::feed
