/*
 * Generates a complete recorded season from the world that make_demo_world returns, and writes it
 * in every format the server reads. Games, sim, postseason, teams, players, stadiums, standings
 * and tiebreakers each get their own HistoryTape. League structure, the boss fight, library
 * stories and the daily singletons go into one EntityArchive. That archive also collects the
 * games-by-date entries from write_games, so both write_games and write_reference must run before
 * reference.write. Each version is a whole document keyed by a Unix-seconds time built from
 * day_start and the game's own times. write_demo_archive creates the four subfolders, writes
 * tapes, site assets, feed and Tovrel.toml in that order, and returns the ids and moments tests
 * query.
 */
#include "testing/demo/demo_archive.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "testing/common/compress.h"
#include "testing/demo/demo_world.h"
#include "testing/demo/generated_values.h"
#include "testing/demo/history_tape.h"
#include "testing/demo/site_history.h"
#include "testing/entity_store/entity_archive.h"
#include "testing/feed/feed_writer.h"
#include "testing/tape/tape_writer.h"

namespace testing_demo {

namespace {

namespace feed = testing_tools::feed;

// The league's reference documents were published a week before day 0.
constexpr std::uint32_t kLeagueFounded = kFirstDayStart - 7 * 86400;
// Standings, players and stadiums are updated this long after a day begins,
// when its games are over.
constexpr std::uint32_t kAfterGames = 1500;
// Number of versions written for each site resource; facts_of reports the same count, so tests can
// fetch every version and check that the next one is absent.
constexpr int kDemoSiteVersions = 6;
// Feed phases: the regular season and the postseason.
constexpr std::uint8_t kRegularSeasonPhase = 2;
constexpr std::uint8_t kPostseasonPhase = 4;
// One id serves the sim tape and the temporal, sunsun and communitychestprogress singletons in
// write_reference.
constexpr const char* kSimId = "00000000-0000-0000-0000-000000000000";

// The index is a position in world.teams, the form in which games, players and matchups refer to
// teams.
const DemoTeam& team_of(const DemoWorld& world, int index) { return world.teams[static_cast<std::size_t>(index)]; }
const DemoPlayer& player_of(const DemoWorld& world, int index) {
  return world.players[static_cast<std::size_t>(index)];
}
std::string full_name(const DemoTeam& team) { return team.location + " " + team.nickname; }

// Picks the line for a half-inning. A home run names its hitter, and a solo shot is exactly one
// run. Other scoring names the batting side, which is away in the top and home in the bottom.
// Otherwise the side went down in order. half.inning is zero-based, so inning 0 prints as "Top of
// 1".
std::string half_inning_text(const DemoWorld& world, const DemoGame& game, const HalfInning& half) {
  const DemoTeam& batting = team_of(world, half.top ? game.away : game.home);
  if (half.home_run_by) {
    const std::string& name = player_of(world, *half.home_run_by).name;
    if (half.runs == 1) return name + " hits a solo home run!";
    return name + " hits a " + std::to_string(half.runs) + "-run home run!";
  }
  if (half.runs > 0)
    return "The " + batting.nickname + " score " + std::to_string(half.runs) + (half.runs == 1 ? " run." : " runs.");
  return std::string(half.top ? "Top" : "Bottom") + " of " + std::to_string(half.inning + 1) + ", the " +
         batting.nickname + " are retired in order.";
}

// The game's document before it starts, at its start, after every
// half-inning and when it is over.
std::vector<std::pair<std::uint32_t, Json>> game_versions(const DemoWorld& world, const DemoGame& game) {
  // Team and pitcher fields are copied into the document by value, so later versions repeat them
  // unchanged.
  const DemoTeam& home = team_of(world, game.home);
  const DemoTeam& away = team_of(world, game.away);
  // The odds move around 0.5 by ((index*7)%9 - 4) hundredths, so the two sides always sum to 1;
  // for example, index 2 gives 14%9-4 = 1, so homeOdds is 0.51 and awayOdds 0.49.
  Json doc = {{"id", game.id},
              {"day", game.day},
              {"season", kDemoSeason},
              {"isPostseason", game.postseason},
              {"seriesIndex", game.series_index},
              {"seriesLength", game.series_length},
              {"homeTeam", home.id},
              {"awayTeam", away.id},
              {"homeTeamName", full_name(home)},
              {"awayTeamName", full_name(away)},
              {"homeTeamNickname", home.nickname},
              {"awayTeamNickname", away.nickname},
              {"homeTeamColor", home.color},
              {"awayTeamColor", away.color},
              {"homeTeamEmoji", home.emoji},
              {"awayTeamEmoji", away.emoji},
              {"homePitcher", player_of(world, game.home_pitcher).id},
              {"awayPitcher", player_of(world, game.away_pitcher).id},
              {"homePitcherName", player_of(world, game.home_pitcher).name},
              {"awayPitcherName", player_of(world, game.away_pitcher).name},
              {"homeOdds", 0.5 + 0.01 * ((game.index * 7) % 9 - 4)},
              {"awayOdds", 0.5 - 0.01 * ((game.index * 7) % 9 - 4)},
              {"homeScore", 0},
              {"awayScore", 0},
              {"inning", 0},
              {"topOfInning", true},
              {"halfInningOuts", 0},
              {"basesOccupied", Json::array()},
              {"weather", game.weather},
              {"stadiumId", home.stadium_id},
              {"playCount", 0},
              {"started", false},
              {"gameStart", false},
              {"gameComplete", false},
              {"finalized", false},
              {"lastUpdate", ""}};
  std::vector<std::pair<std::uint32_t, Json>> versions;
  // The pregame version keeps started false and an empty lastUpdate; doc is an lvalue, so each
  // emplace_back stores a copy and later edits do not reach earlier versions.
  versions.emplace_back(game.pregame, doc);
  // Fields set here carry over into every later version, because the same doc is edited and copied
  // again.
  doc["started"] = true;
  doc["gameStart"] = true;
  doc["lastUpdate"] = "Play ball!";
  doc["playCount"] = 1;
  versions.emplace_back(game.start, doc);
  // plays starts at 1 for the "Play ball!" play already counted in the start version.
  int home_score = 0, away_score = 0, plays = 1;
  for (const HalfInning& half : game.halves) {
    (half.top ? away_score : home_score) += half.runs;
    // Each half adds six plays plus one per run, e.g. a two-run half adds 8; write_demo_feed
    // counts plays the same way, so feed play numbers line up with playCount.
    plays += 6 + half.runs;
    doc["inning"] = half.inning;
    doc["topOfInning"] = half.top;
    doc["homeScore"] = home_score;
    doc["awayScore"] = away_score;
    // Every recorded version is the end of a half, so outs are always 3 here; the final version
    // sets them back to 0.
    doc["halfInningOuts"] = 3;
    doc["playCount"] = plays;
    doc["lastUpdate"] = half_inning_text(world, game, half);
    versions.emplace_back(half.time, doc);
  }
  doc["gameComplete"] = true;
  doc["finalized"] = true;
  doc["halfInningOuts"] = 0;
  doc["lastUpdate"] = "Game over.";
  versions.emplace_back(game.end, doc);
  return versions;
}

// rotation_slot and championships are the only inputs that vary between a team's versions; every
// other field comes from the world or a fixed string.
Json team_document(const DemoWorld& world, const DemoTeam& team, int rotation_slot, int championships) {
  Json lineup = Json::array(), rotation = Json::array();
  for (int p : team.lineup) lineup.push_back(player_of(world, p).id);
  for (int p : team.rotation) rotation.push_back(player_of(world, p).id);
  return {{"id", team.id},
          {"fullName", full_name(team)},
          {"location", team.location},
          {"nickname", team.nickname},
          {"shorthand", team.shorthand},
          {"emoji", team.emoji},
          {"mainColor", team.color},
          {"secondaryColor", "#ffffff"},
          {"slogan", "Onward, " + team.nickname + "!"},
          {"stadium", team.stadium_id},
          {"lineup", lineup},
          {"rotation", rotation},
          {"rotationSlot", rotation_slot},
          {"seasAttr", Json::array()},
          {"permAttr", Json::array()},
          {"championships", championships},
          {"totalShames", 0},
          {"seasonShames", 0}};
}

// A fresh Random is seeded from the index alone (index*7919+1) and drawn from in the same order on
// every call, so the ratings, fate and allergy depend only on the index; consecutive_hits is the
// part that changes between versions.
Json player_document(const DemoWorld& world, const DemoPlayer& player, int index, int consecutive_hits) {
  Random stats(static_cast<std::uint64_t>(index) * 7919 + 1);
  auto rating = [&stats] { return static_cast<double>(stats.below(1000)) / 1000.0; };
  Json doc = {{"id", player.id}, {"name", player.name}, {"leagueTeamId", team_of(world, player.team).id}};
  // Draws are consumed in this list order, so reordering the keys changes which rating each key
  // gets.
  for (const char* key : {"buoyancy", "divinity", "martyrdom", "moxie", "musclitude", "patheticism", "thwackability",
                          "tragicness", "unthwackability", "ruthlessness", "overpowerment", "suppression"})
    doc[key] = rating();
  doc["bat"] = "";
  doc["armor"] = "";
  doc["ritual"] = "Stargazing";
  // fate and peanutAllergy are drawn after the twelve ratings, so adding a rating key shifts their
  // values too.
  doc["fate"] = static_cast<int>(stats.below(100));
  doc["peanutAllergy"] = stats.chance(10);
  doc["consecutiveHits"] = consecutive_hits;
  doc["permAttr"] = Json::array();
  return doc;
}

// Wins, losses and runs of every team after the regular-season games that
// ended at or before `time`.
Json standings_document(const DemoWorld& world, std::uint32_t time) {
  // Every team is zeroed first, so teams with no finished game still appear with 0 wins, losses
  // and runs.
  std::map<std::string, int> wins, losses, runs;
  for (const DemoTeam& team : world.teams) wins[team.id] = losses[team.id] = runs[team.id] = 0;
  for (const DemoGame& game : world.games) {
    // Postseason games never count, and neither do games that end after time; the call at league
    // founding passes time 0.
    if (game.postseason || game.end > time) continue;
    ++wins[team_of(world, game.winner()).id];
    ++losses[team_of(world, game.loser()).id];
    // runs are the runs each team scored, counted for both sides of every game.
    runs[team_of(world, game.home).id] += game.home_score;
    runs[team_of(world, game.away).id] += game.away_score;
  }
  Json w = Json::object(), l = Json::object(), r = Json::object();
  for (const DemoTeam& team : world.teams) {
    w[team.id] = wins[team.id];
    l[team.id] = losses[team.id];
    r[team.id] = runs[team.id];
  }
  return {{"id", world.standings_id}, {"wins", w}, {"losses", l}, {"runs", r}};
}

// Orders team indexes by wins_at(world, time), most wins first; stable_sort keeps tied teams in
// world order, so when all wins are equal the order is simply 0..n-1.
Json tiebreakers_document(const DemoWorld& world, std::uint32_t time) {
  std::vector<int> wins = wins_at(world, time);
  std::vector<int> order(world.teams.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return wins[a] > wins[b]; });
  Json ids = Json::array();
  for (int t : order) ids.push_back(team_of(world, t).id);
  return {{"id", world.tiebreakers_id}, {"order", ids}};
}

// Puts every game's versions on the games tape and gathers the games into one IndexedDate per day;
// the std::map passes the days to add_date in ascending order.
void write_games(const DemoWorld& world, HistoryTape& games, testing_entity_store::EntityArchive& reference) {
  std::map<int, testing_entity_store::IndexedDate> dates;
  for (const DemoGame& game : world.games) {
    for (auto& [time, document] : game_versions(world, game)) games.put(game.id, time, std::move(document));
    // dates[game.day] creates the entry on first use; day and season are written again for each
    // later game of that day with the same values.
    auto& date = dates[game.day];
    date.day = game.day;
    date.season = kDemoSeason;
    // Each date entry records a game with its start and end as RFC 3339 text.
    date.games.push_back({game.id, rfc3339(game.start), rfc3339(game.end)});
  }
  for (auto& [day, date] : dates) reference.add_date(std::move(date));
}

// Writes one version a day before day 0 with phase 1. Then one at each day's start, with phase 2
// in the regular season and 4 after it. The last is half a day into the final day with phase 6.
// Each nextPhaseTime points at the next day's start.
void write_sim(const DemoWorld& world, HistoryTape& sim) {
  auto document = [&](int day, int phase, std::uint32_t next_phase) {
    Json doc = {{"id", "thisidisstaticyo"},
                {"season", kDemoSeason},
                {"day", day},
                {"phase", phase},
                {"seasonId", world.season_id},
                {"playoffs", nullptr},
                {"playOffRound", 0},
                {"eraTitle", "The Demo Era"},
                {"eraColor", "#c1a15c"},
                {"nextPhaseTime", rfc3339(next_phase)}};
    // From the first postseason day on, the sim names the playoffs; the first two postseason days
    // are round 0 and later ones are round 1.
    if (day >= kRegularDays) {
      doc["playoffs"] = world.playoffs_id;
      doc["playOffRound"] = day < kRegularDays + 2 ? 0 : 1;
    }
    return doc;
  };
  // This version is timed a full day before day 0 and points at day 0's start.
  sim.put(kSimId, day_start(0) - kDaySeconds, document(0, 1, day_start(0)));
  for (int day = 0; day < kDaysInSeason; ++day)
    sim.put(kSimId, day_start(day), document(day, day < kRegularDays ? 2 : 4, day_start(day + 1)));
  // This version is timed after the final day's start version, so it is the sim's last state.
  sim.put(kSimId, day_start(kDaysInSeason - 1) + kDaySeconds / 2,
          document(kDaysInSeason - 1, 6, day_start(kDaysInSeason - 1) + 86400));
}

// Writes the playoffs, round and matchup tapes from the world's matchups and postseason games.
void write_postseason(const DemoWorld& world, HistoryTape& playoffs, HistoryTape& rounds, HistoryTape& matchups) {
  // The playoffs entity: one version when drawn up, one per postseason day,
  // one when the champion is known.
  auto playoffs_document = [&](int day_index, int round, int tomorrow_round, bool over) {
    return Json{{"id", world.playoffs_id},
                {"name", "Season 12 Demo Series"},
                {"numberOfRounds", 2},
                {"playoffDay", day_index},
                {"rounds", {world.round_ids[0], world.round_ids[1]}},
                {"season", kDemoSeason},
                {"round", round},
                {"tomorrowRound", tomorrow_round},
                {"winner", over ? Json(team_of(world, world.champion).id) : Json(nullptr)},
                {"tournament", -1}};
  };
  // The playoffs exist from kSemifinalsDrawn, before any postseason day starts.
  playoffs.put(world.playoffs_id, kSemifinalsDrawn, playoffs_document(0, 0, 0, false));
  for (int d = 0; d < kPostseasonDays; ++d) {
    // Postseason days 0 and 1 are the semifinals (round 0) and later days are the final; tomorrow
    // looks one day ahead, so day 1 already shows tomorrowRound 1.
    int round = d < 2 ? 0 : 1;
    int tomorrow = d + 1 < 2 ? 0 : 1;
    playoffs.put(world.playoffs_id, day_start(kRegularDays + d), playoffs_document(d, round, tomorrow, false));
  }
  // The last game in world.games is taken as the final; its end time is when the winner appears,
  // so the world must list the final game last.
  const DemoGame& final_game = world.games.back();
  playoffs.put(world.playoffs_id, final_game.end, playoffs_document(kPostseasonDays - 1, 1, 1, true));

  // Rounds list their matchups from the start and their games as they are
  // scheduled; winners once the round is over.
  const char* round_names[] = {"Semifinals", "Finals"};
  // Round 0 is the semifinals and round 1 the finals, matching round_ids and round_names.
  for (int round = 0; round < 2; ++round) {
    Json matchup_ids = Json::array();
    for (const DemoMatchup& matchup : world.matchups)
      if (matchup.round == round) matchup_ids.push_back(matchup.id);
    Json doc = {{"id", world.round_ids[round]}, {"name", round_names[round]}, {"roundNumber", round},
                {"matchups", matchup_ids},      {"games", Json::array()},    {"winners", Json::array()},
                {"special", false}};
    // The round starts with its matchups listed and empty games and winners.
    rounds.put(world.round_ids[round], kSemifinalsDrawn, doc);
    // Each round spans two days starting at kRegularDays + 2*round, so round 0 covers postseason
    // days 0–1 and round 1 covers days 2–3.
    for (int day = kRegularDays + 2 * round; day < kRegularDays + 2 * round + 2; ++day) {
      Json day_games = Json::array();
      // last_end tracks the latest finish among the day's games, so the winners version lands when
      // the round's last game ends.
      std::uint32_t last_end = 0;
      for (const DemoGame& game : world.games) {
        if (game.day != day) continue;
        day_games.push_back(game.id);
        last_end = std::max(last_end, game.end);
      }
      // games becomes an array of per-day arrays of game ids, one inner array for each day of the
      // round.
      doc["games"].push_back(day_games);
      rounds.put(world.round_ids[round], day_start(day), doc);
      // Only on the round's second day does the round get a further version listing its winners.
      if (day == kRegularDays + 2 * round + 1) {
        for (const DemoMatchup& matchup : world.matchups)
          if (matchup.round == round) doc["winners"].push_back(team_of(world, matchup.home).id);
        rounds.put(world.round_ids[round], last_end, doc);
      }
    }
  }

  // Matchups: a version when the two teams are known, one after each game.
  for (const DemoMatchup& matchup : world.matchups) {
    Json doc = {{"id", matchup.id},
                {"name", nullptr},
                {"homeSeed", matchup.home_seed},
                {"homeTeam", team_of(world, matchup.home).id},
                {"homeWins", 0},
                {"awaySeed", matchup.away_seed},
                {"awayTeam", team_of(world, matchup.away).id},
                {"awayWins", 0},
                {"gamesPlayed", 0},
                {"gamesNeeded", "2"}};
    // Semifinal matchups appear when the semifinals are drawn and final matchups at kFinalDrawn;
    // before then the final's matchup does not exist, which the postseason stream test checks.
    std::uint32_t known = matchup.round == 0 ? kSemifinalsDrawn : kFinalDrawn;
    matchups.put(matchup.id, known, doc);
    // matchup.games holds positions in world.games, and one version is put per game at that game's
    // end.
    for (int g : matchup.games) {
      const DemoGame& game = world.games[static_cast<std::size_t>(g)];
      // Adds one to whichever side won that game; gamesNeeded stays the string "2" in every
      // version.
      doc[game.winner() == matchup.home ? "homeWins" : "awayWins"] =
          doc[game.winner() == matchup.home ? "homeWins" : "awayWins"].get<int>() + 1;
      doc["gamesPlayed"] = doc["gamesPlayed"].get<int>() + 1;
      matchups.put(matchup.id, game.end, doc);
    }
  }
}

// Writes the team, stadium and player tapes; each stadium's history belongs to its team's loop
// step, and player streaks are computed after that loop.
void write_teams_players_stadiums(const DemoWorld& world, HistoryTape& teams, HistoryTape& players,
                                  HistoryTape& stadiums) {
  for (std::size_t t = 0; t < world.teams.size(); ++t) {
    const DemoTeam& team = world.teams[t];
    // The rotation moves on after each day; the champion's title comes a
    // minute after the final game.
    const std::uint32_t crowned = world.games.back().end + 60;
    bool champion = static_cast<int>(t) == world.champion;
    // Every team starts at league founding with rotation slot 0 and no championships.
    teams.put(team.id, kLeagueFounded, team_document(world, team, 0, 0));
    for (int day = 0; day < kDaysInSeason; ++day) {
      std::uint32_t time = day_start(day) + kAfterGames;
      // The version after day d's games has rotationSlot d+1; championships is 1 only for the
      // champion, and only once that update time is at or after crowned.
      teams.put(team.id, time, team_document(world, team, day + 1, champion && time >= crowned ? 1 : 0));
    }
    // The champion gets one more version at crowned itself, so the title shows from that moment
    // and not only at a later day's update.
    if (champion) teams.put(team.id, crowned, team_document(world, team, kDaysInSeason - 1, 1));

    // Bird counts come from a Random seeded with t+100, so each stadium's counts depend only on
    // the team's position.
    Random birds(t + 100);
    Json stadium = {{"id", team.stadium_id},
                    {"name", team.location + " Field"},
                    {"nickname", "The " + team.nickname + " Nest"},
                    {"teamId", team.id},
                    {"mainColor", team.color},
                    {"secondaryColor", "#ffffff"},
                    {"model", nullptr},
                    {"birds", 100 + static_cast<int>(birds.below(400))},
                    {"renoLog", Json::object()}};
    stadiums.put(team.stadium_id, kLeagueFounded, stadium);
    // Every third day the bird count grows by birds.below(50) and a new stadium version is put
    // after that day's games.
    for (int day = 0; day < kDaysInSeason; day += 3) {
      stadium["birds"] = stadium["birds"].get<int>() + static_cast<int>(birds.below(50));
      stadiums.put(team.stadium_id, day_start(day) + kAfterGames, stadium);
    }
  }

  // A batter's streak of games with a home run, updated after each day.
  std::vector<int> streak(world.players.size(), 0);
  // Each player first appears at league founding with a streak of 0.
  for (std::size_t p = 0; p < world.players.size(); ++p)
    players.put(world.players[p].id, kLeagueFounded,
                player_document(world, world.players[p], static_cast<int>(p), 0));
  for (int day = 0; day < kDaysInSeason; ++day) {
    // homered collects each player who hit a home run in any game of the day, counted once however
    // many he hit.
    std::set<int> homered;
    for (const DemoGame& game : world.games)
      if (game.day == day)
        for (const HalfInning& half : game.halves)
          if (half.home_run_by) homered.insert(*half.home_run_by);
    for (std::size_t p = 0; p < world.players.size(); ++p) {
      // A streak grows by one on a day with a home run and drops to 0 otherwise; a version is
      // written only when the value changes, so 0 to 0 writes nothing and 2 to 0 writes a reset.
      int next = homered.count(static_cast<int>(p)) ? streak[p] + 1 : 0;
      if (next == streak[p]) continue;
      streak[p] = next;
      players.put(world.players[p].id, day_start(day) + kAfterGames,
                  player_document(world, world.players[p], static_cast<int>(p), next));
    }
  }
}

// Puts the league structure, season, boss fight, daily singletons and library stories into the
// reference archive, which already holds the game dates from write_games.
void write_reference(const DemoWorld& world, testing_entity_store::EntityArchive& reference) {
  reference.put("league", world.league_id, kLeagueFounded,
                {{"id", world.league_id},
                 {"name", "Demo League"},
                 {"subleagues", {world.subleague_ids[0], world.subleague_ids[1]}},
                 {"tiebreakers", world.tiebreakers_id}});
  const char* subleague_names[] = {"The Mild League", "The Wild League"};
  const char* division_names[] = {"Mild High", "Mild Low", "Wild High", "Wild Low"};
  // Subleague s owns divisions 2s and 2s+1, so division_names lists the Mild divisions before the
  // Wild ones.
  for (int s = 0; s < 2; ++s)
    reference.put("subleague", world.subleague_ids[s], kLeagueFounded,
                  {{"id", world.subleague_ids[s]},
                   {"name", subleague_names[s]},
                   {"divisions", {world.division_ids[2 * s], world.division_ids[2 * s + 1]}}});
  // Division d lists, in world order, the teams whose division field equals d.
  for (int d = 0; d < 4; ++d) {
    Json teams = Json::array();
    for (const DemoTeam& team : world.teams)
      if (team.division == d) teams.push_back(team.id);
    reference.put("division", world.division_ids[d], kLeagueFounded,
                  {{"id", world.division_ids[d]}, {"name", division_names[d]}, {"teams", teams}});
  }
  // totalDaysInSeason counts only the regular-season days.
  reference.put("season", world.season_id, kLeagueFounded,
                {{"id", world.season_id},
                 {"league", world.league_id},
                 {"rules", named_uuid("rules")},
                 {"schedule", named_uuid("schedule 11")},
                 {"seasonNumber", kDemoSeason},
                 {"standings", world.standings_id},
                 {"stats", named_uuid("season stats 11")},
                 {"terminology", named_uuid("terminology")},
                 {"totalDaysInSeason", kRegularDays}});

  // A boss fight on day 5; it leaves the stream once a side is out of hit points.
  const DemoGame* fight_game =
      &*std::find_if(world.games.begin(), world.games.end(), [](const DemoGame& game) { return game.day == 5; });
  // Uses the first day-5 game found, so the world must have one. A version comes at the game's
  // start, then at the end of every third half. With 18 halves, i runs 0, 3, …, 18 and `<=` lets
  // the last step read halves[17]. Each step removes 900 home and 700 away hit points, floored at
  // 0. So the seventh version shows home at 0 and away at 800.
  int hp[2] = {5000, 5000};
  for (std::size_t i = 0; i <= fight_game->halves.size(); i += 3) {
    std::uint32_t time = i == 0 ? fight_game->start : fight_game->halves[i - 1].time;
    reference.put("bossfight", world.boss_fight_id, time,
                  {{"id", world.boss_fight_id},
                   {"homeTeam", team_of(world, fight_game->home).id},
                   {"awayTeam", team_of(world, fight_game->away).id},
                   {"homeHp", std::to_string(hp[0])},
                   {"awayHp", std::to_string(hp[1])},
                   {"maxHomeHp", "5000"},
                   {"maxAwayHp", "5000"}});
    hp[0] = std::max(0, hp[0] - 900);
    hp[1] = std::max(0, hp[1] - 700);
  }

  // The singletons change a little every day.
  const char* whispers[] = {"", "", "", "The stands hum softly.", "", "", "Something stirs below the field.", "",
                            "", "", "The postseason approaches.", "", "", "A champion rises."};
  // whispers is indexed by day, so kDaysInSeason must not exceed its 14 entries.
  for (int day = 0; day < kDaysInSeason; ++day) {
    std::uint32_t time = day_start(day);
    // epsilon is true exactly on days with a non-empty whisper; gamma is 1 on days 3, 8 and 13 and
    // -1 otherwise.
    reference.put("temporal", kSimId, time,
                  {{"doc",
                    {{"id", "whatever"},
                     {"alpha", day},
                     {"beta", day % 3},
                     {"gamma", day % 5 == 3 ? 1 : -1},
                     {"delta", false},
                     {"epsilon", std::string(whispers[day]).size() > 0},
                     {"zeta", whispers[day]}}}});
    // current is (day*17)%100, e.g. day 6 gives 102%100 = 2.
    reference.put("sunsun", kSimId, time, {{"current", (day * 17) % 100}, {"maximum", 100}, {"recharge", 1}});
    // std::to_string prints six decimals and substr keeps the first four characters, e.g. day 2
    // gives "0.470000" and keeps "0.47".
    reference.put("communitychestprogress", kSimId, time,
                  {{"progress", std::to_string(0.41 + 0.03 * day).substr(0, 4)},
                   {"chestsUnlocked", 3},
                   {"runs", std::to_string(1200 + 37 * day)}});
  }
  // These type options are set after the puts and before reference.write; tournament is declared
  // without any version.
  reference.set_checkpoint_every("sunsun", 4);
  reference.use_dictionary("communitychestprogress");
  reference.declare_type("tournament");

  // Library stories are arrays of chapters; the first was edited on day 6.
  const char* titles[] = {"The Forgotten Inning", "Birds of the Harbor", "A Peanut Tale"};
  // titles has three entries indexed by s, so the world can have at most three library stories.
  for (std::size_t s = 0; s < world.library_story_ids.size(); ++s) {
    Json story = Json::array();
    for (int chapter = 0; chapter < 3; ++chapter)
      story.push_back({{"title", std::string(titles[s]) + ", chapter " + std::to_string(chapter + 1)},
                       {"text", "It was a quiet evening at the ballpark when chapter " + std::to_string(chapter + 1) +
                                    " began."},
                       {"redacted", false}});
    reference.put("librarystory", world.library_story_ids[s], kLeagueFounded, story);
    // Only the first story gets a second version, at day 6, with chapter 2 (index 1) redacted; the
    // test reads it at day 5 and day 7, on either side of the edit.
    if (s == 0) {
      story[1]["redacted"] = true;
      story[1]["text"] = "[REDACTED]";
      reference.put("librarystory", world.library_story_ids[s], day_start(6), story);
    }
  }
}

// Builds every tape and the reference archive in memory and writes them all at the end, each under
// its server type name.
void write_entity_tapes(const DemoWorld& world, const std::string& tapes, const std::string& dictionaries) {
  // Games, players and teams use a dictionary and their own checkpoint spacing; the tapes declared
  // without options take the defaults.
  HistoryTape games({.checkpoint_every = 8, .dictionary = true});
  HistoryTape players({.checkpoint_every = 3, .dictionary = true});
  HistoryTape teams({.checkpoint_every = 5, .dictionary = true});
  HistoryTape stadiums, sim, standings({.checkpoint_every = 4}), tiebreakers;
  HistoryTape playoffs, rounds, matchups;
  testing_entity_store::EntityArchive reference;

  // Each writer fills its own tapes; both write_games and write_reference add to reference before
  // reference.write runs.
  write_games(world, games, reference);
  write_sim(world, sim);
  write_postseason(world, playoffs, rounds, matchups);
  write_teams_players_stadiums(world, teams, players, stadiums);
  // Standings and tiebreakers start at league founding with time 0.
  standings.put(world.standings_id, kLeagueFounded, standings_document(world, 0));
  tiebreakers.put(world.tiebreakers_id, kLeagueFounded, tiebreakers_document(world, 0));
  // last_order starts as the founding order, so the first day writes a tiebreakers version only if
  // its order differs.
  Json last_order = tiebreakers_document(world, 0);
  // Standings get a version after every regular-season day; tiebreakers only when the order
  // changes.
  for (int day = 0; day < kRegularDays; ++day) {
    std::uint32_t time = day_start(day) + kAfterGames;
    standings.put(world.standings_id, time, standings_document(world, time));
    Json order = tiebreakers_document(world, time);
    if (order != last_order) tiebreakers.put(world.tiebreakers_id, time, order);
    last_order = order;
  }
  write_reference(world, reference);

  // The third argument is the entity type name under which the tape is stored.
  games.write(tapes, dictionaries, "game_updates");
  players.write(tapes, dictionaries, "player");
  teams.write(tapes, dictionaries, "team");
  stadiums.write(tapes, dictionaries, "stadium");
  sim.write(tapes, dictionaries, "sim");
  standings.write(tapes, dictionaries, "standings");
  tiebreakers.write(tapes, dictionaries, "tiebreakers");
  playoffs.write(tapes, dictionaries, "playoffs");
  rounds.write(tapes, dictionaries, "playoffround");
  matchups.write(tapes, dictionaries, "playoffmatchup");
  // The reference archive writes one tape per type it was given.
  reference.write(tapes, dictionaries);
}

// The feed tells each game: its start, its home runs, its end; and the
// championship.
std::size_t write_demo_feed(const DemoWorld& world, const std::string& directory) {
  // Collects events, id tables and tag tables in contents, then write_feed writes the five feed
  // files at once.
  feed::FeedContents contents;
  contents.dictionary = feed::DictionaryKind::Trained;
  std::map<int, std::vector<feed::Bytes>> team_tags, player_tags, game_tags;
  // serial makes each event key unique even when two events share a time; as a uint16 it wraps
  // after 65536 events.
  std::uint16_t serial = 0;
  // The lambda builds each event's key from season, phase, time and serial. Each player, team and
  // the game get that key added to their tag lists. The metadata is packed as JSON.
  auto add = [&](const DemoGame& game, std::uint32_t time, std::int8_t category, std::int16_t type,
                 std::string description, std::vector<int> teams, std::vector<int> players, Json metadata) {
    // The phase comes from the game, so the championship event, tied to the final game, lands in
    // the postseason phase.
    feed::EventKey key = feed::event_key(kDemoSeason, game.postseason ? kPostseasonPhase : kRegularSeasonPhase, time,
                                         serial++);
    feed::RecordFields fields;
    fields.category = category;
    fields.type = type;
    fields.day = static_cast<std::int16_t>(game.day);
    fields.description = std::move(description);
    for (int p : players) {
      fields.players.push_back(static_cast<std::uint16_t>(p));
      player_tags[p].emplace_back(key.begin(), key.end());
    }
    for (int t : teams) {
      fields.teams.push_back(static_cast<std::uint8_t>(t));
      team_tags[t].emplace_back(key.begin(), key.end());
    }
    // Every event is tagged with its game, including the championship.
    fields.games.push_back(static_cast<std::uint16_t>(game.index));
    game_tags[game.index].emplace_back(key.begin(), key.end());
    fields.metadata = testing_tape::pack_json(metadata);
    contents.events.push_back({key, std::move(fields)});
  };

  for (const DemoGame& game : world.games) {
    const DemoTeam& home = team_of(world, game.home);
    const DemoTeam& away = team_of(world, game.away);
    // Start events have type 0, home runs 9, game ends 11, and the championship category 3 and
    // type 29.
    add(game, game.start, 0, 0, "Play ball! The " + away.nickname + " visit the " + home.nickname + ".",
        {game.home, game.away}, {game.home_pitcher, game.away_pitcher}, {{"play", 0}, {"subPlay", -1}});
    // Play counting repeats game_versions, so a home run's play number is the playCount of the
    // version at that half's end.
    int play = 1;
    for (const HalfInning& half : game.halves) {
      play += 6 + half.runs;
      // Only halves with a home run make an event, tagged with the batting team and the hitter.
      if (!half.home_run_by) continue;
      add(game, half.time, 0, 9, half_inning_text(world, game, half), {half.top ? game.away : game.home},
          {*half.home_run_by}, {{"play", play}, {"subPlay", -1}, {"runs", half.runs}});
    }
    // The end event reports the winner's score first, e.g. a 3–5 home loss reads "The <away> 5,
    // the <home> 3".
    add(game, game.end, 0, 11,
        "The " + team_of(world, game.winner()).nickname + " " +
            std::to_string(std::max(game.home_score, game.away_score)) + ", the " +
            team_of(world, game.loser()).nickname + " " + std::to_string(std::min(game.home_score, game.away_score)),
        {game.home, game.away}, {}, {{"winner", team_of(world, game.winner()).id}, {"play", play + 1}});
  }
  const DemoGame& final_game = world.games.back();
  // The championship comes 30 seconds after the final game ends, before the team's crowned version
  // 60 seconds after, and is tagged only with the champion.
  add(final_game, final_game.end + 30, 3, 29,
      "The " + full_name(team_of(world, world.champion)) + " are the Season 12 champions!", {world.champion}, {},
      {{"title", "Season 12 Demo Series"}});

  // The id tables map each UUID to the compact index stored in the event fields: uint8 for teams,
  // uint16 for players and games.
  for (std::size_t t = 0; t < world.teams.size(); ++t)
    contents.ids.teams.emplace_back(uuid_bytes(world.teams[t].id), static_cast<std::uint8_t>(t));
  for (std::size_t p = 0; p < world.players.size(); ++p)
    contents.ids.players.emplace_back(uuid_bytes(world.players[p].id), static_cast<std::uint16_t>(p));
  for (const DemoGame& game : world.games)
    contents.ids.games.emplace_back(uuid_bytes(game.id), static_cast<std::uint16_t>(game.index));
  // std::map gives the tag tables in ascending entity order; each list keeps its keys in the order
  // the events were added.
  for (auto& [t, keys] : team_tags) contents.tags.teams.emplace_back(static_cast<std::uint8_t>(t), std::move(keys));
  for (auto& [p, keys] : player_tags)
    contents.tags.players.emplace_back(static_cast<std::uint16_t>(p), std::move(keys));
  for (auto& [g, keys] : game_tags) contents.tags.games.emplace_back(static_cast<std::uint16_t>(g), std::move(keys));
  feed::write_feed(directory, contents);
  return contents.events.size();
}

// Relative paths are resolved from APPDIR, the archive folder, and match the subfolders
// write_demo_archive creates.
constexpr const char* kDemoConfiguration = R"(# Serves the demo archive in this folder. The server takes this folder as
# its working directory (APPDIR), so the paths below are relative to it.
[default]
address = "127.0.0.1"
port = 8000

[default.tovrel]
tapes = "tapes"
site_assets = "site"
zstd_dictionaries = "dictionaries"
cors = true
time_responses = true

[default.tovrel.feed]
index = "feed/index.zst"
path = "feed/feed.bin"
dict = "feed/feed.dict"
id_table = "feed/ids.msgpack"
tag_table = "feed/tags.zst"
)";

// Collects the ids and moments the tests and examples use; feed_events is filled in later by the
// caller.
DemoArchiveFacts facts_of(const DemoWorld& world) {
  DemoArchiveFacts facts;
  // Five half-innings after the first game starts on day 3, while that day's games are in
  // progress.
  facts.regular_season_moment = day_start(3) + kGameStartDelay + 5 * kHalfInningSeconds;
  facts.postseason_moment = day_start(kRegularDays) + kGameStartDelay + 5 * kHalfInningSeconds;
  const DemoTeam& champion = team_of(world, world.champion);
  facts.team_id = champion.id;
  // The player is the first batter in the champion's lineup.
  facts.player_id = player_of(world, champion.lineup.front()).id;
  // If the champion played more than once on day 3, the last such game in world order is kept.
  for (const DemoGame& game : world.games)
    if (game.day == 3 && (game.home == world.champion || game.away == world.champion)) facts.game_id = game.id;
  facts.library_story_id = world.library_story_ids.front();
  facts.playoffs_id = world.playoffs_id;
  facts.site_versions = kDemoSiteVersions;
  return facts;
}

}  // namespace

// The world is built once and passed to every writer, so all parts of the archive describe the
// same season.
DemoArchiveFacts write_demo_archive(const std::string& directory) {
  DemoWorld world = make_demo_world();
  // create_directories also creates the archive folder if it is missing.
  for (const char* sub : {"tapes", "dictionaries", "site", "feed"}) std::filesystem::create_directories(directory + "/" + sub);
  write_entity_tapes(world, directory + "/tapes", directory + "/dictionaries");
  // Site assets get kDemoSiteVersions versions of about 6 KiB, first published 30 days before
  // league founding and then every 9 days.
  write_site_assets(directory + "/site", {.approximate_size = 6 * 1024,
                                          .versions = kDemoSiteVersions,
                                          .first_publication = kLeagueFounded - 30 * 86400,
                                          .spacing = 9 * 86400});
  DemoArchiveFacts facts = facts_of(world);
  // The feed writer returns its event count, which the configuration test compares with the loaded
  // feed.
  facts.feed_events = write_demo_feed(world, directory + "/feed");
  testing_tools::write_file(directory + "/Tovrel.toml", std::string(kDemoConfiguration));
  return facts;
}

}  // namespace testing_demo
