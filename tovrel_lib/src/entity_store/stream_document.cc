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
// the error, so the readers below run in a fixed order (stream_data), which
// is not the order of the document's sections; the section builders then
// put the values in place. Archive data of the wrong shape is an
// InternalFailure.
#include <algorithm>

#include "tovrel_lib/src/entity_store/document_shape.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace tovrel::entity_store {

using platform::json::Json;
using platform::json::member_or;

namespace {

// ---- What the archive needs to read as the stream did ----
//
// The entity histories were recorded from the game's own data, with gaps
// and quirks that the live stream did not have; these constants make the
// rebuilt document show what the stream showed at the time.

// The archive's league, subleague and division histories begin at
// 2020-09-03T21:40:38Z. Read at an earlier moment, they would be empty base
// documents and drop out of the document, although the stream of those days
// carried leagues; earlier moments therefore show them as first recorded.
constexpr std::uint32_t kLeagueTimeFloor = 1599169238;
// The same for the tiebreakers, whose history begins at 2020-09-10T17:51:30Z.
constexpr std::uint32_t kTiebreakerTimeFloor = 1599760290;
// Up to 2020-08-23T23:22:59Z the stream sent leagues, subleagues, divisions
// and tiebreakers with an `_id` copy of their `id`; the archive keeps only
// `id`, so documents of those moments get the copy back.
constexpr std::uint32_t kLastUnderscoreIdMoment = 1598224979;
// In phase 14 of season 22 the stream's schedule was this one game, which
// the games-by-date index does not list under the sim's date; it is read by
// its id instead.
constexpr const char* kSpecialScheduleGame = "d162b23a-9832-4e78-8d78-5d131393fd61";
constexpr std::int32_t kSpecialScheduleSeason = 22;
constexpr std::int64_t kSpecialSchedulePhase = 14;
// During season 10's first 100 days (days 0 to 99) the sim had no
// `tournament` member, yet the games-by-date index lists that season's games
// under tournament -1; the game date is built to match.
constexpr std::int32_t kImplicitTournamentSeason = 10;
constexpr std::int32_t kImplicitTournamentLastDay = 99;
// Tournament -1 marks the regular season. The games of a real tournament
// (0 or more) belong to no season and are indexed under season -1.
constexpr std::int32_t kImplicitTournament = -1;
constexpr std::int32_t kNoSeason = -1;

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

// ---- Readers, in the order stream_data calls them ----

// The sim, and the game date and phase it points at.
struct SimMoment {
  Json sim;
  GameDate date;
  std::int64_t phase = -1;  // -1 when the sim has no phase
};

Outcome<SimMoment> read_sim(const MultiDatabase& store, std::uint32_t at) {
  SimMoment moment;
  moment.sim = TRY(store.get_entity("sim", kNilUuid, at)).data;
  const Json& sim = moment.sim;
  std::int64_t season = TRY(integer_member(sim, "season", "sim"));
  std::int64_t day = TRY(integer_member(sim, "day", "sim"));
  GameDate date{low_32_bits(day), low_32_bits(season), std::nullopt};
  bool has_tournament_key = sim.is_object() && sim.contains("tournament");
  if (!has_tournament_key && date.season == kImplicitTournamentSeason && date.day <= kImplicitTournamentLastDay) {
    date.tournament = kImplicitTournament;
  } else if (has_tournament_key) {
    date.tournament = low_32_bits(TRY(integer_member(sim, "tournament", "sim")));
  }
  if (date.tournament && *date.tournament != kImplicitTournament) date.season = kNoSeason;
  moment.date = date;
  moment.phase = TRY(optional_integer_member(sim, "phase", "sim")).value_or(-1);
  return moment;
}

// Today's games, unfiltered.
Outcome<std::vector<Json>> todays_schedule(const MultiDatabase& store, const SimMoment& moment, std::uint32_t at) {
  std::vector<Json> schedule;
  if (moment.phase == kSpecialSchedulePhase && moment.date.season == kSpecialScheduleSeason) {
    schedule.push_back(TRY(store.get_entity("game_updates", kSpecialScheduleGame, at)).data);
  } else {
    for (const GameRow& game : TRY(store.games_by_date_and_time(moment.date, at))) schedule.push_back(*game.data);
  }
  return schedule;
}

// The next day's games, empty documents dropped; the special schedule does
// not apply here.
Outcome<std::vector<Json>> tomorrows_schedule(const MultiDatabase& store, const GameDate& today, std::uint32_t at) {
  GameDate tomorrow = today;
  tomorrow.day = static_cast<std::int32_t>(static_cast<std::uint32_t>(today.day) + 1u);
  std::vector<Json> schedule;
  for (const GameRow& game : TRY(store.games_by_date_and_time(tomorrow, at)))
    if (!platform::json::is_empty_object(*game.data)) schedule.push_back(*game.data);
  return schedule;
}

// The first season whose number is the sim's.
Outcome<Json> season_of_sim(const MultiDatabase& store, const Json& sim, std::uint32_t at) {
  for (EntityVersion& candidate : TRY(store.all_entities("season", at))) {
    if (platform::json::strict_equal(member_or(candidate.data, "seasonNumber"), member_or(sim, "season")))
      return std::move(candidate.data);
  }
  return internal_failure("no season entity has the sim's season number");
}

Outcome<Json> standings_of_season(const MultiDatabase& store, const Json& season, std::uint32_t at) {
  std::string standings_id = TRY(text_member(season, "standings", "season"));
  return TRY(store.get_entity("standings", standings_id, at)).data;
}

// The leagues and what they point at, empty documents dropped.
struct LeagueStructure {
  std::vector<Json> leagues;
  std::vector<Json> subleagues;
  std::vector<Json> divisions;
  std::vector<Json> tiebreakers;
};

Outcome<LeagueStructure> league_structure(const MultiDatabase& store, std::uint32_t at) {
  LeagueStructure out;
  const std::uint32_t league_time = std::max(at, kLeagueTimeFloor);
  out.leagues = non_empty_documents(TRY(store.all_entities("league", league_time)));
  std::vector<std::string> subleague_ids, tiebreaker_ids;
  for (const Json& league : out.leagues) {
    std::vector<std::string> ids = TRY(id_list_member(league, "subleagues", "league"));
    subleague_ids.insert(subleague_ids.end(), ids.begin(), ids.end());
    // A league without tiebreakers still asks for one, under the empty id.
    if (league.is_object() && league.contains("tiebreakers"))
      tiebreaker_ids.push_back(TRY(text_member(league, "tiebreakers", "league")));
    else
      tiebreaker_ids.emplace_back();
  }
  out.subleagues = non_empty_documents(TRY(store.get_entities("subleague", std::move(subleague_ids), league_time)));
  std::vector<std::string> division_ids;
  for (const Json& subleague : out.subleagues) {
    std::vector<std::string> ids = TRY(id_list_member(subleague, "divisions", "subleague"));
    division_ids.insert(division_ids.end(), ids.begin(), ids.end());
  }
  out.divisions = non_empty_documents(TRY(store.get_entities("division", std::move(division_ids), league_time)));
  out.tiebreakers = non_empty_documents(
      TRY(store.get_entities("tiebreakers", std::move(tiebreaker_ids), std::max(at, kTiebreakerTimeFloor))));

  if (at <= kLastUnderscoreIdMoment) {
    add_underscore_ids(out.divisions);
    add_underscore_ids(out.subleagues);
    add_underscore_ids(out.leagues);
    add_underscore_ids(out.tiebreakers);
  }
  return out;
}

// Boss fights still running: not empty, and neither side's hit points the
// text "0" (a number 0 or a missing member does not end a fight).
Outcome<std::vector<Json>> running_boss_fights(const MultiDatabase& store, std::uint32_t at) {
  std::vector<Json> fights;
  for (EntityVersion& fight : TRY(store.all_entities("bossfight", at))) {
    const Json& data = fight.data;
    if (platform::json::is_empty_object(data) || is_text_zero(member_or(data, "homeHp")) ||
        is_text_zero(member_or(data, "awayHp")))
      continue;
    fights.push_back(std::move(fight.data));
  }
  return fights;
}

// The singleton entities, read in this order.
struct Singletons {
  Json temporal;
  Json sunsun;
  Json community_chest;
};

Outcome<Singletons> read_singletons(const MultiDatabase& store, std::uint32_t at) {
  Singletons out;
  out.temporal = TRY(store.get_entity("temporal", kNilUuid, at)).data;
  out.sunsun = TRY(store.get_entity("sunsun", kNilUuid, at)).data;
  out.community_chest = TRY(store.get_entity("communitychestprogress", kNilUuid, at)).data;
  return out;
}

// The running tournament: the last tournament entity, when the game date
// has a real tournament; otherwise the empty object, and no store call.
Outcome<Json> running_tournament(const MultiDatabase& store, const GameDate& date, std::uint32_t at) {
  if (!date.tournament || *date.tournament < 0) return Json::object();
  std::vector<EntityVersion> tournaments = TRY(store.all_entities("tournament", at));
  if (tournaments.empty()) return Json::object();
  return std::move(tournaments.back().data);
}

// The postseason under its key: one playoffs document ("postseason"), an
// array of them ("postseasons"), or the empty object ("postseason").
struct Postseason {
  const char* key = "postseason";
  Json value = Json::object();
};

Outcome<Postseason> read_postseason(const MultiDatabase& store, const Json& sim, const Json& tournament, std::uint32_t at) {
  Postseason out;
  const Json& sim_playoffs = member_or(sim, "playoffs");
  if (!platform::json::is_empty_object(tournament)) {
    std::string playoffs_id = TRY(text_member(tournament, "playoffs", "tournament"));
    std::optional<std::int64_t> round = TRY(optional_integer_member(sim, "tournamentRound", "sim"));
    out.value = TRY(store.playoffs(playoffs_id, round, at));
  } else if (sim_playoffs.is_array()) {
    out.key = "postseasons";
    std::vector<std::string> ids = TRY(id_list_member(sim, "playoffs", "sim"));
    out.value = Json::array();
    for (const std::string& id : ids) out.value.push_back(TRY(store.playoffs(id, std::nullopt, at)));
  } else if (sim_playoffs.is_string()) {
    std::optional<std::int64_t> round = TRY(optional_integer_member(sim, "playOffRound", "sim"));
    out.value = TRY(store.playoffs(sim_playoffs.get<std::string>(), round, at));
  }
  return out;
}

// ---- Section builders: the document's parts in their key order ----

struct GamesParts {
  Json sim;
  Json season;
  Json standings;
  std::vector<Json> schedule;
  std::vector<Json> tomorrow_schedule;
  Json tournament;
  Postseason postseason;
};

Json games_section(GamesParts parts) {
  Json games = Json::object();
  games["sim"] = std::move(parts.sim);
  games["season"] = std::move(parts.season);
  games["standings"] = std::move(parts.standings);
  games["schedule"] = array_of(std::move(parts.schedule));
  games["tomorrowSchedule"] = array_of(std::move(parts.tomorrow_schedule));
  games["tournament"] = std::move(parts.tournament);
  games[parts.postseason.key] = std::move(parts.postseason.value);
  return games;
}

Json leagues_section(Json sunsun, Json community_chest, std::vector<Json> teams, LeagueStructure structure,
                     std::vector<Json> stadiums) {
  Json stats = Json::object();
  stats["sunsun"] = std::move(sunsun);
  stats["communityChest"] = std::move(community_chest);
  Json leagues = Json::object();
  leagues["stats"] = std::move(stats);
  leagues["teams"] = array_of(std::move(teams));
  leagues["subleagues"] = array_of(std::move(structure.subleagues));
  leagues["divisions"] = array_of(std::move(structure.divisions));
  leagues["leagues"] = array_of(std::move(structure.leagues));
  leagues["tiebreakers"] = array_of(std::move(structure.tiebreakers));
  leagues["stadiums"] = array_of(std::move(stadiums));
  return leagues;
}

Json fights_section(std::vector<Json> boss_fights) {
  Json fights = Json::object();
  fights["bossFights"] = array_of(std::move(boss_fights));
  return fights;
}

}  // namespace

Outcome<Json> MultiDatabase::stream_data(std::uint32_t at) const {
  // The store calls, in the order that decides which failure is reported.
  SimMoment moment = TRY(read_sim(*this, at));
  std::vector<Json> schedule = TRY(todays_schedule(*this, moment, at));
  std::vector<Json> tomorrow_schedule = TRY(tomorrows_schedule(*this, moment.date, at));
  Json season = TRY(season_of_sim(*this, moment.sim, at));
  Json standings = TRY(standings_of_season(*this, season, at));
  LeagueStructure structure = TRY(league_structure(*this, at));
  std::vector<Json> teams = non_empty_documents(TRY(all_entities("team", at)));
  std::vector<Json> boss_fights = TRY(running_boss_fights(*this, at));
  std::vector<Json> stadiums = non_empty_documents(TRY(all_entities("stadium", at)));
  Singletons singletons = TRY(read_singletons(*this, at));
  Json tournament = TRY(running_tournament(*this, moment.date, at));
  Postseason postseason = TRY(read_postseason(*this, moment.sim, tournament, at));

  Json value = Json::object();
  value["games"] = games_section({std::move(moment.sim), std::move(season), std::move(standings), std::move(schedule),
                                  std::move(tomorrow_schedule), std::move(tournament), std::move(postseason)});
  value["leagues"] = leagues_section(std::move(singletons.sunsun), std::move(singletons.community_chest), std::move(teams),
                                     std::move(structure), std::move(stadiums));
  value["fights"] = fights_section(std::move(boss_fights));
  value["temporal"] = std::move(singletons.temporal);
  Json document = Json::object();
  document["value"] = std::move(value);
  return document;
}

}  // namespace tovrel::entity_store
