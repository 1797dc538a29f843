// The dictionaries map of start-up: the Zstandard dictionaries directory
// listed into tape name -> dictionary path.
//
// Every entry whose name has the extension "dict" (exactly these four
// lower-case letters after the name's last "."; a name whose only "." is its
// first character has no extension) is kept, whatever its kind, under its
// file stem (the name without the last "." and extension, so "a.b.dict" is
// tape "a.b"), with bytes that are not UTF-8 replaced by U+FFFD. The value is
// the directory path joined with the entry's name. Other entries are skipped.
#pragma once

#include <string>

#include "platform/core/expected.h"
#include "platform/io/io_error.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace tovrel::player {

// Fails with the operating system's error when the directory cannot be
// listed or one of its entries cannot be read.
platform::Expected<entity_store::DictionaryPaths, platform::IoError> list_dictionaries(const std::string& directory);

}  // namespace tovrel::player
