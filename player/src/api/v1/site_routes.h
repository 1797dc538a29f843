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

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/response.h"
#include "tovrel_lib/src/err.h"
#include "tovrel_lib/src/site/manager.h"

namespace tovrel::player::api::v1 {

inline constexpr std::string_view kAssetsPrefix = "/assets";

// The Content-Type of an asset type, or nullopt for a type that is not served
// (matched exactly, case included).
std::optional<std::string_view> asset_content_type(std::string_view asset_type);

// The site-updates answer: status 200 with every site update in the store's
// order, `nextPage` null.
//
// It depends only on the loaded site files, which never change while the
// server runs, and it is the largest answer the server gives (every version
// of every file). Writing it afresh for each request took thousands of small
// allocations and a buffer grown by doubling, at a few hundred kilobytes a
// time, which left the allocator's heaps fragmented under load. So it is
// written once, by the first request, and every request sends the same
// bytes, shared rather than copied; a failure to write it is kept and
// answered the same way each time. Safe to share between threads.
class SiteUpdatesAnswer {
 public:
  explicit SiteUpdatesAnswer(std::shared_ptr<const site::ResourceManager> manager);

  platform::web::HandlerResult answer();

 private:
  std::shared_ptr<const site::ResourceManager> manager_;
  std::once_flag written_;
  std::optional<Outcome<std::shared_ptr<const std::string>>> json_;  // set once, under written_
};

// The bytes of version `version_text` of `asset_type`. A version that is not
// a decimal number from 0 to 65535 (a leading "+" and zeros allowed) makes
// the route step aside; an asset type outside the table, a missing resource,
// a version beyond the last delta and an undecodable delta are handler
// failures; an I/O error of the data file is its TovrelError answer.
platform::web::HandlerResult asset_answer(const site::ResourceManager& manager, std::string_view asset_type,
                                          std::string_view version_text);

// The same answer when the store keeps that version whole now, made without
// waiting for the resource's rebuild lock (see
// ResourceManager::kept_resource); nullopt for every other request, which
// asset_answer() then answers, failures included.
std::optional<platform::web::Response> kept_asset_answer(const site::ResourceManager& manager,
                                                         std::string_view asset_type, std::string_view version_text);

}  // namespace tovrel::player::api::v1
