#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "wrenharbor_core/nextcloud.hpp"
#include "wrenharbor_testing/http_server.hpp"

namespace wrenharbor_core::nextcloud {
namespace {

using wrenharbor_testing::CannedHttpServer;

std::string request_line(const std::string& request) { return request.substr(0, request.find("\r\n")); }

// A Nextcloud server's login flow on loopback: the start hands out a login page and a poll
// address on the server itself; the poll says 404 `pending` times, then gives the login.
struct FlowServer {
  std::atomic<int> pending{1};
  std::string login_reply;  // the start's answer; made from the port when empty
  CannedHttpServer http{[this](const std::string& request) { return answer(request); }};

  std::string base() const { return http.base(); }

  std::string answer(const std::string& request) {
    const std::string line = request_line(request);
    if (line == "POST /index.php/login/v2 HTTP/1.1") {
      if (!login_reply.empty()) return CannedHttpServer::reply(200, login_reply);
      return CannedHttpServer::reply(200, R"({"login":")" + base() + R"(/login/v2/flow/abc","poll":{"endpoint":")" +
                                              base() + R"(/login/v2/poll","token":"t/k+n"}})");
    }
    if (line == "POST /login/v2/poll HTTP/1.1") {
      if (pending.fetch_sub(1) > 0) return CannedHttpServer::reply(404, "[]");
      return CannedHttpServer::reply(200, R"({"server":")" + base() +
                                              R"(/","loginName":"Marta Ø","appPassword":"app-pass-123"})");
    }
    if (line == "GET /ocs/v2.php/cloud/user?format=json HTTP/1.1")
      return CannedHttpServer::reply(200, R"({"ocs":{"data":{"id":"marta@home"}}})");
    return CannedHttpServer::reply(500, "{}");
  }
};

TEST(LoginFlow, StartPollAndUserIdOfAnApprovedLogin) {
  FlowServer server;
  auto flow = start(server.base());
  ASSERT_TRUE(flow.has_value()) << flow.error().render();
  EXPECT_EQ(flow->login, server.base() + "/login/v2/flow/abc");
  EXPECT_EQ(flow->poll_token, "t/k+n");

  std::atomic<bool> cancel{false};
  auto login = wait(*flow, std::chrono::seconds(30), cancel);
  ASSERT_TRUE(login.has_value()) << login.error().render();
  EXPECT_EQ(login->server, server.base());  // normalised: no "/" at the end
  EXPECT_EQ(login->login_name, "Marta Ø");
  EXPECT_EQ(login->app_password, "app-pass-123");
  // One 404, then the answer: two polls, each with the form-encoded token.
  const auto lines = server.http.request_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /login/v2/poll HTTP/1.1"), 2);

  auto id = user_id(*login);
  ASSERT_TRUE(id.has_value()) << id.error().render();
  EXPECT_EQ(*id, "marta@home");
  const std::string request = server.http.last_request();
  EXPECT_NE(request.find("OCS-APIRequest: true"), std::string::npos);
  EXPECT_NE(request.find("User-Agent: Wrenharbor\r\n"), std::string::npos);
  EXPECT_NE(request.find("Authorization: Basic TWFydGEgw5g6YXBwLXBhc3MtMTIz"), std::string::npos) << request;
}

TEST(LoginFlow, TheTokenIsSentFormEncoded) {
  FlowServer server;
  server.pending = 0;
  auto flow = start(server.base());
  ASSERT_TRUE(flow.has_value());
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(wait(*flow, std::chrono::seconds(30), cancel).has_value());
  const std::string request = server.http.last_request();
  EXPECT_TRUE(request.ends_with("\r\n\r\ntoken=t%2Fk%2Bn")) << request;
  EXPECT_NE(request.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
}

TEST(LoginFlow, AStartWhoseAddressesLeadElsewhereIsRefused) {
  struct Case {
    const char* reply;
  } cases[] = {
      {R"({"login":"http://evil.example/login","poll":{"endpoint":"https://x.example/poll","token":"t"}})"},
      {R"({"login":"https://x.example/login","poll":{"endpoint":"http://evil.example/poll","token":"t"}})"},
      {R"({"login":"https://x.example/login","poll":{"endpoint":"https://x.example/poll","token":""}})"},
      {R"({"login":"https://x.example/login"})"},
      {R"([1,2])"},
  };
  for (const auto& c : cases) {
    FlowServer server;
    server.login_reply = c.reply;
    auto flow = start(server.base());
    ASSERT_FALSE(flow.has_value()) << c.reply;
    EXPECT_EQ(flow.error().render(), server.base() + " is not a Nextcloud server") << c.reply;
  }
  // An https page on another host is the server's own business (a login page behind SSO).
  FlowServer sso;
  sso.login_reply = R"({"login":"https://sso.example/login","poll":{"endpoint":"https://x.example/poll","token":"t"}})";
  EXPECT_TRUE(start(sso.base()).has_value());
}

TEST(LoginFlow, StartFailures) {
  CannedHttpServer not_found(CannedHttpServer::reply(404, "{}"));
  EXPECT_EQ(start(not_found.base()).error().render(), not_found.base() + " is not a Nextcloud server (HTTP 404)");
  CannedHttpServer html(CannedHttpServer::reply(200, "<html>"));
  EXPECT_TRUE(start(html.base()).error().render().starts_with(html.base() + " is not a Nextcloud server: "));
  std::string gone_base;
  {
    CannedHttpServer gone(CannedHttpServer::reply(200, "{}"));
    gone_base = gone.base();
  }
  EXPECT_TRUE(start(gone_base).error().render().starts_with("no connection to " + gone_base + ": "));
}

TEST(LoginFlow, CancelEndsTheWaitWithinitsPause) {
  FlowServer server;
  server.pending = 1000;
  auto flow = start(server.base());
  ASSERT_TRUE(flow.has_value());
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  const auto began = std::chrono::steady_clock::now();
  auto login = wait(*flow, std::chrono::seconds(900), cancel);
  const auto took = std::chrono::steady_clock::now() - began;
  canceller.join();
  ASSERT_FALSE(login.has_value());
  EXPECT_EQ(login.error().render(), "You stopped the sign-in.");
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(LoginFlow, PollAnswersThatEndTheWait) {
  struct Case {
    int status;
    const char* body;
    const char* error;
  } cases[] = {
      {200, R"({"server":"ftp://x","loginName":"a","appPassword":"b"})", "the Nextcloud server sent an unexpected answer"},
      {200, R"({"server":"https://x.example","loginName":"","appPassword":"b"})",
       "the Nextcloud server sent an unexpected answer"},
      {403, "{}", "the Nextcloud server answered with HTTP 403"},
  };
  for (const auto& c : cases) {
    CannedHttpServer poll(CannedHttpServer::reply(c.status, c.body));
    Flow flow{poll.base() + "/login", poll.base() + "/poll", "t"};
    std::atomic<bool> cancel{false};
    auto login = wait(flow, std::chrono::seconds(30), cancel);
    ASSERT_FALSE(login.has_value()) << c.body;
    EXPECT_EQ(login.error().render(), c.error);
  }
  // A limit already past ends the wait after the first 404.
  CannedHttpServer pending(CannedHttpServer::reply(404, "[]"));
  Flow flow{pending.base() + "/login", pending.base() + "/poll", "t"};
  std::atomic<bool> cancel{false};
  EXPECT_EQ(wait(flow, std::chrono::seconds(0), cancel).error().render(), "the sign-in took too long. Try again.");
}

TEST(LoginFlow, UserIdFailures) {
  CannedHttpServer refused(CannedHttpServer::reply(401, "{}"));
  EXPECT_EQ(user_id(Login{refused.base(), "a", "b"}).error().render(),
            "cannot read the user of the Nextcloud account (HTTP 401)");
  CannedHttpServer empty(CannedHttpServer::reply(200, R"({"ocs":{"data":{"id":""}}})"));
  EXPECT_EQ(user_id(Login{empty.base(), "a", "b"}).error().render(), "cannot read the user of the Nextcloud account");
}

TEST(LoginFlow, SafeAddressesAndEncoding) {
  EXPECT_TRUE(safe_url("https://anything.example/x", "http://127.0.0.1:8080"));
  EXPECT_TRUE(safe_url("http://127.0.0.1:8080/login", "http://127.0.0.1:8080"));
  EXPECT_FALSE(safe_url("http://127.0.0.1:80800/login", "http://127.0.0.1:8080"));
  EXPECT_FALSE(safe_url("http://127.0.0.1:8080", "http://127.0.0.1:8080"));
  EXPECT_FALSE(safe_url("javascript:alert(1)", "http://127.0.0.1:8080"));
  EXPECT_EQ(encode("Marta Ø@home-1.x_~"), "Marta%20%C3%98%40home-1.x_~");
}

}  // namespace
}  // namespace wrenharbor_core::nextcloud
