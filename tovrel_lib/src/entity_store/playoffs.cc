// MultiDatabase::playoffs: the postseason object of the stream document for
// one playoffs entity at one moment:
//   {"round":..,"matchups":[..],"playoffs":..,"allRounds":[..],
//    "allMatchups":[..],"tomorrowRound":..,"tomorrowMatchups":[..]}
// built from the "playoffs", "playoffround" and "playoffmatchup" tapes, one
// store call (and one type lock) at a time. Documents that are the empty
// object (entities that did not exist yet) are left out of every array.
#include "tovrel_lib/src/entity_store/document_shape.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace tovrel::entity_store {

using platform::json::Json;
using platform::json::member_or;

namespace {

Json array_of(std::vector<Json> documents) {
  Json array = Json::array();
  for (Json& document : documents) array.push_back(std::move(document));
  return array;
}

}  // namespace

Outcome<Json> MultiDatabase::playoffs(const std::string& id, std::optional<std::int64_t> round,
                                      std::uint32_t at) const {
  EntityVersion playoffs_entity = TRY(get_entity("playoffs", id, at));
  Json& playoffs_document = playoffs_entity.data;

  std::int64_t round_number = round ? *round : TRY(integer_member(playoffs_document, "round", "playoffs document"));

  std::vector<std::string> round_ids = TRY(id_list_member(playoffs_document, "rounds", "playoffs document"));
  std::vector<Json> all_rounds = non_empty_documents(TRY(get_entities("playoffround", std::move(round_ids), at)));

  // The next day's round: compared as JSON values, a missing member being null.
  const Json& tomorrow_number = member_or(playoffs_document, "tomorrowRound");
  Json tomorrow_round = Json::object();
  for (const Json& candidate : all_rounds) {
    if (platform::json::strict_equal(member_or(candidate, "roundNumber"), tomorrow_number)) {
      tomorrow_round = candidate;
      break;
    }
  }

  Json chosen_round = Json::object();
  for (const Json& candidate : all_rounds) {
    std::int64_t number = TRY(integer_member(candidate, "roundNumber", "playoff round"));
    if (number == round_number) {
      chosen_round = candidate;
      break;
    }
  }

  std::vector<std::string> chosen_ids = TRY(id_list_member(chosen_round, "matchups", "playoff round"));
  std::vector<Json> matchups = non_empty_documents(TRY(get_entities("playoffmatchup", std::move(chosen_ids), at)));
  std::vector<std::string> tomorrow_ids = TRY(id_list_member(tomorrow_round, "matchups", "playoff round"));
  std::vector<Json> tomorrow_matchups =
      non_empty_documents(TRY(get_entities("playoffmatchup", std::move(tomorrow_ids), at)));

  std::vector<std::string> every_matchup_id;
  for (const Json& each_round : all_rounds) {
    std::vector<std::string> ids = TRY(id_list_member(each_round, "matchups", "playoff round"));
    every_matchup_id.insert(every_matchup_id.end(), std::make_move_iterator(ids.begin()),
                            std::make_move_iterator(ids.end()));
  }
  std::vector<Json> all_matchups =
      non_empty_documents(TRY(get_entities("playoffmatchup", std::move(every_matchup_id), at)));

  Json result = Json::object();
  result["round"] = std::move(chosen_round);
  result["matchups"] = array_of(std::move(matchups));
  result["playoffs"] = std::move(playoffs_document);
  result["allRounds"] = array_of(std::move(all_rounds));
  result["allMatchups"] = array_of(std::move(all_matchups));
  result["tomorrowRound"] = std::move(tomorrow_round);
  result["tomorrowMatchups"] = array_of(std::move(tomorrow_matchups));
  return result;
}

}  // namespace tovrel::entity_store
