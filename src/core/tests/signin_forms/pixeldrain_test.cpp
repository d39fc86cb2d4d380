#include <gtest/gtest.h>

#include <string>

#include "wrenharbor_core/s3.hpp"
#include "wrenharbor_testing/http_server.hpp"

namespace wrenharbor_core::pixeldrain {
namespace {

using wrenharbor_testing::CannedHttpServer;

TEST(Pixeldrain, TheUserOfAKeyIsAskedWithTheKeyAsPassword) {
  CannedHttpServer server(CannedHttpServer::reply(200, R"({"username":"marta","subscription":{}})"));
  auto name = user("s3cr3t-key", server.base());
  ASSERT_TRUE(name.has_value()) << name.error().render();
  EXPECT_EQ(*name, "marta");
  const std::string request = server.last_request();
  EXPECT_EQ(server.request_lines().at(0), "GET /api/user HTTP/1.1");
  // Base64 of ":s3cr3t-key".
  EXPECT_NE(request.find("Authorization: Basic OnMzY3IzdC1rZXk="), std::string::npos) << request;
}

TEST(Pixeldrain, RefusedKeysAndOtherAnswers) {
  struct Case {
    int status;
    const char* body;
    const char* error;
  } cases[] = {
      {401, R"({"success":false})", "pixeldrain does not accept this API key"},
      {200, R"({"value":"authentication_failed"})", "pixeldrain does not accept this API key"},
      {200, R"({"message":"try later"})", "pixeldrain did not give the user of this API key: try later"},
      {200, R"({"username":""})", "pixeldrain did not give the user of this API key: HTTP 200"},
      {500, "not json", "pixeldrain did not give the user of this API key: HTTP 500"},
  };
  for (const auto& c : cases) {
    CannedHttpServer server(CannedHttpServer::reply(c.status, c.body));
    auto name = user("key", server.base());
    ASSERT_FALSE(name.has_value()) << c.body;
    EXPECT_EQ(name.error().render(), c.error);
  }
}

TEST(Pixeldrain, NoServerIsNoConnection) {
  std::string base;
  {
    CannedHttpServer gone(CannedHttpServer::reply(200, "{}"));
    base = gone.base();
  }
  auto name = user("key", base);
  ASSERT_FALSE(name.has_value());
  EXPECT_TRUE(name.error().render().starts_with("no connection to pixeldrain: ")) << name.error().render();
}

TEST(Pixeldrain, ErrorsOfRcloneAreExplained) {
  EXPECT_EQ(explain("pd api: authentication failed"), "pixeldrain does not accept this API key");
  EXPECT_EQ(explain("list: permission denied"),
            "pixeldrain does not give access to the filesystem. The filesystem needs the Prepaid plan or a Pro "
            "subscription");
  EXPECT_EQ(explain("dial tcp: lookup pixeldrain.com: no such host"), "no connection to pixeldrain");
  EXPECT_EQ(explain("other"), std::nullopt);
}

}  // namespace
}  // namespace wrenharbor_core::pixeldrain
