/*
 * Serves the site-updates listing and single site assets. A fixed table maps each served asset
 * type to its Content-Type, and every asset answer carries the store's shared bytes handle
 * together with a view of those bytes. SiteUpdatesAnswer writes its JSON once under a once_flag,
 * then gives every request the same shared string or the same kept failure. asset_answer goes
 * through the store's resource lookup. kept_asset_answer answers only when the store already keeps
 * that version, and otherwise returns nullopt so the caller falls back to asset_answer.
 */
#include "player/src/api/v1/site_routes.h"

#include <array>
#include <string>
#include <utility>

#include "platform/web/form.h"
#include "player/src/api/common/envelopes.h"
#include "player/src/api/common/route_answers.h"

namespace tovrel::player::api::v1 {
namespace {

struct AssetType {
  std::string_view name;
  std::string_view content_type;
};

constexpr std::array<AssetType, 4> kAssetTypes{{
    {"index", "text/html; charset=utf-8"},
    {"maincss", "text/css; charset=utf-8"},
    {"mainjs", "application/javascript"},
    {"2js", "application/javascript"},
}};

// The body is only a view, so the response must hold `bytes` with it to keep the viewed memory
// alive after this function returns.
platform::web::Response asset_response(std::string_view content_type, const site::ResourceManager::SharedBytes& bytes) {
  std::span<const std::uint8_t> kept = bytes->bytes();
  std::string_view body(reinterpret_cast<const char*>(kept.data()), kept.size());
  return platform::web::Response::shared(content_type, {bytes, body, bytes->file()});
}

}  // namespace

std::optional<std::string_view> asset_content_type(std::string_view asset_type) {
  for (const AssetType& type : kAssetTypes) {
    if (type.name == asset_type) return type.content_type;
  }
  return std::nullopt;
}

SiteUpdatesAnswer::SiteUpdatesAnswer(std::shared_ptr<const site::ResourceManager> manager)
    : manager_(std::move(manager)) {}

platform::web::HandlerResult SiteUpdatesAnswer::answer() {
  // An exception while writing (memory exhausted) leaves the flag unset, so
  // that request fails and a later one tries again.
  std::call_once(written_, [this] {
    // Both outcomes are stored in json_, so a failure to expand is answered again on every later
    // request instead of being retried.
    auto updates = manager_->expand_site_updates(kAssetsPrefix);
    if (!updates) {
      json_.emplace(platform::Unexpected(std::move(updates).error()));
      return;
    }
    std::string text;
    V1Page<site::SiteUpdate>{std::nullopt, std::move(*updates)}.append_json(text);
    json_.emplace(std::make_shared<const std::string>(std::move(text)));
  });
  // json_ is set here because call_once returns normally only after the lambda returned, and both
  // of its paths emplace.
  if (!*json_) return failure_answer(json_->error());
  const std::shared_ptr<const std::string>& text = **json_;
  return platform::web::Response::shared(platform::web::kJsonContentType, {text, *text});
}

platform::web::HandlerResult asset_answer(const site::ResourceManager& manager, std::string_view asset_type,
                                          std::string_view version_text) {
  // The version is a typed path segment: one that does not parse is not this
  // route's request at all, so the route steps aside before anything else.
  auto version = platform::web::parse_integer<std::uint16_t>(version_text);
  if (!version) return platform::web::Forward::param_guard("r_idx", "u16", version.error().debug());

  auto content_type = asset_content_type(asset_type);
  // The table is checked before the store is read, so a resource the store holds but the table
  // lacks is never fetched.
  if (!content_type) {
    return platform::web::HandlerFailure{platform::web::status::kInternalServerError,
                                         "no asset type `" + std::string(asset_type) + "` is served"};
  }
  auto bytes = manager.get_shared_resource(asset_type, *version);
  if (!bytes) return failure_answer(bytes.error());
  return asset_response(*content_type, *bytes);
}

std::optional<platform::web::Response> kept_asset_answer(const site::ResourceManager& manager,
                                                         std::string_view asset_type, std::string_view version_text) {
  auto version = platform::web::parse_integer<std::uint16_t>(version_text);
  // Every miss gives the same nullopt, leaving asset_answer to produce the step-aside or the
  // failure answer.
  if (!version) return std::nullopt;
  auto content_type = asset_content_type(asset_type);
  if (!content_type) return std::nullopt;
  std::optional<site::ResourceManager::SharedBytes> kept = manager.kept_resource(asset_type, *version);
  if (!kept) return std::nullopt;
  return asset_response(*content_type, *kept);
}

}  // namespace tovrel::player::api::v1
