/*
 * Writes a small archive under app_dir/archive for the end-to-end tests and the configuration that
 * reads it. The archive holds entity tapes for two teams and a player, a site resource with a
 * basis page and two versions, and, if asked, a three-event feed. The same ArchiveOptions must go
 * to both functions, so that the dictionary path and feed section in the configuration match what
 * was written.
 */
#include "testing/e2e/small_archive.h"

#include <filesystem>
#include <vector>

#include "testing/entity_store/entity_archive.h"
#include "testing/feed/feed_writer.h"
#include "testing/site/site_writer.h"

namespace testing_e2e {

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

void write_feed(const std::string& directory) {
  namespace tf = testing_tools::feed;
  tf::FeedContents contents;
  const tf::UuidBytes team = tf::test_uuid(1, 1);
  contents.ids.teams = {{team, 0}};
  auto event = [](const char* text) {
    tf::RecordFields fields;
    fields.description = text;
    return fields;
  };
  const tf::EventKey first = tf::event_key(11, 2, 1600000000);
  contents.events = {
      {first, event("first")},
      {tf::event_key(11, 2, 1600000060), event("second")},
      {tf::event_key(11, 3, 1600000120), event("third")},
  };
  // Team index 0 is tagged with the first event's key bytes only.
  contents.tags.teams = {{0, {tf::Bytes(first.begin(), first.end())}}};
  tf::write_feed(directory, contents);
}

}  // namespace

void write_small_archive(const std::string& app_dir, const ArchiveOptions& options) {
  const std::string root = app_dir + "/archive";
  fs::create_directories(root + "/tapes");
  fs::create_directories(root + "/site");
  fs::create_directories(root + "/dicts");

  testing_entity_store::EntityArchive archive;
  archive.put("team", kFirstTeam, kFirstTeamBorn, {{"name", "Alpha"}, {"wins", 1}});
  // A second version of the same team at a later moment, so a current read shows "Alpha Prime"
  // with 2 wins.
  archive.put("team", kFirstTeam, kFirstTeamRenamed, {{"name", "Alpha Prime"}, {"wins", 2}});
  archive.put("team", kSecondTeam, kSecondTeamBorn, {{"name", "Beta"}, {"wins", 0}});
  archive.put("player", "player-one", kFirstTeamBorn, {{"name", "Pat"}});
  // Only team records use a dictionary; config_text adds zstd_dictionaries under the same flag.
  if (options.dictionary) archive.use_dictionary("team");
  archive.write(root + "/tapes", root + "/dicts");

  testing_tools::write_site_resource(root + "/site", "index", bytes_of("<html>basis</html>"),
                                     {bytes_of("<html>one</html>"), bytes_of("<html>two</html>")},
                                     {{"2020-09-13T12:26:40Z", "/", 0}, {"2020-09-14T00:00:00Z", "/", 1}});

  if (options.feed) {
    fs::create_directories(root + "/feed");
    write_feed(root + "/feed");
  }
}

std::string config_text(const ArchiveOptions& options, std::string_view tovrel_lines, std::string_view server_lines) {
  std::string text = "[default]\naddress = \"127.0.0.1\"\nport = {port}\n";
  // The default level is added only when the caller sets none, so a caller's log_level = "off"
  // never appears next to a second log_level key.
  if (server_lines.find("log_level") == std::string_view::npos) text += "log_level = \"critical\"\n";
  text.append(server_lines);
  // Without this, a section given without a final newline, such as "cors = false", would run into
  // the next header.
  if (!text.ends_with('\n')) text += '\n';
  text += "\n[default.tovrel]\ntapes = \"archive/tapes\"\nsite_assets = \"archive/site\"\n";
  if (options.dictionary) text += "zstd_dictionaries = \"archive/dicts\"\n";
  text.append(tovrel_lines);
  if (!text.ends_with('\n')) text += '\n';
  if (options.feed) {
    text +=
        "\n[default.tovrel.feed]\nindex = \"archive/feed/index.zst\"\npath = \"archive/feed/feed.bin\"\n"
        "dict = \"archive/feed/feed.dict\"\nid_table = \"archive/feed/ids.msgpack\"\n"
        "tag_table = \"archive/feed/tags.zst\"\n";
  }
  return text;
}

}  // namespace testing_e2e
