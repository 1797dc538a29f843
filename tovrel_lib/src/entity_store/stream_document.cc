// MultiDatabase::stream_data: the document the game's live stream carried at
// one moment, rebuilt from the entity store:
//
//   {"value":{
//     "games":{"sim","season","standings","schedule","tomorrowSchedule",
//              "tournament","postseason" | "postseasons"},
//     "leagues":{"stats":{"sunsun","communityChest"},"teams","subleagues",
//                "divisions","leagues","tiebreakers","stadiums"},
//     "fights":{"bossFights"},
//     "temporal"}}
//
// Every value comes from single-type store calls made one after another, so
// at most one type lock is held at a time. The first failing call decides
// the error; archive data of the wrong shape is an InternalFailure.
#include <algorithm>

#include "tovrel_lib/src/entity_store/document_shape.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace tovrel::entity_store {

using platform::json::Json;
using platform::json::member_or;

namespace {

// Leagues, subleagues and divisions are read no earlier than this moment
// (2020-09-03T21:40:38Z), tiebreakers no earlier than 2020-09-10T17:51:30Z.
constexpr std::uint32_t kLeagueTimeFloor = 1599169238;
constexpr std::uint32_t kTiebreakerTimeFloor = 1599760290;
// Up to this moment (2020-08-23T23:22:59Z) league-like objects carried an
// `_id` copy of their `id`.
constexpr std::uint32_t kLastUnderscoreIdMoment = 1598224979;
// One game of season 22's phase 14 is served as the whole schedule.
constexpr const char* kSpecialScheduleGame = "d162b23a-9832-4e78-8d78-5d131393fd61";
constexpr std::int32_t kSpecialScheduleSeason = 22;
constexpr std::int64_t kSpecialSchedulePhase = 14;
// Season 10's first 100 days ran under tournament -1 when the sim had none.
constexpr std::int32_t kImplicitTournamentSeason = 10;
constexpr std::int32_t kImplicitTournamentLastDay = 99;
constexpr std::int32_t kImplicitTournament = -1;

Json array_of(std::vector<Json> documents) {
  Json array = Json::array();
  for (Json& document : documents) array.push_back(std::move(document));
  return array;
}

std::int32_t low_32_bits(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

void add_underscore_ids(std::vector<Json>& documents) {
  for (Json& document : documents) {
    if (!document.is_object()) continue;
    auto id = document.find("id");
    if (id != document.end()) document["_id"] = Json(*id);
  }
}

bool is_text_zero(const Json& value) { return value.is_string() && value.get_ref<const std::string&>() == "0"; }

}  // namespace

Outcome<Json> MultiDatabase::stream_data(std::uint32_t at) const {
  // 1. The sim and the game date it points at.
  Json sim = TRY(get_entity("sim", kNilUuid, at)).data;
  std::int64_t sim_season = TRY(integer_member(sim, "season", "sim"));
  std::int64_t sim_day = TRY(integer_member(sim, "day", "sim"));
  GameDate date{low_32_bits(sim_day), low_32_bits(sim_season), std::nullopt};
  bool has_tournament_key = sim.is_object() && sim.contains("tournament");
  if (!has_tournament_key && date.season == kImplicitTournamentSeason && date.day <= kImplicitTournamentLastDay) {
    date.tournament = kImplicitTournament;
  } else if (has_tournament_key) {
    date.tournament = low_32_bits(TRY(integer_member(sim, "tournament", "sim")));
  }
  if (date.tournament && *date.tournament != kImplicitTournament) date.season = -1;
  std::int64_t phase = TRY(optional_integer_member(sim, "phase", "sim")).value_or(-1);

  // 2. Today's games, unfiltered.
  std::vector<Json> schedule;
  if (phase == kSpecialSchedulePhase && date.season == kSpecialScheduleSeason) {
    schedule.push_back(TRY(get_entity("game_updates", kSpecialScheduleGame, at)).data);
  } else {
    for (GameRow& game : TRY(games_by_date_and_time(date, at))) schedule.push_back(std::move(game.data));
  }

  // 3. Tomorrow's games, empty documents dropped.
  GameDate tomorrow = date;
  tomorrow.day = static_cast<std::int32_t>(static_cast<std::uint32_t>(date.day) + 1u);
  std::vector<Json> tomorrow_schedule;
  for (GameRow& game : TRY(games_by_date_and_time(tomorrow, at)))
    if (!platform::json::is_empty_object(game.data)) tomorrow_schedule.push_back(std::move(game.data));

  // 4-5. The season with the sim's number, and its standings.
  Json season;
  bool season_found = false;
  for (EntityVersion& candidate : TRY(all_entities("season", at))) {
    if (platform::json::strict_equal(member_or(candidate.data, "seasonNumber"), sim["season"])) {
      season = std::move(candidate.data);
      season_found = true;
      break;
    }
  }
  if (!season_found) return internal_failure("no season entity has the sim's season number");
  std::string standings_id = TRY(text_member(season, "standings", "season"));
  Json standings = TRY(get_entity("standings", standings_id, at)).data;

  // 6-10. Leagues and what they point at.
  std::uint32_t league_time = std::max(at, kLeagueTimeFloor);
  std::vector<Json> leagues = non_empty_documents(TRY(all_entities("league", league_time)));
  std::vector<std::string> subleague_ids, tiebreaker_ids;
  for (const Json& league : leagues) {
    std::vector<std::string> ids = TRY(id_list_member(league, "subleagues", "league"));
    subleague_ids.insert(subleague_ids.end(), ids.begin(), ids.end());
    if (league.is_object() && league.contains("tiebreakers"))
      tiebreaker_ids.push_back(TRY(text_member(league, "tiebreakers", "league")));
    else
      tiebreaker_ids.emplace_back();
  }
  std::vector<Json> subleagues =
      non_empty_documents(TRY(get_entities("subleague", std::move(subleague_ids), league_time)));
  std::vector<std::string> division_ids;
  for (const Json& subleague : subleagues) {
    std::vector<std::string> ids = TRY(id_list_member(subleague, "divisions", "subleague"));
    division_ids.insert(division_ids.end(), ids.begin(), ids.end());
  }
  std::vector<Json> divisions = non_empty_documents(TRY(get_entities("division", std::move(division_ids), league_time)));
  std::vector<Json> tiebreakers = non_empty_documents(
      TRY(get_entities("tiebreakers", std::move(tiebreaker_ids), std::max(at, kTiebreakerTimeFloor))));

  // 11. Early documents carried an `_id` copy of `id`.
  if (at <= kLastUnderscoreIdMoment) {
    add_underscore_ids(divisions);
    add_underscore_ids(subleagues);
    add_underscore_ids(leagues);
    add_underscore_ids(tiebreakers);
  }

  // 12-14. Teams, boss fights still running, stadiums.
  std::vector<Json> teams = non_empty_documents(TRY(all_entities("team", at)));
  std::vector<Json> boss_fights;
  for (EntityVersion& fight : TRY(all_entities("bossfight", at))) {
    const Json& data = fight.data;
    if (platform::json::is_empty_object(data) || is_text_zero(member_or(data, "homeHp")) ||
        is_text_zero(member_or(data, "awayHp")))
      continue;
    boss_fights.push_back(std::move(fight.data));
  }
  std::vector<Json> stadiums = non_empty_documents(TRY(all_entities("stadium", at)));

  // 15. Singletons.
  Json temporal = TRY(get_entity("temporal", kNilUuid, at)).data;
  Json sunsun = TRY(get_entity("sunsun", kNilUuid, at)).data;
  Json community_chest = TRY(get_entity("communitychestprogress", kNilUuid, at)).data;

  // 16. The running tournament: the last tournament entity.
  Json tournament = Json::object();
  if (date.tournament && *date.tournament >= 0) {
    std::vector<EntityVersion> tournaments = TRY(all_entities("tournament", at));
    if (!tournaments.empty()) tournament = std::move(tournaments.back().data);
  }

  // 17. The postseason.
  const char* postseason_key = "postseason";
  Json postseason = Json::object();
  const Json& sim_playoffs = member_or(sim, "playoffs");
  if (!platform::json::is_empty_object(tournament)) {
    std::string playoffs_id = TRY(text_member(tournament, "playoffs", "tournament"));
    std::optional<std::int64_t> round = TRY(optional_integer_member(sim, "tournamentRound", "sim"));
    postseason = TRY(playoffs(playoffs_id, round, at));
  } else if (sim_playoffs.is_array()) {
    postseason_key = "postseasons";
    std::vector<std::string> ids = TRY(id_list_member(sim, "playoffs", "sim"));
    postseason = Json::array();
    for (const std::string& id : ids) postseason.push_back(TRY(playoffs(id, std::nullopt, at)));
  } else if (sim_playoffs.is_string()) {
    std::optional<std::int64_t> round = TRY(optional_integer_member(sim, "playOffRound", "sim"));
    postseason = TRY(playoffs(sim_playoffs.get<std::string>(), round, at));
  }

  // 18. Assembly.
  Json games = Json::object();
  games["sim"] = std::move(sim);
  games["season"] = std::move(season);
  games["standings"] = std::move(standings);
  games["schedule"] = array_of(std::move(schedule));
  games["tomorrowSchedule"] = array_of(std::move(tomorrow_schedule));
  games["tournament"] = std::move(tournament);
  games[postseason_key] = std::move(postseason);

  Json stats = Json::object();
  stats["sunsun"] = std::move(sunsun);
  stats["communityChest"] = std::move(community_chest);
  Json league_section = Json::object();
  league_section["stats"] = std::move(stats);
  league_section["teams"] = array_of(std::move(teams));
  league_section["subleagues"] = array_of(std::move(subleagues));
  league_section["divisions"] = array_of(std::move(divisions));
  league_section["leagues"] = array_of(std::move(leagues));
  league_section["tiebreakers"] = array_of(std::move(tiebreakers));
  league_section["stadiums"] = array_of(std::move(stadiums));

  Json fights = Json::object();
  fights["bossFights"] = array_of(std::move(boss_fights));

  Json value = Json::object();
  value["games"] = std::move(games);
  value["leagues"] = std::move(league_section);
  value["fights"] = std::move(fights);
  value["temporal"] = std::move(temporal);
  Json document = Json::object();
  document["value"] = std::move(value);
  return document;
}

}  // namespace tovrel::entity_store
