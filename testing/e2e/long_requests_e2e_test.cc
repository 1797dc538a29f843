// Long and large requests against the running program on the demo archive:
// stream answers that go out in chunks as they are built, answers built
// whole that the answer budget refuses while the server goes on, a feed
// selection that stops when its client leaves, and a stop under such load.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "platform/time/datetime.h"
#include "platform/web/response.h"
#include "testing/demo/demo_archive.h"
#include "testing/e2e/tovrel_server.h"
#include "testing/feed/feed_writer.h"

namespace testing_e2e {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using platform::web::testing::HttpConnection;
using Clock = std::chrono::steady_clock;

namespace feed = testing_tools::feed;

constexpr std::uint32_t kStreamStep = 5;  // the default stream_data_step
// Past 4 MiB a stream answer is chunked; a demo stream document is some
// 17 KB, so 300 of them go past it.
constexpr std::uint32_t kLongSeries = 300;

std::string moment_text(std::uint32_t seconds) {
  return platform::time::format_rfc3339(platform::time::UtcDateTime::from_unix_seconds(seconds));
}

std::string stream_target(std::uint32_t after, std::uint32_t before, const std::string& extra = "") {
  return "/tovrel/v2/versions?type=stream&after=" + moment_text(after) + "&before=" + moment_text(before) + extra;
}

// The demo archive's configuration on the harness's port, without output,
// with short grace and mercy periods and the feed at `feed_dir`.
std::string demo_config(const std::string& feed_dir) {
  return "[default]\naddress = \"127.0.0.1\"\nport = {port}\nlog_level = \"off\"\n"
         "shutdown = { grace = 1, mercy = 1 }\n\n"
         "[default.tovrel]\ntapes = \"tapes\"\nsite_assets = \"site\"\nzstd_dictionaries = \"dictionaries\"\n\n"
         "[default.tovrel.feed]\nindex = \"" + feed_dir + "/index.zst\"\npath = \"" + feed_dir + "/feed.bin\"\n"
         "dict = \"" + feed_dir + "/feed.dict\"\nid_table = \"" + feed_dir + "/ids.msgpack\"\ntag_table = \"" +
         feed_dir + "/tags.zst\"\n";
}

// A feed of `events` events, one a minute, all of category 0: a selection
// of category 99 reads every one of them, in each of its widening passes.
void write_long_feed(const std::string& directory, long events) {
  std::filesystem::create_directories(directory);
  std::vector<feed::Bytes> samples;
  feed::RecordFields fields;
  fields.description = "An event of the long feed.";
  samples.push_back(feed::encode_feed_record(fields, false));
  feed::FeedStreamWriter writer(directory, feed::make_dictionary(samples, feed::DictionaryKind::RawContent));
  for (long i = 0; i < events; ++i) writer.add(feed::event_key(1, 1, 1600000000u + 60u * static_cast<std::uint32_t>(i)), fields);
  writer.finish({}, {});
}

// Processor time (user and system) that process `pid` has used, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class LongRequestsE2e : public ::testing::Test {
 protected:
  void launch(const std::string& feed_dir = "feed") {
    facts_ = testing_demo::write_demo_archive(server_.app_dir());
    server_.write_config(demo_config(feed_dir));
    ASSERT_TRUE(server_.start()) << server_.stderr_text();
  }
  void TearDown() override {
    if (server_.running()) server_.stop();
  }

  TovrelServer server_;
  testing_demo::DemoArchiveFacts facts_;
};

TEST_F(LongRequestsE2e, AStreamAnswerPastAFewMebibytesGoesOutInChunksWithEveryRecord) {
  launch();
  const std::uint32_t from = facts_.regular_season_moment;
  const std::uint32_t to = from + kLongSeries * kStreamStep;
  auto long_answer = server_.get(stream_target(from, to));
  ASSERT_EQ(long_answer.status, 200) << long_answer.body;
  ASSERT_NE(long_answer.header("Transfer-Encoding"), nullptr);
  EXPECT_EQ(*long_answer.header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(long_answer.header("Content-Length"), nullptr);
  EXPECT_EQ(*long_answer.header("Content-Type"), "application/json");
  Json items = Json::parse(long_answer.body)["items"];
  ASSERT_EQ(items.size(), kLongSeries);
  EXPECT_EQ(items.front()["validFrom"], moment_text(from));
  EXPECT_EQ(items.back()["validFrom"], moment_text(to - kStreamStep));

  // A short series goes out whole, and its records are the long answer's.
  auto short_answer = server_.get(stream_target(from, from + 3 * kStreamStep));
  ASSERT_EQ(short_answer.status, 200);
  ASSERT_NE(short_answer.header("Content-Length"), nullptr);
  EXPECT_EQ(short_answer.header("Transfer-Encoding"), nullptr);
  Json short_items = Json::parse(short_answer.body)["items"];
  ASSERT_EQ(short_items.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(short_items[i], items[i]);

  // Newest first, the same records in the reverse order.
  auto newest_first = server_.get(stream_target(from, to, "&order=desc"));
  ASSERT_EQ(newest_first.status, 200);
  Json reversed = Json::parse(newest_first.body)["items"];
  ASSERT_EQ(reversed.size(), kLongSeries);
  EXPECT_EQ(reversed.front(), items.back());
  EXPECT_EQ(reversed.back(), items.front());
}

// Answers built whole (pages, lists, feed selections) and stream answers
// gathered under the chunking switch that the answer budget cannot hold are
// refused with a short plain text; small answers and later requests are
// served as always.
TEST_F(LongRequestsE2e, AnAnswerPastTheAnswerBudgetIsRefusedAndTheServerGoesOn) {
  server_.set_env("TOVREL_ANSWER_BUDGET", "200000");
  launch();
  const std::uint32_t from = facts_.regular_season_moment;
  const std::string stream = stream_target(from, from + 20 * kStreamStep);  // some 340 KB
  for (const std::string& target : {std::string("/tovrel/v2/versions?type=game_updates&count=4294967295"),
                                    std::string("/tovrel/v1/games/updates?count=18446744073709551615"),
                                    std::string("/tovrel/v1/games"), stream}) {
    auto refused = server_.get(target);
    EXPECT_EQ(refused.status, 503) << target;
    ASSERT_NE(refused.header("Content-Type"), nullptr) << target;
    EXPECT_EQ(*refused.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(refused.body.substr(0, 200), platform::web::answer_too_large().body);
  }
  auto team = server_.get("/tovrel/v2/entities?type=team&id=" + facts_.team_id);
  EXPECT_EQ(team.status, 200);
  auto page = server_.get("/tovrel/v1/games/updates?count=5");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(Json::parse(page.body)["data"].size(), 5u);
}

// A feed selection that reads every event of a long feed stops when its
// client leaves: the program's processor time then stands still.
TEST_F(LongRequestsE2e, AFeedSelectionWhoseClientLeavesStops) {
  write_long_feed(server_.app_dir() + "/long_feed", 200000);
  launch("long_feed");
  {
    auto connection = HttpConnection::connect(server_.port());
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(
        connection->send_raw("GET /tovrel/feed/global?limit=1&category=99 HTTP/1.1\r\nHost: x\r\n\r\n").has_value());
    std::this_thread::sleep_for(300ms);
  }
  std::this_thread::sleep_for(500ms);
  const double before = cpu_seconds(server_.pid());
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_seconds(server_.pid()) - before, 0.3) << "the selection went on after its client had gone";
  EXPECT_EQ(server_.get("/tovrel/database/coffee").status, 418);
}

// SIGTERM while a long feed selection and an endless stream answer run ends
// the program with status 0 once the grace and mercy periods (1 s each
// here) are over, dropping the work.
TEST_F(LongRequestsE2e, TheTerminationSignalEndsTheProgramPromptlyUnderLongRequests) {
  write_long_feed(server_.app_dir() + "/long_feed", 200000);
  launch("long_feed");
  const std::uint16_t port = server_.port();
  auto scan = std::async(std::launch::async, [port] {
    return platform::web::testing::http_get(port, "/tovrel/feed/global?limit=1&category=99");
  });
  auto stream = std::async(std::launch::async, [port, this] {
    return platform::web::testing::http_get(
        port, stream_target(facts_.regular_season_moment, facts_.regular_season_moment + 1000000 * kStreamStep));
  });
  std::this_thread::sleep_for(500ms);
  const auto sent = Clock::now();
  ProcessExit exit = server_.stop(SIGTERM);
  const auto took = Clock::now() - sent;
  EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
  EXPECT_EQ(exit.status, 0);
  // Grace and mercy, the last work's moment, and room for a slow build.
  EXPECT_LT(took, 2s + 1s + 5s);
  scan.wait();
  stream.wait();
}

}  // namespace
}  // namespace testing_e2e
