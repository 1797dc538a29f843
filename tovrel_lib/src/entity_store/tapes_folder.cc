// MultiDatabase::from_folder: loads the tapes directory.
//
// The directory is flat. Only regular files count (a link counts when it
// leads to one). A file whose name contains ".header.riv." is a tape header;
// the first other file (in directory order) whose name contains ".dates.riv."
// is the games-by-date index; every other file is a tape's data file. Headers
// and data files are each sorted by name in byte order and paired by
// position (extra files of the longer list are ignored). A tape is named
// after its data file, up to the first "."; a later pair under the same name
// replaces an earlier one. Data files are only opened here; records are read
// on demand.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "platform/concurrency/background_task.h"
#include "platform/io/file.h"
#include "platform/memory/release_free_memory.h"
#include "platform/text/utf8.h"
#include "platform/zstd/zstd.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/entity_store/tape_header.h"

namespace tovrel::entity_store {

namespace {

constexpr std::string_view kHeaderMarker = ".header.riv.";
constexpr std::string_view kDatesMarker = ".dates.riv.";

struct ListedFile {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
};

platform::IoError naming_error(std::string text) {
  return platform::IoError::custom(platform::IoError::Kind::InvalidData, std::move(text));
}

// The regular files of `directory` in the order the system lists them.
Result<std::vector<ListedFile>> list_regular_files(const std::string& directory) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return platform::Unexpected(platform::IoError::from_errno(errno));
  std::vector<ListedFile> files;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return platform::Unexpected(platform::IoError::from_errno(errno));
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = directory + "/" + name;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (!platform::text::is_valid_utf8(name))
      return platform::Unexpected(naming_error("tapes directory holds a file name that is not valid UTF-8: " + path));
    files.push_back({std::move(name), std::move(path), static_cast<std::uint64_t>(info.st_size)});
  }
  return files;
}

Result<std::shared_ptr<const platform::zstd::Dictionary>> load_dictionary(const std::string& path) {
  std::vector<std::uint8_t> bytes = TRY(platform::read_whole_file(path));
  return TRY(platform::zstd::Dictionary::prepare(bytes));
}

// One header as decoded ahead of the pairing pass. Opening it (file and
// decompression) and decoding it fail at different points of that pass, so
// the two outcomes are kept apart.
struct DecodedHeader {
  Result<void> opened;
  Result<EntityMap> entities;
};

// `decoder` is the calling thread's own: its decompression memory (a few
// megabytes for a large header) is set up once and reused for every header
// the thread decodes, rather than allocated and freed per file, which also
// leaves no holes between the decoded entities once it is freed.
DecodedHeader decode_header(const std::string& path, std::unique_ptr<platform::zstd::DecompressingSource>& decoder) {
  DecodedHeader header;
  auto file = platform::FileSource::open(path);
  if (!file) {
    header.opened = platform::Unexpected(std::move(file).error());
    return header;
  }
  auto input = std::make_unique<platform::FileSource>(std::move(file).value());
  if (decoder) {
    decoder->restart(std::move(input));
  } else {
    auto created = platform::zstd::DecompressingSource::create(std::move(input));
    if (!created) {
      header.opened = platform::Unexpected(std::move(created).error());
      return header;
    }
    decoder = std::move(created).value();
  }
  header.entities = read_tape_header(*decoder);
  return header;
}

}  // namespace

Result<MultiDatabase> MultiDatabase::from_folder(const std::string& directory, DictionaryPaths dictionaries,
                                                 std::size_t cache_capacity, std::size_t kept_bytes) {
  std::vector<ListedFile> files = TRY(list_regular_files(directory));

  std::vector<ListedFile> headers, data;
  for (ListedFile& file : files) {
    (file.name.find(kHeaderMarker) != std::string::npos ? headers : data).push_back(std::move(file));
  }

  std::optional<std::string> dates_path;
  auto dates_file = std::find_if(data.begin(), data.end(), [](const ListedFile& file) {
    return file.name.find(kDatesMarker) != std::string::npos;
  });
  if (dates_file != data.end()) {
    dates_path = dates_file->path;
    data.erase(dates_file);
  }

  auto by_name = [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; };
  std::sort(headers.begin(), headers.end(), by_name);
  std::sort(data.begin(), data.end(), by_name);
  std::size_t pairs = std::min(headers.size(), data.size());

  // Decoding the headers and the dates index is nearly all of the work, and
  // no file depends on another: they are decoded side by side first. The
  // pass below then takes every result, and meets every failure, in the
  // order of a file-by-file load. The dates index (the costliest file for
  // its size: it builds maps as it goes) and then the biggest headers go
  // first, one thread per processor: the dates index, the longest single
  // piece of work, then has a processor of its own (with a share of one it
  // ended well after all the headers).
  std::vector<DecodedHeader> decoded(pairs);
  Result<DatesIndex> dates = DatesIndex{};
  constexpr std::size_t kDates = SIZE_MAX;
  std::vector<std::size_t> work;  // kDates for the dates index, then header places
  for (std::size_t i = 0; i < pairs; ++i) work.push_back(i);
  std::stable_sort(work.begin(), work.end(),
                   [&](std::size_t a, std::size_t b) { return headers[a].size > headers[b].size; });
  if (dates_path) work.insert(work.begin(), kDates);
  const std::size_t threads = std::min(work.size(), platform::loading_threads());
  std::vector<std::unique_ptr<platform::zstd::DecompressingSource>> decoders(threads);
  platform::for_each_index(work.size(), threads, [&](std::size_t i, std::size_t worker) {
    if (work[i] == kDates) {
      dates = read_dates_index(*dates_path);
    } else {
      decoded[work[i]] = decode_header(headers[work[i]].path, decoders[worker]);
    }
  });
  decoders.clear();
  if (!dates) return platform::Unexpected(std::move(dates).error());

  std::vector<std::string> tape_names;
  for (std::size_t i = 0; i < pairs; ++i) {
    std::size_t dot = data[i].name.find('.');
    if (dot == std::string::npos)
      return platform::Unexpected(naming_error("tape data file name holds no \".\": " + data[i].path));
    tape_names.push_back(data[i].name.substr(0, dot));
  }

  std::shared_ptr<KeptVersionsBudget> kept_budget;
  if (kept_bytes > 0) kept_budget = std::make_shared<KeptVersionsBudget>(kept_bytes, pairs);
  TapesMap tapes;
  for (std::size_t i = 0; i < pairs; ++i) {
    std::shared_ptr<const platform::zstd::Dictionary> dictionary;
    auto dictionary_path = dictionaries.find(tape_names[i]);
    TRY(std::move(decoded[i].opened));
    platform::ReadOnlyFile data_file = TRY(platform::ReadOnlyFile::open(data[i].path));
    if (dictionary_path != dictionaries.end()) dictionary = TRY(load_dictionary(dictionary_path->second));
    EntityMap entities = TRY(std::move(decoded[i].entities));
    TapeDatabase database = TRY(TapeDatabase::create(std::move(data_file), std::move(entities), dictionary, cache_capacity, kept_budget));
    tapes.insert_or_assign(tape_names[i], std::make_unique<LockedDatabase>(std::move(database)));
  }
  // Decoding freed much memory on several threads (see release_free_memory.h).
  platform::release_free_memory();
  return MultiDatabase(std::move(tapes), std::move(dates).value());
}

}  // namespace tovrel::entity_store
