// What the server takes from a request's head: the target's form, the Host
// field, "Expect: 100-continue", and bodies read through and dropped.
#include "platform/web/request_head.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/web/server.h"
#include "platform/web/testing/http_client.h"
#include "platform/web/testing/test_server.h"

namespace platform::web {
namespace {

using namespace std::chrono_literals;
using testing::HttpConnection;
using testing::TestServer;

TEST(RequestTarget, OriginAndHttpAbsoluteFormsAreReadAndEveryOtherFormRefused) {
  struct Case {
    const char* target;
    std::optional<std::string> origin_form;  // nullopt: refused
    std::optional<std::string> authority;
  };
  const Case cases[] = {
      {"/a/b?c=d", "/a/b?c=d", std::nullopt},
      {"/", "/", std::nullopt},
      {"//a/b", "//a/b", std::nullopt},
      {"http://example.org:8000/a/b?c=d", "/a/b?c=d", "example.org:8000"},
      {"HTTPS://Example.org/a", "/a", "Example.org"},
      {"http://127.0.0.1", "/", "127.0.0.1"},
      {"http://h?x=1", "/?x=1", "h"},
      {"http://[::1]:80/a", "/a", "[::1]:80"},
      {"http://h:/a", "/a", "h:"},
      {"http://h/a?http://i/b", "/a?http://i/b", "h"},
      {"*", std::nullopt, std::nullopt},
      {"example.org:443", std::nullopt, std::nullopt},
      {"ftp://h/a", std::nullopt, std::nullopt},
      {"http:/a", std::nullopt, std::nullopt},
      {"http:///a", std::nullopt, std::nullopt},
      {"http://:80/a", std::nullopt, std::nullopt},
      {"http://user@h/a", std::nullopt, std::nullopt},
      {"http://h:8x/a", std::nullopt, std::nullopt},
      {"http://h a/b", std::nullopt, std::nullopt},
      {"/a#f", "/a#f", std::nullopt},
      {"http://h/a#f", "/a#f", "h"},
      {"http://h#f", std::nullopt, std::nullopt},
      {"a/b", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::optional<RequestTarget> read = read_request_target(c.target);
    // Checking presence first means origin_form is dereferenced below only in the cases expected
    // to be read.
    ASSERT_EQ(read.has_value(), c.origin_form.has_value());
    if (!read) continue;
    EXPECT_EQ(read->origin_form, *c.origin_form);
    EXPECT_EQ(read->authority, c.authority);
  }
}

TEST(RequestHead, HostValuesAndExpectations) {
  // "" and "h:" pass, and "a, a" is refused by the comma check even though both values are alike.
  for (const char* good : {"example.org", "127.0.0.1:8000", "[::1]:80", "", "h:", "a-b.c_d~e"}) {
    EXPECT_TRUE(is_host_value(good)) << good;
  }
  for (const char* bad : {"a,b", "a, a", "a b", "user@h", "h:8x", "[::1", "h/p", "h?q"}) {
    EXPECT_FALSE(is_host_value(bad)) << bad;
  }
  // expects_continue cuts at each ",", trims blanks and tabs and compares whole elements. "
  // 100-continue ,bar" matches on its first element, "100-continue=1" does not, and "," gives only
  // empty elements.
  for (const char* asks : {"100-continue", "100-Continue", "foo, 100-continue", " 100-continue ,bar"}) {
    EXPECT_TRUE(expects_continue(asks)) << asks;
  }
  for (const char* other : {"", "100-continued", "200-ok", "100-continue=1", ","}) {
    EXPECT_FALSE(expects_continue(other)) << other;
  }
}

// A server whose one route tells how it saw the request.
class RequestHeadServer : public ::testing::Test {
 protected:
  void SetUp() override {
    test_ = std::make_unique<TestServer>(2);
    // "/<_..>" matches any path. The answer echoes the method, the target as served (the origin
    // form) and the Host value, or "-" when there is none, so an absolute-form request shows its
    // authority in place of the Host line it sent.
    auto mounted = test_->server().mount("/", {Route{"echo", Method::Get, "/<_..>", [](Request& r, const State&) -> HandlerResult {
                                                   const std::string* host = r.headers.get("Host");
                                                   return Response::plain_text(std::string(method_name(r.method)) + " " +
                                                                               r.target + " " + (host ? *host : "-"));
                                                 }}});
    ASSERT_TRUE(mounted.has_value()) << mounted.error();
    ASSERT_TRUE(test_->start().has_value());
  }

  // Each case opens a new connection, since a refused head ends its connection.
  HttpConnection connect() { return HttpConnection::connect(test_->port()).value(); }

  std::unique_ptr<TestServer> test_;
};

// Heads that are refused answer 400 and end the connection; the others are
// served, with the absolute-form target's authority standing for Host.
TEST_F(RequestHeadServer, TargetFormsAndHostFieldsDecideWhetherARequestIsServed) {
  struct Case {
    const char* head;
    const char* body;  // of a served request; nullptr for one refused
  };
  // An HTTP/1.1 head needs exactly one Host line, even with an absolute-form target. A second
  // line, alike or differing only in case, a list or user information gets it refused. HTTP/1.0
  // may leave Host out but not repeat it.
  const Case cases[] = {
      {"GET /a?b HTTP/1.1\r\nHost: h\r\n", "GET /a?b h"},
      {"GET http://elsewhere:81/a?b HTTP/1.1\r\nHost: h\r\n", "GET /a?b elsewhere:81"},
      {"GET HTTP://Elsewhere HTTP/1.1\r\nHost: h\r\n", "GET / Elsewhere"},
      {"GET /a HTTP/1.1\r\nHost:\r\n", "GET /a "},
      {"GET /a HTTP/1.0\r\n", "GET /a -"},
      {"GET http://e/a HTTP/1.0\r\n", "GET /a e"},
      {"GET /a HTTP/1.1\r\n", nullptr},
      {"GET http://e/a HTTP/1.1\r\n", nullptr},
      {"GET /a HTTP/1.1\r\nHost: h\r\nHost: h\r\n", nullptr},
      {"GET /a HTTP/1.1\r\nHost: h\r\nhost: i\r\n", nullptr},
      {"GET /a HTTP/1.1\r\nHost: h, i\r\n", nullptr},
      {"GET /a HTTP/1.1\r\nHost: user@h\r\n", nullptr},
      {"GET /a HTTP/1.0\r\nHost: h\r\nHost: i\r\n", nullptr},
      {"GET https://user@e/a HTTP/1.1\r\nHost: h\r\n", nullptr},
      {"GET ftp://e/a HTTP/1.1\r\nHost: h\r\n", nullptr},
      {"GET http:///a HTTP/1.1\r\nHost: h\r\n", nullptr},
      {"GET e:80 HTTP/1.1\r\nHost: h\r\n", nullptr},
      {"OPTIONS * HTTP/1.1\r\nHost: h\r\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    HttpConnection connection = connect();
    // A second request behind it shows whether the connection serves on.
    ASSERT_TRUE(connection.send_raw(std::string(c.head) + "\r\nGET /next HTTP/1.1\r\nHost: h\r\n\r\n").has_value());
    auto answer = connection.read_response();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    if (c.body != nullptr) {
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, c.body);
      // The second answer is read only for HTTP/1.1 heads; the HTTP/1.0 heads here ask for no
      // keep-alive.
      if (std::string_view(c.head).find("HTTP/1.0") == std::string_view::npos) {
        auto next = connection.read_response();
        ASSERT_TRUE(next.has_value()) << next.error();
        EXPECT_EQ(next->body, "GET /next h");
      }
    } else {
      // Refusal is seen three ways: status 400, "Connection: close", and the peer closing within
      // two seconds.
      EXPECT_EQ(answer->status, 400);
      EXPECT_EQ(*answer->header("Connection"), "close");
      EXPECT_TRUE(connection.closed_by_peer(2s));
    }
  }
}

TEST_F(RequestHeadServer, ARefusedHeadAnswersAHeadWithoutTheErrorPage) {
  HttpConnection connection = connect();
  // A HEAD without Host is refused. Its answer is read until the connection closes, and it states
  // a Content-Length yet nothing follows the blank line.
  ASSERT_TRUE(connection.send_raw("HEAD /a HTTP/1.1\r\n\r\n").has_value());
  auto rest = connection.read_to_end(5s);
  ASSERT_TRUE(rest.has_value()) << rest.error();
  EXPECT_TRUE(rest->starts_with("HTTP/1.1 400 Bad Request\r\n")) << *rest;
  EXPECT_NE(rest->find("\r\nContent-Length: "), std::string::npos) << *rest;
  EXPECT_TRUE(rest->ends_with("\r\n\r\n")) << *rest;
}

// A client that waits for "100 Continue" gets it before it sends the body,
// and then the answer; one whose body is too large is refused at once.
TEST_F(RequestHeadServer, AClientExpectingToContinueIsToldToBeforeItSendsTheBody) {
  HttpConnection connection = connect();
  // Two rounds on one connection show that it serves on after an interim answer and a body.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(connection.send_raw("GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n")
                    .has_value());
    auto interim = connection.read_response();
    ASSERT_TRUE(interim.has_value()) << interim.error();
    EXPECT_EQ(interim->status, 100);
    EXPECT_TRUE(interim->headers.empty());
    ASSERT_TRUE(connection.send_raw("hello").has_value());
    auto answer = connection.read_response();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->body, "GET /a h");
  }

  // No interim answer where no body follows, over HTTP/1.0, or for an
  // expectation the server does not know: the answer comes straight away.
  for (const char* head : {"GET /b HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n\r\n",
                           "GET /b HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\nExpect: x-later\r\n\r\nhi",
                           "GET /b HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\nhi"}) {
    SCOPED_TRACE(head);
    ASSERT_TRUE(connection.send_raw(head).has_value());
    auto answer = connection.read_response();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(answer->body.starts_with("GET /b ")) << answer->body;
  }

  // A Content-Length far above the limit, sent with 100-continue, is answered 413 without the body
  // being sent, and the connection is closed.
  HttpConnection refused = connect();
  ASSERT_TRUE(refused.send_raw("GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 999999999\r\nExpect: 100-continue\r\n\r\n")
                  .has_value());
  auto answer = refused.read_response();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 413);
  EXPECT_TRUE(refused.closed_by_peer(2s));
}

// Bodies up to the limit, whole or in chunks, are read through and dropped:
// the requests behind them on the connection are answered in order.
TEST_F(RequestHeadServer, BodiesAreReadThroughAndTheConnectionServesOn) {
  // The body is one byte below the "data-form" limit of the default settings.
  const std::string large(ServerSettings::default_limits().at("data-form") - 1, 'b');
  std::string chunked;
  // 64 chunks of 0x4000 (16384) bytes make 1048576 bytes, ended by the zero-size last chunk.
  for (int i = 0; i < 64; ++i) chunked += "4000\r\n" + std::string(0x4000, 'c') + "\r\n";
  chunked += "0\r\n\r\n";
  HttpConnection connection = connect();
  ASSERT_TRUE(connection
                  .send_raw("GET /1 HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(large.size()) + "\r\n\r\n" +
                            large + "GET /2 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked +
                            "GET /3 HTTP/1.1\r\nHost: h\r\n\r\n")
                  .has_value());
  // All three heads go out in one write, and answers arriving in order show that each body was
  // read through to its end.
  for (const char* body : {"GET /1 h", "GET /2 h", "GET /3 h"}) {
    auto answer = connection.read_response();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->body, body);
  }
}

}  // namespace
}  // namespace platform::web
