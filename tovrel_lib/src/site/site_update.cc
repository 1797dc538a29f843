/*
 * Appends one SiteUpdate to a caller's buffer as a compact JSON object, with the keys in a fixed
 * order.
 */
#include "tovrel_lib/src/site/site_update.h"

#include "platform/json/json.h"

namespace tovrel::site {

void SiteUpdate::append_json(std::string& out) const {
  out += "{\"timestamp\":\"";
  // The timestamp text is written between literal quotes and is not escaped.
  platform::time::append_rfc3339(out, timestamp);
  out += "\",\"path\":";
  platform::json::write_json_string(out, path);
  out += ",\"hash\":";
  platform::json::write_json_string(out, hash);
  out += ",\"downloadUrl\":";
  platform::json::write_json_string(out, download_url);
  out += '}';
}

}  // namespace tovrel::site
