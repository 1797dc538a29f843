// The running program's answers: the fixed routes, the preflight, the CORS
// and security headers, the timing line, stepping aside and failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "testing/e2e/small_archive.h"
#include "testing/e2e/tovrel_server.h"

namespace testing_e2e {
namespace {

using ::testing::HasSubstr;
using platform::web::testing::HttpResponse;

// One program per test, with or without the two optional fairings.
class RoutesE2e : public ::testing::Test {
 protected:
  void launch(bool fairings) {
    write_small_archive(server_.app_dir(), {});
    // With the framework's own log off, standard output holds only what the
    // program prints itself.
    server_.write_config(config_text({}, fairings ? "cors = true\ntime_responses = true\n" : "cors = false\n",
                                     "log_level = \"off\"\n"));
    ASSERT_TRUE(server_.start()) << server_.stderr_text();
    loading_output_ = server_.stdout_text();
  }
  void TearDown() override {
    ProcessExit exit = server_.stop();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
  }
  // What the program printed since it started serving.
  std::string printed_since_start() { return server_.stdout_text().substr(loading_output_.size()); }

  TovrelServer server_;
  std::string loading_output_;
};

void expect_security_headers(const HttpResponse& response) {
  ASSERT_NE(response.header("X-Content-Type-Options"), nullptr);
  EXPECT_EQ(*response.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(*response.header("X-Frame-Options"), "SAMEORIGIN");
  EXPECT_EQ(*response.header("Permissions-Policy"), "interest-cohort=()");
}

void expect_cors_headers(const HttpResponse& response, bool present) {
  if (!present) {
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), nullptr);
    EXPECT_EQ(response.header("Access-Control-Allow-Methods"), nullptr);
    EXPECT_EQ(response.header("Access-Control-Allow-Headers"), nullptr);
    return;
  }
  ASSERT_NE(response.header("Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(*response.header("Access-Control-Allow-Methods"), "GET");
  EXPECT_EQ(*response.header("Access-Control-Allow-Headers"), "*");
}

void expect_preflight(const HttpResponse& response) {
  EXPECT_EQ(response.status, 204);
  EXPECT_EQ(response.body, "");
  expect_cors_headers(response, true);
  ASSERT_NE(response.header("Access-Control-Max-Age"), nullptr);
  EXPECT_EQ(*response.header("Access-Control-Max-Age"), "86400");
  EXPECT_EQ(*response.header("Allow"), "OPTIONS, GET");
  ASSERT_GE(response.headers.size(), 5u);
  EXPECT_EQ(response.headers[0].first, "Access-Control-Allow-Origin");
  EXPECT_EQ(response.headers[4].first, "Allow");
}

TEST_F(RoutesE2e, FixedRoutesAnswer) {
  launch(false);
  HttpResponse coffee = server_.get("/tovrel/database/coffee?milk=1");
  EXPECT_EQ(coffee.status, 418);
  EXPECT_EQ(*coffee.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(coffee.body, "Coffee?");
  expect_security_headers(coffee);

  HttpResponse embed = server_.get("/tovrel/youtube/abc?start=30&autoplay=1");
  EXPECT_EQ(embed.status, 303);
  ASSERT_NE(embed.header("Location"), nullptr);
  EXPECT_THAT(*embed.header("Location"), ::testing::MatchesRegex("https://.*/abc\\?start=30&autoplay=1"));
  EXPECT_EQ(server_.get("/tovrel/youtube/").status, 404);
  EXPECT_EQ(server_.get("/tovrel/youtube/a/b").status, 404);

  // A handler failure: the framework's 500, the cause on standard error,
  // and the server goes on.
  HttpResponse failed = server_.get("/tovrel/youtube/a%20b");
  EXPECT_EQ(failed.status, 500);
  EXPECT_THAT(server_.stderr_text(), HasSubstr("Invalid URI used for redirect."));
  EXPECT_EQ(server_.get("/tovrel/youtube/abc").status, 303);
}

TEST_F(RoutesE2e, StoresAreRegisteredAndTheirErrorsAndStepAsidesAnswerAsTheFrameworkSays) {
  launch(false);
  HttpResponse team = server_.get(std::string("/tovrel/v2/entities?type=team&id=") + kFirstTeam);
  EXPECT_EQ(team.status, 200);
  EXPECT_EQ(*team.header("Content-Type"), "application/json");
  EXPECT_THAT(team.body, HasSubstr("Alpha Prime"));
  EXPECT_EQ(server_.get("/tovrel/v1/site/updates").status, 200);

  // The form's required `type` is missing: the route steps aside, 404.
  EXPECT_EQ(server_.get("/tovrel/v2/entities").status, 404);
  EXPECT_EQ(server_.get("/tovrel/v2/entities?Type=team").status, 404);

  // A store error: status 500, its message as the whole body, no type.
  HttpResponse unknown = server_.get("/tovrel/v2/entities?type=nothing");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body, "entity type not found");
  EXPECT_EQ(unknown.header("Content-Type"), nullptr);

  // A date that does not parse is a handler failure: the default 500 page.
  HttpResponse bad_date = server_.get("/tovrel/v2/entities?type=team&at=yesterday");
  EXPECT_EQ(bad_date.status, 500);
  EXPECT_NE(bad_date.body, "");
  EXPECT_EQ(server_.get(std::string("/tovrel/v2/entities?type=team&id=") + kFirstTeam).status, 200);
}

TEST_F(RoutesE2e, WithoutTheFairingsThePreflightStillAnswersButNothingElseChanges) {
  launch(false);
  expect_preflight(server_.request("OPTIONS", "/tovrel/v2/entities"));
  expect_cors_headers(server_.get("/tovrel/database/coffee"), false);
  expect_cors_headers(server_.get("/nothing"), false);
  EXPECT_EQ(printed_since_start(), "");
}

TEST_F(RoutesE2e, WithTheFairingsEveryAnswerCarriesCorsHeaders) {
  launch(true);
  for (const char* target : {"/tovrel/v2/entities", "/tovrel", "/tovrel/anything/below?x=1"}) {
    SCOPED_TRACE(target);
    HttpResponse preflight = server_.request("OPTIONS", target);
    expect_preflight(preflight);
    EXPECT_EQ(preflight.header_count("Access-Control-Allow-Origin"), 1u);
    expect_security_headers(preflight);
  }
  EXPECT_EQ(server_.request("OPTIONS", "/other").status, 404);

  for (const char* target : {"/nothing", "/tovrel/database/coffee", "/tovrel/youtube/abc",
                             "/tovrel/v2/entities?type=nothing"}) {
    SCOPED_TRACE(target);
    HttpResponse response = server_.get(target);
    expect_cors_headers(response, true);
    expect_security_headers(response);
  }
}

// HEAD, pipelined in front of GET on one connection, gets the status and
// header fields of GET (all but the Date) and no body, whatever answers.
TEST_F(RoutesE2e, HeadGetsTheHeadOfGetOnEveryRoute) {
  launch(true);
  const std::string team = kFirstTeam;
  const std::vector<std::string> targets = {
      "/tovrel/database/coffee",
      "/tovrel/youtube/abc?t=1",
      "/tovrel/youtube/a%20b",
      "/tovrel/v2/entities?type=team&id=" + team,
      "/tovrel/v2/entities",
      "/tovrel/v2/versions?type=team&id=" + team,
      // A stream answer, which fails here for want of the tapes it reads.
      "/tovrel/v2/versions?type=stream&after=2020-09-13T12:26:40Z&before=2020-09-13T12:27:00Z",
      "/tovrel/v1/site/updates",
      "/tovrel/v1/assets/index/1",
      "/tovrel/v1/assets/index/x",
      "/nothing",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    auto connection = platform::web::testing::HttpConnection::connect(server_.port());
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection
                    ->send_raw("HEAD " + target + " HTTP/1.1\r\nHost: x\r\n\r\nGET " + target +
                               " HTTP/1.1\r\nHost: x\r\n\r\n")
                    .has_value());
    auto head = connection->read_response(true);
    ASSERT_TRUE(head.has_value()) << head.error();
    auto get = connection->read_response();
    ASSERT_TRUE(get.has_value()) << get.error();
    auto without_date = [](const HttpResponse& answer) {
      std::vector<std::pair<std::string, std::string>> fields{{"status", std::to_string(answer.status)}};
      for (const auto& field : answer.headers) {
        if (field.first != "Date") fields.push_back(field);
      }
      return fields;
    };
    EXPECT_EQ(without_date(*head), without_date(*get));
    expect_cors_headers(*head, true);
  }
}

TEST_F(RoutesE2e, TheTimerPrintsOneLinePerRoutedRequest) {
  launch(true);
  server_.get("/tovrel/database/coffee");
  server_.get("/tovrel/database/coffee?season=1&day=5");
  server_.get("/tovrel/database/coffee?&&&");
  server_.get("/tovrel/database/coffee?flag");
  server_.get("/elsewhere");        // no route has this path: no line
  server_.get("/tovrel/v2/entities");  // stepped aside, still timed
  // A value that would end the line, forge another and clear the terminal.
  server_.get("/tovrel/database/coffee?type=x%0aFAKE%20LINE%0d%1b%5b2J");

  const std::string printed = printed_since_start();
  const std::regex line("\x1b\\[31;1m([a-z_]+)\x1b\\[m\x1b\\[1m \\+ ([^\x1b]*)\x1b\\[m-> \x1b\\[4m"
                        "[0-9]+(\\.[0-9]*[1-9])?(ns|\xC2\xB5s|ms|s)\x1b\\[m\n");
  std::vector<std::pair<std::string, std::string>> lines;
  std::string rest = printed;
  for (std::smatch match; std::regex_search(rest, match, line);) {
    EXPECT_EQ(match.position(), 0) << "unexpected output: " << rest;
    lines.emplace_back(match[1], match[2]);
    rest = match.suffix();
  }
  EXPECT_EQ(rest, "");
  using Line = std::pair<std::string, std::string>;
  EXPECT_THAT(lines, ::testing::ElementsAre(Line("coffee", "no params"), Line("coffee", "day=5 season=1 "),
                                            Line("coffee", ""), Line("coffee", "flag= "),
                                            Line("entities", "no params"),
                                            Line("coffee", "type=x\\nFAKE LINE\\r\\x1b[2J ")));
}

}  // namespace
}  // namespace testing_e2e
