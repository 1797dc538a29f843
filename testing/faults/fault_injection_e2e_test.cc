// The running program against damaged archive files: records past the end
// of their file, damaged Zstandard frames, patches that do not apply, deltas
// that do not decode and bad feed records. Each request that meets a fault
// answers 500 with the body its error gives, the next sound request on the
// same file is answered exactly as before, and the program writes no file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/catchers.h"
#include "testing/e2e/small_archive.h"
#include "testing/e2e/tovrel_server.h"
#include "testing/faults/disk_watch.h"
#include "testing/faults/faulty_archive.h"

namespace testing_faults {
namespace {

using platform::web::testing::HttpResponse;
using testing_e2e::ProcessExit;
using testing_e2e::TovrelServer;

constexpr const char* kConfigFile = "Tovrel.toml";

class FaultInjectionE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_ = write_faulty_archive(server_.app_dir());
    // The framework's temporary directory lies inside the watched tree.
    const std::string temp = server_.app_dir() + "/tmp";
    std::filesystem::create_directories(temp);
    server_.write_config(testing_e2e::config_text({.feed = true}, "",
                                                  "log_level = \"off\"\ntemp_dir = \"" + temp + "\"\n"));
    // The harness rewrites Tovrel.toml at every start; everything else is the
    // program's to leave alone.
    before_ = snapshot_tree(server_.app_dir(), {kConfigFile});
    ASSERT_TRUE(server_.start()) << server_.stderr_text();
  }

  void TearDown() override {
    if (server_.running()) {
      EXPECT_EQ(files_opened_for_writing(server_.pid(), ::getpid()), std::vector<std::string>{});
      EXPECT_EQ(server_.get("/tovrel/database/coffee").status, 418) << "the program no longer serves";
    }
    ProcessExit exit = server_.stop();
    EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(tree_changes(before_, snapshot_tree(server_.app_dir(), {kConfigFile})), std::vector<std::string>{});
  }

  // Every fault answers its 500 twice over (a failure is never cached), and
  // the sound request after it gets the very answer it got before any fault.
  void run_cases(const std::vector<FaultCase>& cases) {
    ASSERT_FALSE(cases.empty());
    std::map<std::string, HttpResponse> sound;
    for (const FaultCase& c : cases) {
      if (sound.count(c.sound_target) != 0) continue;
      HttpResponse answer = server_.get(c.sound_target);
      ASSERT_EQ(answer.status, 200) << c.sound_target << ": " << answer.body;
      sound[c.sound_target] = answer;
    }
    for (const FaultCase& c : cases) {
      SCOPED_TRACE(c.fault + ": GET " + c.target);
      for (int round = 0; round < 2; ++round) expect_fault_answer(c, server_.get(c.target));
      HttpResponse after = server_.get(c.sound_target);
      EXPECT_EQ(after.status, 200);
      EXPECT_EQ(after.body, sound[c.sound_target].body) << "after the fault, GET " << c.sound_target;
    }
  }

  static void expect_fault_answer(const FaultCase& c, const HttpResponse& answer) {
    ASSERT_EQ(answer.status, 500) << answer.body;
    switch (c.answer) {
      case Answer::Exact:
        EXPECT_EQ(answer.body, c.body);
        break;
      case Answer::Prefix:
        EXPECT_TRUE(answer.body.starts_with(c.body)) << answer.body;
        EXPECT_FALSE(answer.body.empty());
        break;
      case Answer::HandlerFailure: {
        const platform::web::Response page = platform::web::default_catcher(500);
        EXPECT_EQ(answer.body, page.body);
        ASSERT_NE(answer.header("Content-Type"), nullptr);
        EXPECT_EQ(*answer.header("Content-Type"), *page.headers.get("Content-Type"));
        return;
      }
    }
    // A store error is the message alone: no content type, exact length.
    EXPECT_EQ(answer.header("Content-Type"), nullptr);
    ASSERT_NE(answer.header("Content-Length"), nullptr);
    EXPECT_EQ(*answer.header("Content-Length"), std::to_string(answer.body.size()));
  }

  TovrelServer server_;
  FaultyArchive archive_;
  TreeSnapshot before_;
};

TEST_F(FaultInjectionE2e, BrokenTapeRecordsFailOnlyTheirEntities) {
  run_cases(archive_.tape);
  // The sound entity's newest version, rebuilt across every failure above.
  HttpResponse good = server_.get("/tovrel/v2/entities?type=team&id=good");
  EXPECT_NE(good.body.find(R"("data":{"name":"Better"})"), std::string::npos) << good.body;
}

TEST_F(FaultInjectionE2e, BrokenSiteDeltasFailOnlyTheirVersions) {
  run_cases(archive_.site);
  HttpResponse index = server_.get("/tovrel/v1/assets/index/1");
  EXPECT_EQ(index.body, "<html>two</html>");
  EXPECT_EQ(server_.get("/tovrel/v1/assets/maincss/0").body, "body { color: red; }");
}

TEST_F(FaultInjectionE2e, BrokenFeedRecordsFailOnlyTheirSelections) {
  run_cases(archive_.feed);
  HttpResponse good = server_.get("/tovrel/feed/global?season=1&phase=1");
  EXPECT_NE(good.body.find(R"("description":"good")"), std::string::npos) << good.body;
}

TEST_F(FaultInjectionE2e, FaultsMetTogetherLeaveEveryStoreServing) {
  // Faults of all three stores from many connections at once: the feed lock,
  // the site file locks and the tape locks are each released on every
  // failure, so the sound requests after them are answered.
  std::vector<FaultCase> all;
  for (const auto* group : {&archive_.tape, &archive_.site, &archive_.feed}) all.insert(all.end(), group->begin(), group->end());
  std::vector<std::thread> clients;
  std::atomic<int> wrong{0};
  for (int client = 0; client < 8; ++client) {
    clients.emplace_back([&, client] {
      for (std::size_t i = client; i < all.size() * 3; i += 8) {
        const FaultCase& c = all[i % all.size()];
        auto answer = platform::web::testing::http_get(server_.port(), c.target);
        if (!answer || answer->status != 500) ++wrong;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(wrong.load(), 0);
  for (const char* target : {"/tovrel/v2/entities?type=team&id=good", "/tovrel/v1/assets/maincss/0",
                             "/tovrel/v1/assets/mainjs/0", "/tovrel/feed/global?season=1&phase=1"}) {
    EXPECT_EQ(server_.get(target).status, 200) << target;
  }
}

}  // namespace
}  // namespace testing_faults
