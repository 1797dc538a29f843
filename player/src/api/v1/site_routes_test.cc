// The site updates listing and the asset route over HTTP.
#include "player/src/api/v1/site_routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/common/compress.h"
#include "testing/site/site_writer.h"
#include "player/src/api/v1/v1_test_server.h"

namespace tovrel::player::api::v1::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_tools::SitePublication;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A file and some versions of it, each a small edit of the one before.
struct SiteFile {
  Bytes basis;
  std::vector<Bytes> versions;
};

SiteFile site_file(const std::string& stem, std::size_t count, int lines = 100) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += stem + " line " + std::to_string(i) + "\n";
  SiteFile file{bytes_of(text), {}};
  for (std::size_t v = 0; v < count; ++v) {
    text.replace(10 + v * 50, 3, "v" + std::to_string(v) + "!");
    file.versions.push_back(bytes_of(text));
  }
  return file;
}

const SiteFile kIndex = site_file("<p>index</p>", 3);
const SiteFile kCss = site_file("body {}", 1);
// Large enough to be kept in a memory file once asked for.
const SiteFile kJs = site_file("var main;", 1, 2000);
const SiteFile kOther = site_file("other", 1);

// index: three versions published twice over; maincss: one version, then a
// delta that runs past the end of its data file; mainjs: one version, then
// bytes that are no delta; other: a resource the route does not serve; no
// 2js at all.
void write_site(const std::string& dir) {
  testing_tools::write_site_resource(dir, "index", kIndex.basis, kIndex.versions,
                                     {{"2020-09-01T00:00:00Z", "/", 0},
                                      {"2020-09-02T12:00:00.250Z", "/", 2},
                                      {"2020-09-03T00:00:00Z", "/index.html", 2}});
  testing_tools::write_site_resource(dir, "other", kOther.basis, kOther.versions, {});

  auto chain = testing_tools::make_site_delta_chain(kCss.basis, kCss.versions);
  auto deltas = chain.deltas;
  deltas.push_back({chain.data.size() - 2, 10, "past-end"});
  testing_tools::write_file(dir + "/maincss.header.riv",
                            testing_tools::encode_site_header({{"2020-09-04T00:00:00Z", "/main.css", 0}},
                                                              kCss.basis, deltas));
  testing_tools::write_file(dir + "/maincss.riv", chain.data);

  chain = testing_tools::make_site_delta_chain(kJs.basis, kJs.versions);
  deltas = chain.deltas;
  deltas.push_back({chain.data.size(), 5, "garbage"});
  chain.data.insert(chain.data.end(), {'n', 'o', 'i', 's', 'e'});
  testing_tools::write_file(dir + "/mainjs.header.riv", testing_tools::encode_site_header({}, kJs.basis, deltas));
  testing_tools::write_file(dir + "/mainjs.riv", chain.data);
}

class SiteRoutes : public V1RoutesTest {
 protected:
  void SetUp() override {
    Options options;
    options.write_site = write_site;
    start(options);
  }

  void expect_asset(const std::string& path, const Bytes& bytes, const std::string& content_type) {
    HttpResponse response = get("/tovrel/v1/assets/" + path);
    EXPECT_EQ(response.status, 200) << path << ": " << response.body;
    EXPECT_TRUE(response.body == text_of(bytes)) << path;
    const std::string* type = response.header("Content-Type");
    EXPECT_TRUE(type != nullptr && *type == content_type) << path;
    const std::string* length = response.header("Content-Length");
    EXPECT_TRUE(length != nullptr && *length == std::to_string(bytes.size())) << path;
  }
};

TEST_F(SiteRoutes, AnAssetIsTheVersionRebuiltWithItsContentType) {
  expect_asset("index/0", kIndex.versions[0], "text/html; charset=utf-8");
  expect_asset("index/2", kIndex.versions[2], "text/html; charset=utf-8");
  // Leading zeros and a plus sign name the same version.
  expect_asset("index/002", kIndex.versions[2], "text/html; charset=utf-8");
  expect_asset("index/+1", kIndex.versions[1], "text/html; charset=utf-8");
  expect_asset("maincss/0", kCss.versions[0], "text/css; charset=utf-8");
  expect_asset("mainjs/0", kJs.versions[0], "application/javascript");
  // Version 0 is the basis with the first delta applied.
  EXPECT_NE(get("/tovrel/v1/assets/index/0").body, text_of(kIndex.basis));
}

TEST_F(SiteRoutes, AVersionThatIsNoU16StepsAsideToA404) {
  for (const char* path : {"index/a", "index/70000", "index/65536", "index/-1", "index/1.0", "index/%201"}) {
    expect_not_found(std::string("/tovrel/v1/assets/") + path);
  }
  // ... even when the asset type is not served either.
  expect_not_found("/tovrel/v1/assets/style/x");
}

TEST_F(SiteRoutes, FailuresAnswer500AndLeaveTheFileUsable) {
  // Types outside the table (matched with case), a file the store lacks, a
  // version beyond the last delta and a delta that does not decode.
  for (const char* path : {"other/0", "INDEX/0", "main.css/0", "2js/0", "index/3", "index/65535", "mainjs/1"}) {
    expect_handler_failure(std::string("/tovrel/v1/assets/") + path);
  }
  // A delta beyond the end of the data file is an I/O error with its text.
  expect_error("/tovrel/v1/assets/maincss/1", "IO/ERR failed to fill whole buffer");
  expect_asset("index/2", kIndex.versions[2], "text/html; charset=utf-8");
  expect_asset("maincss/0", kCss.versions[0], "text/css; charset=utf-8");
  expect_asset("mainjs/0", kJs.versions[0], "application/javascript");
  // With the versions before them kept, the failures stay failures.
  for (const char* path : {"index/3", "mainjs/1"}) expect_handler_failure(std::string("/tovrel/v1/assets/") + path);
  expect_error("/tovrel/v1/assets/maincss/1", "IO/ERR failed to fill whole buffer");
}

// A version the store keeps has an answer made without waiting for or doing
// a rebuild, with the very bytes it keeps (from its memory file when large);
// no other request has one, and the route's rebuild answers those.
TEST_F(SiteRoutes, OnlyAKeptVersionIsAnsweredWithoutItsRebuild) {
  const auto& store = server_->state().get<site::ResourceManager>();
  EXPECT_EQ(kept_asset_answer(store, "mainjs", "0"), std::nullopt);
  expect_asset("mainjs/0", kJs.versions[0], "application/javascript");
  expect_asset("index/2", kIndex.versions[2], "text/html; charset=utf-8");

  std::optional<platform::web::Response> kept = kept_asset_answer(store, "mainjs", "+000");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->status, 200);
  EXPECT_EQ(*kept->headers.get("Content-Type"), "application/javascript");
  EXPECT_TRUE(kept->body_bytes() == text_of(kJs.versions[0]));
  EXPECT_GE(kept->shared_body->file, 0);
  kept = kept_asset_answer(store, "index", "2");
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->body_bytes() == text_of(kIndex.versions[2]));
  EXPECT_EQ(*kept->headers.get("Content-Type"), "text/html; charset=utf-8");

  // Not asked for yet, beyond the last delta, failed, no number, no type of
  // the table.
  for (auto [type, version] : std::vector<std::pair<const char*, const char*>>{
           {"index", "1"}, {"index", "3"}, {"mainjs", "1"}, {"index", "x"}, {"INDEX", "2"}, {"other", "0"}}) {
    EXPECT_EQ(kept_asset_answer(store, type, version), std::nullopt) << type << "/" << version;
  }
}

TEST_F(SiteRoutes, SiteUpdatesListEveryPublishedVersionWithItsDownloadAddress) {
  HttpResponse response = get("/tovrel/v1/site/updates");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(*response.header("Content-Type"), "application/json");
  Json answer = Json::parse(response.body);
  EXPECT_TRUE(answer["nextPage"].is_null());
  // One record per publication; files without publications give none.
  ASSERT_EQ(answer["data"].size(), 4u);
  std::vector<std::string> records;
  for (const Json& record : answer["data"]) records.push_back(record.dump());
  const std::string index_hash = testing_tools::site_content_hash(kIndex.versions[2]);
  EXPECT_NE(std::find(records.begin(), records.end(),
                      R"({"timestamp":"2020-09-02T12:00:00.250Z","path":"/","hash":")" + index_hash +
                          R"(","downloadUrl":"/assets/index/2"})"),
            records.end())
      << response.body;
  // Every address serves its version under the v1 mount point.
  for (const Json& record : answer["data"]) {
    HttpResponse asset = get("/tovrel/v1" + record["downloadUrl"].get<std::string>());
    EXPECT_EQ(asset.status, 200) << record.dump();
  }
  // The answer is written once; later requests get the same bytes.
  EXPECT_EQ(get("/tovrel/v1/site/updates").body, response.body);
}

TEST_F(V1RoutesTest, SiteUpdatesFailForAPublicationWithoutItsDelta) {
  Options options;
  options.write_site = [](const std::string& dir) {
    auto chain = testing_tools::make_site_delta_chain(kCss.basis, kCss.versions);
    testing_tools::write_file(dir + "/maincss.header.riv",
                              testing_tools::encode_site_header({{"2020-09-04T00:00:00Z", "/main.css", 1}},
                                                                kCss.basis, chain.deltas));
    testing_tools::write_file(dir + "/maincss.riv", chain.data);
  };
  start(options);
  expect_handler_failure("/tovrel/v1/site/updates");
  EXPECT_EQ(get("/tovrel/v1/assets/maincss/0").status, 200);
  // The failure is kept with the answer, not turned into an empty listing.
  expect_handler_failure("/tovrel/v1/site/updates");
}

TEST(AssetContentType, ServesExactlyTheFourFiles) {
  EXPECT_EQ(asset_content_type("index"), "text/html; charset=utf-8");
  EXPECT_EQ(asset_content_type("maincss"), "text/css; charset=utf-8");
  EXPECT_EQ(asset_content_type("mainjs"), "application/javascript");
  EXPECT_EQ(asset_content_type("2js"), "application/javascript");
  for (const char* other : {"", "Index", "index ", "main.css", "1js"}) EXPECT_EQ(asset_content_type(other), std::nullopt);
}

}  // namespace
}  // namespace tovrel::player::api::v1::test
