#include "player/src/api/v1/games.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/json/json.h"
#include "platform/web/form.h"
#include "player/src/api/v1/game_filters.h"

namespace tovrel::player::api::v1 {
namespace {

using platform::json::Json;
using platform::json::member_or;
using platform::json::strict_equal;
using Games = V1Page<GameRow>;

// The filters that test a game's document, parsed from the form.
struct DocumentFilters {
  std::optional<bool> started;
  std::optional<bool> finished;
  std::optional<std::vector<Json>> pitchers;
  std::optional<std::vector<Json>> teams;
  std::optional<std::vector<Json>> weathers;

  // Whether any filter reads the game's document: without one, the document
  // is only written, and a version that holds it as a tree never makes it
  // a Json.
  bool read_documents() const { return started || finished || pitchers || teams || weathers; }
};

std::vector<Json> text_list(const std::string& text) {
  std::vector<Json> values;
  for (std::string& piece : split_at_commas(text)) values.emplace_back(std::move(piece));
  return values;
}

platform::Expected<std::vector<Json>, InternalFailure> integer_list(const std::string& text) {
  std::vector<Json> values;
  for (const std::string& piece : split_at_commas(text)) {
    auto number = platform::web::parse_integer<std::int64_t>(piece);
    if (!number) {
      return platform::Unexpected(
          InternalFailure{"query value `weather` holds `" + piece + "`, not an integer: " + number.error().message()});
    }
    values.emplace_back(*number);
  }
  return values;
}

bool flag_matches(const Json& document, const char* name, bool wanted) {
  const Json& value = member_or(document, name);
  return value.is_boolean() && value.get<bool>() == wanted;
}

bool any_equals(const std::vector<Json>& wanted, const Json& value) {
  for (const Json& candidate : wanted) {
    if (strict_equal(candidate, value)) return true;
  }
  return false;
}

// The home side of a game counts a missing member as null, the away side as
// the empty text, so an empty list piece picks games without an away value.
bool side_matches(const std::vector<Json>& wanted, const Json& document, const char* home, const char* away) {
  static const Json kEmptyText = "";
  return any_equals(wanted, member_or(document, home)) || any_equals(wanted, member_or(document, away, kEmptyText));
}

bool document_passes(const DocumentFilters& filters, const Json& document) {
  if (filters.started && !flag_matches(document, "started", *filters.started)) return false;
  if (filters.finished && !flag_matches(document, "finalized", *filters.finished)) return false;
  if (filters.pitchers && !side_matches(*filters.pitchers, document, "homePitcher", "awayPitcher")) return false;
  if (filters.teams && !side_matches(*filters.teams, document, "homeTeam", "awayTeam")) return false;
  if (filters.weathers) {
    const Json& weather = member_or(document, "weather");
    // Only an integer can equal a listed integer: strict equality keeps 1.0
    // apart from 1.
    if (!weather.is_number_integer() || !any_equals(*filters.weathers, weather)) return false;
  }
  return true;
}

// The game's latest version, shared with the store's cache when it is a
// cached one: the answer writes its document without a copy.
Result<SharedVersion> latest_version(const entity_store::MultiDatabase& store, const std::string& game_id) {
  return store.read_entity(kGameUpdatesType, game_id, kLatestMoment);
}

// Appends the game's row and tells `stop` its size (from the version's
// counted size); false when the list is to stop.
bool gather(Games& games, const GameEntry& entry, const SharedVersion& game, const StopCheck& stop) {
  games.data.push_back(GameRow{entry.game_id, entry.start, entry.end, nullptr, game});
  return stop.keep_going(static_cast<std::int64_t>(games.data.back().json_size(game.data_size())));
}

Outcome<Games> unfiltered_games(const entity_store::MultiDatabase& store, const StopCheck& stop) {
  Games games;
  for (const auto& [date, entries] : store.dates()) {
    for (const GameEntry& entry : entries) {
      auto game = latest_version(store, entry.game_id);
      if (!game) return platform::Unexpected(Failure(std::move(game).error()));
      if (!gather(games, entry, *game, stop)) return games;
    }
  }
  return games;
}

Outcome<Games> filtered_games(const V1GamesReq& request, const entity_store::MultiDatabase& store,
                              const StopCheck& stop) {
  auto window = read_start_window(request.before, request.after);
  if (!window) return platform::Unexpected(Failure(std::move(window).error()));
  DocumentFilters filters{request.started, request.finished, std::nullopt, std::nullopt, std::nullopt};
  if (request.weather) {
    auto weathers = integer_list(*request.weather);
    if (!weathers) return platform::Unexpected(Failure(std::move(weathers).error()));
    filters.weathers = std::move(*weathers);
  }
  if (request.team) filters.teams = text_list(*request.team);
  if (request.pitcher) filters.pitchers = text_list(*request.pitcher);

  Games games;
  DateKeyFilter keys{request.tournament, request.day, request.season};
  for (const GameEntry* entry : examined_entries(store.dates(), store.season_dates(), keys, request.count)) {
    if (!window->admits(entry->start)) continue;
    if (!stop.keep_going()) return games;
    auto game = latest_version(store, entry->game_id);
    if (!game) return platform::Unexpected(Failure(std::move(game).error()));
    if (filters.read_documents() && !document_passes(filters, (*game)->data)) continue;
    if (!gather(games, *entry, *game, stop)) return games;
  }
  // Games without start time sort before every game with one.
  sort_page(games.data, request.order, [](const GameRow& game) { return game.start_time; });
  return games;
}

}  // namespace

Outcome<Games> list_games(const std::optional<V1GamesReq>& request, const UserAgent& user_agent,
                          const entity_store::MultiDatabase& store, const StopCheck& stop) {
  if (user_agent.is_replay_client()) {
    Games games{std::nullopt, store.games_with_date(kUnixEpoch)};
    stop.keep_going(static_cast<std::int64_t>(json_list_size(games.data)));
    return games;
  }
  if (!request) return unfiltered_games(store, stop);
  return filtered_games(*request, store, stop);
}

}  // namespace tovrel::player::api::v1
