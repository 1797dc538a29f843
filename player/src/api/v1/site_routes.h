// The two routes over the site-asset store: the list of every published
// version of the website's files, and the bytes of one version of one file.
//
// Served files, by asset type (also the resource name in the store), with
// the Content-Type of their answer:
//   index    text/html; charset=utf-8
//   maincss  text/css; charset=utf-8
//   mainjs   application/javascript
//   2js      application/javascript
// Each listed version's downloadUrl is "/assets/<name>/<version>", relative
// to the v1 mount point, where the asset route serves it.
#pragma once

#include <optional>
#include <string_view>

#include "platform/web/response.h"
#include "tovrel_lib/src/site/manager.h"

namespace tovrel::player::api::v1 {

inline constexpr std::string_view kAssetsPrefix = "/assets";

// The Content-Type of an asset type, or nullopt for a type that is not served
// (matched exactly, case included).
std::optional<std::string_view> asset_content_type(std::string_view asset_type);

// Status 200 with every site update in the store's order, `nextPage` null.
platform::web::HandlerResult site_updates_answer(const site::ResourceManager& manager);

// The bytes of version `version_text` of `asset_type`. A version that is not
// a decimal number from 0 to 65535 (a leading "+" and zeros allowed) makes
// the route step aside; an asset type outside the table, a missing resource,
// a version beyond the last delta and an undecodable delta are handler
// failures; an I/O error of the data file is its TovrelError answer.
platform::web::HandlerResult asset_answer(const site::ResourceManager& manager, std::string_view asset_type,
                                          std::string_view version_text);

}  // namespace tovrel::player::api::v1
