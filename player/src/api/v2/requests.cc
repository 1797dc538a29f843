/*
 * Builds the two v2 query forms from raw query text: each reader opens one QueryForm, asks it for
 * every key, and checks the form only once, after every key has been read.
 */
#include "player/src/api/v2/requests.h"

#include "platform/web/form.h"

namespace tovrel::player::api {

using platform::web::parse_integer;
using platform::web::parse_text;
using platform::web::QueryForm;

platform::Expected<EntityReq, FormErrors> read_entity_req(std::string_view query) {
  QueryForm form(query);
  auto type = form.required("type", parse_text);
  EntityReq req;
  req.id = form.optional("id", parse_text);
  req.at = form.optional("at", parse_text);
  req.count = form.optional("count", parse_integer<std::uint64_t>);
  req.page = form.optional("page", parse_text);
  req.order = form.optional("order", parse_order);
  // The check comes before `*type` is read: a form without `type` fails here, so `type` holds a
  // value from this point on.
  if (form.failed()) return platform::Unexpected(form.errors());
  req.type = std::move(*type);
  return req;
}

platform::Expected<VersionsReq, FormErrors> read_versions_req(std::string_view query) {
  QueryForm form(query);
  auto type = form.required("type", parse_text);
  VersionsReq req;
  req.id = form.optional("id", parse_text);
  req.before = form.optional("before", parse_text);
  req.after = form.optional("after", parse_text);
  req.count = form.optional("count", parse_integer<std::uint64_t>);
  req.order = form.optional("order", parse_order);
  req.page = form.optional("page", parse_text);
  if (form.failed()) return platform::Unexpected(form.errors());
  // `type` is moved in last, so a failed form leaves `req` unused and nothing is taken from
  // `type`.
  req.type = std::move(*type);
  return req;
}

}  // namespace tovrel::player::api
