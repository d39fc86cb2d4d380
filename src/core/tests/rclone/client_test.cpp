// The remote-control client: replies of rclone itself and of a small canned server.

#include <gtest/gtest.h>

#include <chrono>

#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_testing/http_server.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace rclone = wrenharbor_core::rclone;
using namespace std::chrono_literals;
using rclone::Json;
using wrenharbor_testing::TempDir;

using CannedServer = wrenharbor_testing::CannedHttpServer;

std::string http(int status, const std::string& body) { return CannedServer::reply(status, body); }

TEST(RcloneClient, RepliesOfEveryStatus) {
  struct Case {
    int status;
    std::string body;
    std::optional<Json> value;  // the result for a success
    std::string error;          // the rendered error otherwise
  };
  const std::vector<Case> cases = {
      {200, R"({"a":[1,2]})", Json{{"a", {1, 2}}}, ""},
      {200, "", Json(nullptr), ""},
      {200, "not json", Json(nullptr), ""},
      {500, R"({"error":"directory not found","input":{"pass":"secret"},"status":500})", std::nullopt,
       "operations/list: directory not found"},
      {500, "", std::nullopt, "operations/list: unknown error"},
      {404, R"({"error":42})", std::nullopt, "operations/list: unknown error"},
      {401, "401 Unauthorized\n", std::nullopt, "operations/list: unknown error"},
  };
  for (const auto& c : cases) {
    CannedServer server(http(c.status, c.body));
    rclone::Client client(server.port(), "pw", 10s);
    auto reply = client.call("operations/list", Json{{"fs", "acct:"}});
    if (c.value) {
      ASSERT_TRUE(reply) << c.body << ": " << reply.error().render();
      EXPECT_EQ(*reply, *c.value) << c.body;
    } else {
      ASSERT_FALSE(reply) << c.body;
      EXPECT_EQ(reply.error().render(), c.error);
      EXPECT_EQ(reply.error().render().find("secret"), std::string::npos);
    }
  }
}

TEST(RcloneClient, SendsAJsonPostWithTheAuthorization) {
  CannedServer server(http(200, "{}"));
  rclone::Client client(server.port(), "0123abcd", 10s);
  // rclone reads a body only with the JSON type, and an empty one is an error: "{}" at least.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "{}"},
      {Json(), "{}"},
      {Json{{"jobid", 7}}, "{\"jobid\":7}"},
  };
  for (const auto& [params, body] : cases) {
    ASSERT_TRUE(client.call("job/status", params)) << body;
    std::string request = server.last_request();
    EXPECT_TRUE(request.starts_with("POST /job/status HTTP/1.1\r\n")) << request;
    // base64("wrenharbor:0123abcd")
    EXPECT_NE(request.find("Authorization: Basic d3JlbmhhcmJvcjowMTIzYWJjZA==\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos) << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + body)) << request;
  }
  EXPECT_EQ(client.authorization(), "Basic d3JlbmhhcmJvcjowMTIzYWJjZA==");
}

TEST(RcloneClient, ANameThatIsNotUtf8IsAnErrorAndNeverSentChanged) {
  CannedServer server(http(200, "{}"));
  rclone::Client client(server.port(), "pw", 10s);
  auto reply = client.call("operations/deletefile", Json{{"fs", "acct:"}, {"remote", std::string("caf\xe9.txt")}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().render(), "operations/deletefile: the request holds a name that is not valid UTF-8");
  EXPECT_TRUE(server.request_lines().empty());
}

TEST(RcloneClient, NoConnectionAndTimeOut) {
  {
    rclone::Client client(wrenharbor_testing::free_port(), "pw", 10s);
    auto reply = client.call("rc/noop", Json::object());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().outer(), "rc/noop: no connection to rclone");
    EXPECT_GE(reply.error().chain().size(), 2u);
  }
  {
    CannedServer silent("", true);
    rclone::Client client(silent.port(), "pw", 1s);
    auto began = std::chrono::steady_clock::now();
    auto reply = client.call("sync/bisync", Json::object());
    auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().outer(), "sync/bisync: no connection to rclone");
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 5s);
  }
}

TEST(RcloneClient, RcloneErrorsCarryOnlyItsErrorText) {
  TempDir dir("wrenharbor-client");
  wrenharbor_testing::RcloneDaemon daemon(dir.path(), {"acct"});
  rclone::Client client(daemon.port(), daemon.password(), 30s);
  auto missing = client.call("operations/list", Json{{"fs", "acct:" + (dir / "nowhere").string()},
                                                     {"remote", ""},
                                                     {"secret", "hunter2"}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().render().starts_with("operations/list: ")) << missing.error().render();
  EXPECT_NE(missing.error().render().find("directory not found"), std::string::npos) << missing.error().render();
  EXPECT_EQ(missing.error().render().find("hunter2"), std::string::npos);

  auto unknown = client.call("no/such/method", Json::object());
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().render().starts_with("no/such/method: ")) << unknown.error().render();

  // The one connection is reused across calls and survives errors.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(client.call("rc/noop", Json::object()));
}

}  // namespace
