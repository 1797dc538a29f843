#include "tovrel_lib/src/site/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/common/compress.h"
#include "testing/common/temp_folder.h"
#include "testing/site/site_writer.h"

namespace tovrel::site {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_tools::SiteDelta;
using testing_tools::SitePublication;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string base_page() {
  std::string page = "<html><body>";
  for (int i = 0; i < 200; ++i) page += "<p>paragraph " + std::to_string(i) + "</p>";
  return page + "</body></html>";
}

// Versions of the base page that differ by small edits, as published pages
// do. (Each delta's result must fit in twice the sum of the delta's and the
// previous version's length, so a version cannot grow out of nothing.)
std::vector<Bytes> page_versions(std::size_t count) {
  std::vector<Bytes> versions;
  std::string page = base_page();
  for (std::size_t v = 0; v < count; ++v) {
    page.replace(20 + (v * 37) % 3000, 4, "v" + std::to_string(v % 1000));
    versions.push_back(bytes_of(page));
  }
  return versions;
}

// Versions of a script of 40 KiB, each a small edit of the one before: large
// enough for memory files.
std::vector<Bytes> script_versions(std::size_t count) {
  std::string text = "var main;\n";
  while (text.size() < (std::size_t{40} << 10)) text += "function f" + std::to_string(text.size()) + "() {}\n";
  std::vector<Bytes> versions;
  for (std::size_t v = 0; v < count; ++v) {
    text.replace(100 + v * 40, 6, "/*" + std::to_string(v % 90 + 10) + "*/");
    versions.push_back(bytes_of(text));
  }
  return versions;
}
Bytes script_basis() {
  Bytes first = script_versions(1)[0];
  first.resize(30000);
  return first;
}

class SiteStore : public ::testing::Test {
 protected:
  void write(const std::string& name, const Bytes& bytes) { testing_tools::write_file(dir_ + "/" + name, bytes); }

  ResourceManager load() {
    auto manager = ResourceManager::from_folder(dir_);
    EXPECT_TRUE(manager.has_value()) << manager.error().message();
    return std::move(manager).value();
  }

  testing_tools::TempFolder folder_{"site-store"};
  const std::string dir_ = folder_.path();
  const Bytes basis_ = bytes_of(base_page());
};

std::string internal_cause(const Outcome<Bytes>& outcome) {
  EXPECT_FALSE(outcome.has_value());
  if (outcome.has_value()) return "";
  EXPECT_FALSE(outcome.error().is_tovrel_error());
  return outcome.error().describe();
}

TEST_F(SiteStore, RebuildsEachVersionFromTheBasisAndTheDeltasUpToIt) {
  std::vector<Bytes> versions = page_versions(3);
  testing_tools::write_site_resource(dir_, "index", basis_, versions, {});
  ResourceManager store = load();

  for (std::uint16_t v = 0; v < 3; ++v) {
    auto rebuilt = store.get_resource("index", v);
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().describe();
    EXPECT_EQ(*rebuilt, versions[v]) << "version " << v;
  }
  // Version 0 already has the first delta applied.
  EXPECT_NE(*store.get_resource("index", 0), basis_);
}

// What a VCDIFF delta says of its secondary compression: the compressor
// the header names (0 for none) and which sections of the first window use
// it (its Delta_Indicator: 1 added bytes, 2 instructions, 4 addresses).
struct SecondaryUse {
  int compressor = 0;
  int first_window_sections = 0;
};

SecondaryUse secondary_use(const Bytes& delta) {
  std::size_t at = 4;  // past the magic bytes and the version
  auto next = [&]() -> int { return at < delta.size() ? delta[at++] : -1; };
  auto skip_integer = [&] {  // base-128, high bit set on every byte but the last
    while (at < delta.size() && (delta[at] & 0x80)) ++at;
    ++at;
  };
  SecondaryUse use;
  int header = next();
  if (header & 0x01) use.compressor = next();
  int window = next();
  if (window & 0x03) {  // a source or target segment: its size and position
    skip_integer();
    skip_integer();
  }
  skip_integer();  // length of the delta encoding
  skip_integer();  // size of the target window
  use.first_window_sections = next();
  return use;
}

// Each secondary compressor the xdelta3 library offers, its VCDIFF header
// number (DJW 1, LZMA 2, FGK 16) and a resource whose deltas use it. Each
// version adds 600 random hex digits: bytes no earlier version holds, from
// an alphabet of 16, which every compressor shortens. Deltas written by the
// xdelta3 program with its defaults use LZMA.
TEST_F(SiteStore, RebuildsDeltasWithEverySecondaryCompressor) {
  using platform::vcdiff::SecondaryCompressor;
  std::vector<Bytes> versions;
  std::string page = base_page();
  std::mt19937 random(13);
  for (int v = 0; v < 4; ++v) {
    std::string token;
    for (int i = 0; i < 600; ++i) token += "0123456789abcdef"[random() % 16];
    page.insert(page.size() / 2, "<p data-token=\"" + token + "\"></p>");
    versions.push_back(bytes_of(page));
  }
  struct Case {
    const char* name;
    SecondaryCompressor compressor;
    int header_number;
  };
  const Case cases[] = {{"plain", SecondaryCompressor::None, 0},
                        {"djw", SecondaryCompressor::Djw, 1},
                        {"fgk", SecondaryCompressor::Fgk, 16},
                        {"lzma", SecondaryCompressor::Lzma, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_tools::SiteDeltaChain chain = testing_tools::make_site_delta_chain(basis_, versions, c.compressor);
    for (const SiteDelta& delta : chain.deltas) {
      Bytes bytes(chain.data.begin() + delta.offset, chain.data.begin() + delta.offset + delta.length);
      SecondaryUse use = secondary_use(bytes);
      EXPECT_EQ(use.compressor, c.header_number);
      EXPECT_EQ(use.first_window_sections & 0x01, c.header_number == 0 ? 0 : 1) << "added bytes compressed";
    }
    write(std::string(c.name) + ".header.riv", testing_tools::encode_site_header({}, basis_, chain.deltas));
    write(std::string(c.name) + ".riv", chain.data);
  }

  ResourceManager store = load();
  for (const Case& c : cases) {
    for (std::uint16_t v = 0; v < versions.size(); ++v) {
      SCOPED_TRACE(std::string(c.name) + " version " + std::to_string(v));
      auto rebuilt = store.get_resource(c.name, v);
      ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().describe();
      EXPECT_EQ(*rebuilt, versions[v]);
    }
  }
}

TEST_F(SiteStore, FailuresLeaveTheResourceUsable) {
  std::vector<Bytes> versions = page_versions(3);
  testing_tools::SiteDeltaChain chain = testing_tools::make_site_delta_chain(basis_, versions);
  // index: version 3 runs past the end of the data file.
  std::vector<SiteDelta> deltas = chain.deltas;
  deltas.push_back({chain.data.size() - 2, 10, "past-end"});
  write("index.header.riv", testing_tools::encode_site_header({}, basis_, deltas));
  write("index.riv", chain.data);
  // maincss: a length that no file could hold; mainjs: bytes that are no delta.
  write("maincss.header.riv", testing_tools::encode_site_header({}, basis_, {{0, 1ULL << 62, "huge"}}));
  write("maincss.riv", chain.data);
  write("mainjs.header.riv", testing_tools::encode_site_header({}, basis_, {{0, 5, "garbage"}}));
  write("mainjs.riv", bytes_of("noise"));
  ResourceManager store = load();

  for (auto [name, version] : {std::pair<const char*, std::uint16_t>{"index", 3}, {"maincss", 0}}) {
    auto past_end = store.get_resource(name, version);
    ASSERT_FALSE(past_end.has_value()) << name;
    ASSERT_TRUE(past_end.error().is_tovrel_error()) << name;
    EXPECT_EQ(past_end.error().tovrel_error().kind(), TovrelError::Kind::IOError);
    EXPECT_EQ(past_end.error().tovrel_error().message(), "IO/ERR failed to fill whole buffer");
  }
  EXPECT_THAT(internal_cause(store.get_resource("mainjs", 0)), HasSubstr("cannot rebuild version 0"));
  EXPECT_THAT(internal_cause(store.get_resource("index", 4)), HasSubstr("does not exist"));
  EXPECT_THAT(internal_cause(store.get_resource("2js", 0)), HasSubstr("no site resource named \"2js\""));

  // The failed requests released the lock: the next one is served as usual.
  auto after = store.get_resource("index", 2);
  ASSERT_TRUE(after.has_value()) << after.error().describe();
  EXPECT_EQ(*after, versions[2]);
}

TEST_F(SiteStore, ListsOneSiteUpdatePerPathEntryInStoredOrder) {
  std::vector<Bytes> versions = page_versions(13);
  testing_tools::SiteDeltaChain chain = testing_tools::make_site_delta_chain(basis_, versions);
  std::vector<SitePublication> paths = {
      {"2020-09-03T21:40:38+02:00", "/index.html", 12},
      {"2020-08-01T00:00:00.5Z", "/index.html", 0},
      {"2020-08-01T00:00:00.5Z", "/", 0},  // the same version twice: two records
  };
  write("index.header.riv", testing_tools::encode_site_header(paths, basis_, chain.deltas));
  write("index.riv", chain.data);
  // A resource without published paths lists nothing, yet rebuilds.
  testing_tools::write_site_resource(dir_, "2js", basis_, {bytes_of("var a;")}, {});
  ResourceManager store = load();

  auto updates = store.expand_site_updates("/assets");
  ASSERT_TRUE(updates.has_value()) << updates.error().describe();
  std::vector<SiteUpdate> expected = {
      {{1599162038, 0}, "/index.html", chain.deltas[12].hash, "/assets/index/12"},
      {{1596240000, 500000000}, "/index.html", chain.deltas[0].hash, "/assets/index/0"},
      {{1596240000, 500000000}, "/", chain.deltas[0].hash, "/assets/index/0"},
  };
  EXPECT_EQ(*updates, expected);
  EXPECT_EQ(*store.get_resource("2js", 0), bytes_of("var a;"));
  EXPECT_EQ(*store.get_resource("index", 12), versions[12]);
}

TEST_F(SiteStore, ListingFailsForAPathEntryWithoutADelta) {
  write("index.header.riv",
        testing_tools::encode_site_header({{"2020-09-03T21:40:38Z", "/index.html", 1}}, basis_, {{0, 0, "h"}}));
  write("index.riv", {});
  ResourceManager store = load();
  auto updates = store.expand_site_updates("/assets");
  ASSERT_FALSE(updates.has_value());
  EXPECT_FALSE(updates.error().is_tovrel_error());
  EXPECT_THAT(updates.error().describe(), HasSubstr("has no delta"));
}

TEST_F(SiteStore, LoadingEdgeCases) {
  // An empty directory holds no resources.
  ResourceManager empty = load();
  EXPECT_THAT(internal_cause(empty.get_resource("index", 0)), HasSubstr("no site resource named \"index\""));
  ASSERT_TRUE(empty.expand_site_updates("/assets").has_value());
  EXPECT_TRUE(empty.expand_site_updates("/assets")->empty());

  // Two data files named alike: the later pair replaces the earlier.
  testing_tools::write_site_resource(dir_, "index.a", basis_, {bytes_of("from a")}, {});
  testing_tools::write_site_resource(dir_, "index.b", basis_, {bytes_of("from b")}, {});
  ResourceManager store = load();
  EXPECT_EQ(*store.get_resource("index", 0), bytes_of("from b"));

  // A header in map form, named by field numbers, loads as well.
  testing_tools::SiteDeltaChain chain = testing_tools::make_site_delta_chain(basis_, {bytes_of("css")});
  write("maincss.header.riv", testing_tools::encode_site_header({}, basis_, chain.deltas,
                                                                testing_tools::SiteHeaderForm::MapByNumber));
  write("maincss.riv", chain.data);
  EXPECT_EQ(*load().get_resource("maincss", 0), bytes_of("css"));
}

TEST_F(SiteStore, LoadingFailures) {
  auto missing = ResourceManager::from_folder(dir_ + "/absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), TovrelError::Kind::IOError);

  testing_tools::write_site_resource(dir_, "index", basis_, {bytes_of("x")}, {});
  write("mainjs.header.riv", bytes_of("\x92\x90\x90"));  // an array of two
  write("mainjs.riv", {});
  auto bad_header = ResourceManager::from_folder(dir_);
  ASSERT_FALSE(bad_header.has_value());
  EXPECT_EQ(bad_header.error().kind(), TovrelError::Kind::MsgPackError);
  EXPECT_EQ(bad_header.error().message(),
            "MSGPACKERR invalid length 2, expected struct EncodedResource with 3 elements");

  fs::remove(dir_ + "/mainjs.header.riv");
  write("LICENSE.header.riv", {});
  write("LICENSE", {});
  auto no_dot = ResourceManager::from_folder(dir_);
  ASSERT_FALSE(no_dot.has_value());
  EXPECT_EQ(no_dot.error().kind(), TovrelError::Kind::IOError);
  EXPECT_THAT(no_dot.error().message(), HasSubstr("has no \".\""));
}

// Rebuilds keep versions along the chain and later ones start from them; in
// any order of requests every version stays exact, and a delta that cannot be
// decoded (index) or read (maincss) fails every version from it on, however
// often it is asked for.
TEST_F(SiteStore, KeptVersionsChangeNoRebuildAndABadDeltaFailsEveryVersionAfterIt) {
  std::vector<Bytes> versions = page_versions(60);
  testing_tools::SiteDeltaChain chain = testing_tools::make_site_delta_chain(basis_, versions);
  Bytes data = chain.data;
  const Bytes noise = bytes_of("noise");
  std::vector<SiteDelta> undecodable = chain.deltas;
  undecodable[40] = {data.size(), noise.size(), "garbage"};
  data.insert(data.end(), noise.begin(), noise.end());
  std::vector<SiteDelta> unreadable = chain.deltas;
  unreadable[40] = {data.size() - 2, 10, "past-end"};
  write("index.header.riv", testing_tools::encode_site_header({}, basis_, undecodable));
  write("index.riv", data);
  write("maincss.header.riv", testing_tools::encode_site_header({}, basis_, unreadable));
  write("maincss.riv", data);
  ResourceManager store = load();

  for (int round = 0; round < 3; ++round) {
    for (std::uint16_t v : {59, 35, 39, 17, 40, 47, 0, 31, 15, 16, 38, 55, 39}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", version " << v);
      auto index = store.get_resource("index", v);
      auto css = store.get_resource("maincss", v);
      if (v < 40) {
        ASSERT_TRUE(index.has_value()) << index.error().describe();
        EXPECT_EQ(*index, versions[v]);
        ASSERT_TRUE(css.has_value()) << css.error().describe();
        EXPECT_EQ(*css, versions[v]);
      } else {
        EXPECT_THAT(internal_cause(index), HasSubstr("cannot rebuild version 40 of site resource \"index\""));
        ASSERT_FALSE(css.has_value());
        ASSERT_TRUE(css.error().is_tovrel_error());
        EXPECT_EQ(css.error().tovrel_error().message(), "IO/ERR failed to fill whole buffer");
      }
    }
  }
}

Bytes bytes_of(const ResourceManager::SharedBytes& shared) {
  return Bytes(shared->bytes().begin(), shared->bytes().end());
}

// A version asked for again is handed out as the very bytes kept the time
// before, with no delta read, and so is it without the rebuild (the lock not
// taken, nothing read); a version not asked for yet is rebuilt, and is
// nothing that could be handed out without a rebuild.
TEST_F(SiteStore, RecentlyAskedVersionsAreSharedWithoutARebuild) {
  std::vector<Bytes> versions = page_versions(10);
  testing_tools::write_site_resource(dir_, "index", basis_, versions, {});
  ResourceManager store = load();
  EXPECT_EQ(store.kept_resource("index", 7), std::nullopt);
  auto first = store.get_shared_resource("index", 7);
  ASSERT_TRUE(first.has_value()) << first.error().describe();
  EXPECT_EQ(bytes_of(*first), versions[7]);

  const std::string data_path = dir_ + "/index.riv";
  write("index.riv", Bytes(std::filesystem::file_size(data_path), 0xee));
  auto again = store.get_shared_resource("index", 7);
  ASSERT_TRUE(again.has_value()) << again.error().describe();
  EXPECT_EQ(again->get(), first->get());
  auto kept = store.kept_resource("index", 7);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->get(), first->get());
  auto copy = store.get_resource("index", 7);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, versions[7]);
  EXPECT_THAT(internal_cause(store.get_resource("index", 8)), HasSubstr("cannot rebuild version 0"));
  // Nothing else is kept: failed versions, versions out of range, other names.
  for (std::uint16_t version : {0, 8, 9, 10, 65535}) EXPECT_EQ(store.kept_resource("index", version), std::nullopt);
  EXPECT_EQ(store.kept_resource("maincss", 7), std::nullopt);
}

// A large kept version moves to a memory file that holds exactly its bytes
// once it is asked for again, not before (a sweep makes no files); the
// sixteen asked for most recently are kept, so the files (and their
// descriptors) stay few however many versions are asked for.
TEST_F(SiteStore, KeepsTheLatestLargeVersionsAskedForAgainInFilesOfTheirOwn) {
  std::vector<Bytes> versions = script_versions(24);
  testing_tools::write_site_resource(dir_, "mainjs", script_basis(), versions, {});
  ResourceManager store = load();

  for (std::uint16_t v = 0; v < 24; ++v) {
    auto first = store.get_shared_resource("mainjs", v);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)->file(), -1);
  }
  for (std::uint16_t v = 0; v < 24; ++v) {
    SCOPED_TRACE(v);
    auto kept = store.kept_resource("mainjs", v);
    if (v < 8) {
      EXPECT_EQ(kept, std::nullopt);
      continue;
    }
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(bytes_of(*kept), versions[v]);
    const int file = (*kept)->file();
    ASSERT_GE(file, 0);
    Bytes in_file(versions[v].size() + 1);
    EXPECT_EQ(::pread(file, in_file.data(), in_file.size(), 0), static_cast<ssize_t>(versions[v].size()));
    in_file.pop_back();
    EXPECT_EQ(in_file, versions[v]);
  }
  // The version moved is what a rebuild hands out from then on.
  auto again = store.get_shared_resource("mainjs", 23);
  ASSERT_TRUE(again.has_value());
  EXPECT_GE((*again)->file(), 0);
}

TEST_F(SiteStore, ConcurrentRebuildsOfOneResourceGetCompleteBytes) {
  std::vector<Bytes> versions = page_versions(40);
  testing_tools::write_site_resource(dir_, "index", basis_, versions, {});
  testing_tools::write_site_resource(dir_, "mainjs", basis_, {versions[5]}, {});
  // Large versions, which move to memory files while they are handed out.
  std::vector<Bytes> scripts = script_versions(20);
  testing_tools::write_site_resource(dir_, "2js", script_basis(), scripts, {});
  ResourceManager store = load();

  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Two threads on each version of index, one pass of mainjs between.
        std::uint16_t version = static_cast<std::uint16_t>(39 - (t / 2) - round);
        auto rebuilt = store.get_resource("index", version);
        if (!rebuilt.has_value() || *rebuilt != versions[version]) ++wrong[t];
        auto other = store.get_resource("mainjs", 0);
        if (!other.has_value() || *other != versions[5]) ++wrong[t];
        std::uint16_t script = static_cast<std::uint16_t>((t + round) % 20);
        auto large = store.get_resource("2js", script);
        if (!large.has_value() || *large != scripts[script]) ++wrong[t];
      }
    });
  }
  // Meanwhile kept versions are handed out without the rebuild lock, while
  // the rebuilds keep and let go of them.
  std::atomic<bool> rebuilding{true};
  std::atomic<int> kept_wrong{0};
  std::atomic<int> kept_found{0};
  std::thread reader([&] {
    // Once the rebuilds are over, kept versions are there to find.
    while (rebuilding.load() || kept_found.load() == 0) {
      for (std::uint16_t version = 0; version < 40; ++version) {
        auto kept = store.kept_resource("index", version);
        if (!kept) continue;
        ++kept_found;
        if (bytes_of(*kept) != versions[version]) ++kept_wrong;
      }
      for (std::uint16_t script = 0; script < 20; ++script) {
        auto kept = store.kept_resource("2js", script);
        if (kept && bytes_of(*kept) != scripts[script]) ++kept_wrong;
      }
    }
  });
  for (std::thread& thread : threads) thread.join();
  rebuilding = false;
  reader.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  EXPECT_EQ(kept_wrong.load(), 0);
  EXPECT_GT(kept_found.load(), 0);
}

}  // namespace
}  // namespace tovrel::site
