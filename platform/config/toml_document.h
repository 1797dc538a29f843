// Parsing TOML text into the configuration value tree. This is the only
// place that sees the TOML library; everything else works on Table and Value.
#pragma once

#include <string>
#include <string_view>

#include "platform/config/config_error.h"
#include "platform/config/value.h"
#include "platform/core/expected.h"

namespace platform::config {

// Parses a whole TOML document. Text that is not UTF-8 or not TOML fails as
// ConfigError::Kind::Syntax with the line and column of the fault; `source`
// (usually the file's path) is named in the failure. Values carry no origin.
Expected<Table, ConfigError> parse_toml(std::string_view text, const std::string& source);

}  // namespace platform::config
