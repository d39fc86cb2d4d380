// iCloud storage use against a small web service on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>

#include "wrenharbor_testing/http_server.hpp"
#include "wrenharbor_core/icloud.hpp"

namespace {

using namespace wrenharbor_core;

TEST(ICloud, DsidFromCookies) {
  struct Case {
    const char* cookies;
    std::optional<std::string> dsid;
  };
  // In the first case the quotes are dropped and the part after "d=" gives 12345. In the fourth
  // the first cookie has an empty id, so the search goes on and finds 42. "12x" is refused as a
  // whole instead of being cut to 12, and a name that merely starts with the right one does not
  // match.
  const std::vector<Case> cases = {
      {"a=1; X-APPLE-WEBAUTH-USER=\"v=1:s=0:d=12345\"; b=2", "12345"},
      {"X-APPLE-WEBAUTH-USER=v=1:d=777", "777"},
      {" X-APPLE-WEBAUTH-USER = v=1:d=9", std::nullopt},  // the name must match exactly
      {"X-APPLE-WEBAUTH-USER=\"d=\"; X-APPLE-WEBAUTH-USER=\"d=42\"", "42"},
      {"X-APPLE-WEBAUTH-USER=\"d=12x\"", std::nullopt},
      {"X-APPLE-WEBAUTH-USER-2=\"d=1\"; other=d=5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(icloud::dsid(c.cookies), c.dsid) << c.cookies;
}

// One reply of the service with the expected outcome: either use holds the used and total bytes
// and error is empty, or use is empty and error holds the full rendered text.
struct Answer {
  int status;
  std::string body;
  // expected
  std::optional<std::pair<std::uint64_t, std::uint64_t>> use;
  std::string error;
};

TEST(ICloud, StorageAnswers) {
  // 5368709120 does not fit in 32 bits, so the sizes must be read as 64-bit numbers. A use of 0 is
  // valid, but a total of 0 is not, and a negative or fractional number counts as not reported.
  const std::vector<Answer> answers = {
      {200, R"({"storageUsageInfo":{"usedStorageInBytes":0,"totalStorageInBytes":5368709120}})",
       std::pair<std::uint64_t, std::uint64_t>{0, 5368709120}, ""},
      {200, R"({"storageUsageInfo":{"usedStorageInBytes":10,"totalStorageInBytes":0}})", std::nullopt,
       "iCloud did not report the storage use"},
      {200, R"({"storageUsageInfo":{"usedStorageInBytes":-1,"totalStorageInBytes":9}})", std::nullopt,
       "iCloud did not report the storage use"},
      {200, R"({"storageUsageInfo":{"usedStorageInBytes":1.5,"totalStorageInBytes":9}})", std::nullopt,
       "iCloud did not report the storage use"},
      {200, R"({"other":{}})", std::nullopt, "iCloud did not report the storage use"},
      {401, R"({"error":"no"})", std::nullopt, "iCloud answered with HTTP 401"},
  };
  for (const auto& a : answers) {
    wrenharbor_testing::CannedHttpServer server(wrenharbor_testing::CannedHttpServer::reply(a.status, a.body));
    rclone::HttpAgent agent(std::chrono::seconds(10));
    // Keeps a proxy configured on the computer from taking the request meant for 127.0.0.1.
    agent.bypass_proxies();
    auto got = icloud::storage("X-APPLE-WEBAUTH-USER=\"v=1:d=31\"; t=x", {server.base(), "https://web.test"}, agent);
    if (a.use) {
      ASSERT_TRUE(got) << got.error().render();
      EXPECT_EQ(*got, *a.use);
    } else {
      ASSERT_FALSE(got) << a.body;
      EXPECT_EQ(got.error().render(), a.error);
    }
    // Checked for the failing answers as well, since the request must not depend on the reply. The
    // dsid=31 in the address comes from the "d=31" inside the cookie.
    const std::string request = server.last_request();
    EXPECT_TRUE(request.starts_with("GET /setup/ws/1/storageUsageInfo?dsid=31 HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\r\nCookie: X-APPLE-WEBAUTH-USER=\"v=1:d=31\"; t=x\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nOrigin: https://web.test\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nReferer: https://web.test/\r\n"), std::string::npos);
  }
}

TEST(ICloud, RequestWithoutDsidAndNoService) {
  {
    wrenharbor_testing::CannedHttpServer server(wrenharbor_testing::CannedHttpServer::reply(
        200, R"({"storageUsageInfo":{"usedStorageInBytes":3,"totalStorageInBytes":4}})"));
    rclone::HttpAgent agent(std::chrono::seconds(10));
    agent.bypass_proxies();
    // A line break in the cookie text must not start a header of its own.
    auto got = icloud::storage("a=1\r\nX-Injected: yes", {server.base(), "https://web.test"}, agent);
    ASSERT_TRUE(got) << got.error().render();
    const std::string request = server.last_request();
    // This cookie text holds no user cookie, so the request goes out without the dsid parameter
    // instead of with an empty one.
    EXPECT_TRUE(request.starts_with("GET /setup/ws/1/storageUsageInfo HTTP/1.1\r\n")) << request;
    EXPECT_EQ(request.find("\r\nX-Injected"), std::string::npos);
  }
  // Nobody listens: the transport error under "no connection to iCloud".
  std::string base;
  {
    // Lives just long enough to get a port. After the block the address is well formed, but
    // nothing answers there.
    wrenharbor_testing::CannedHttpServer gone(wrenharbor_testing::CannedHttpServer::reply(200, "{}"));
    base = gone.base();
  }
  rclone::HttpAgent agent(std::chrono::seconds(5));
  agent.bypass_proxies();
  auto got = icloud::storage("", {base, "https://web.test"}, agent);
  ASSERT_FALSE(got);
  // The chain needs at least two entries: the readable message outside and the transport's own
  // error beneath it.
  ASSERT_GE(got.error().chain().size(), 2u);
  EXPECT_EQ(got.error().outer(), "no connection to iCloud");
}

}  // namespace
