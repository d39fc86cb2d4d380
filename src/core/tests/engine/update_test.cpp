// The release check against a loopback stand-in of the release service.

#include <gtest/gtest.h>

#include "wrenharbor_core/update.hpp"
#include "wrenharbor_testing/http_server.hpp"

namespace {

namespace update = wrenharbor_core::update;
using wrenharbor_testing::CannedHttpServer;

TEST(Update, VersionNumbers) {
  using V = std::array<std::uint64_t, 3>;
  EXPECT_EQ(update::parse("0.28.0"), (V{0, 28, 0}));
  // A plus sign is accepted in front of each number, whereas the minus sign in the list below is
  // refused.
  EXPECT_EQ(update::parse("+1.+2.3"), (V{1, 2, 3}));
  // This is the largest value of 64 bits. The list below has the number one higher, which must
  // give no version instead of wrapping round to 0.
  EXPECT_EQ(update::parse("18446744073709551615.0.0"), (V{UINT64_MAX, 0, 0}));
  for (std::string bad : {"1.2", "1.2.3.4", "1.2.3-rc1", "1..3", "", "a.b.c", "18446744073709551616.0.0", "V1.2.3",
                          "-1.2.3"})
    EXPECT_EQ(update::parse(bad), std::nullopt) << bad;
}

TEST(Update, PackageManagedInstallsAreNotOffered) {
  EXPECT_TRUE(update::wanted_for("/home/me/bin/wrenharbor"));
  EXPECT_FALSE(update::wanted_for("/usr/lib/wrenharbor/wrenharbor"));
  // The same path as above in other letter cases: the folder is recognised without regard to case.
  EXPECT_FALSE(update::wanted_for("/USR/LIB/Wrenharbor/wrenharbor"));
  EXPECT_FALSE(update::wanted_for("C:\\Users\\me\\scoop\\apps\\wrenharbor\\current\\wrenharbor.exe"));
  // Outside a cask folder an application bundle updates itself.
  EXPECT_TRUE(update::wanted_for("/Applications/Wrenharbor.app/Contents/MacOS/wrenharbor"));
}

TEST(Update, NewerReleasesOnly) {
  // One answer of the service and what must come of it; no value means that the check succeeded
  // and has nothing to offer.
  struct Case {
    std::string body;
    std::optional<update::Update> found;
  };
  // Each case is compared with the running version 0.28.0. Every leading small "v" is dropped, so
  // "vv1.0.0" becomes 1.0.0, but a capital one stays and makes the tag unreadable. Without a
  // usable address the page of the latest release is taken.
  const std::vector<Case> cases = {
      {R"({"tag_name":"v0.28.1","html_url":"https://example.invalid/r/0.28.1"})",
       update::Update{"0.28.1", "https://example.invalid/r/0.28.1"}},
      {R"({"tag_name":"vv1.0.0"})",
       update::Update{"1.0.0", "https://github.com/" + std::string(update::repository) + "/releases/latest"}},
      // The window opens the page: an address that is no web page is never taken from the answer.
      {R"({"tag_name":"v0.29.0","html_url":"file:///etc/passwd"})",
       update::Update{"0.29.0", "https://github.com/" + std::string(update::repository) + "/releases/latest"}},
      {R"x({"tag_name":"v0.29.0","html_url":"javascript:alert(1)"})x",
       update::Update{"0.29.0", "https://github.com/" + std::string(update::repository) + "/releases/latest"}},
      {R"({"tag_name":"0.28.0"})", std::nullopt},
      {R"({"tag_name":"0.27.9"})", std::nullopt},
      {R"({"tag_name":"V0.29.0"})", std::nullopt},
      {R"({"tag_name":"v0.29"})", std::nullopt},
      {R"({"tag_name":"v0.29.0-beta"})", std::nullopt},
      {R"({"tag_name":29})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case has a server of its own, so the request read below belongs to it.
    CannedHttpServer server(CannedHttpServer::reply(200, c.body));
    auto result = update::check_at(server.base(), "0.28.0");
    // Even a tag that is a number, or an array in place of the object, is a success without an
    // update; only the cases of the next test are errors.
    ASSERT_TRUE(result) << c.body << ": " << result.error().render();
    EXPECT_EQ(*result, c.found) << c.body;
    std::string request = server.last_request();
    EXPECT_TRUE(request.starts_with("GET /repos/" + std::string(update::repository) + "/releases/latest HTTP/1.1"))
        << request;
    // The version in this header is the one passed to check_at.
    EXPECT_NE(request.find("User-Agent: Wrenharbor/0.28.0\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("Accept: application/vnd.github+json\r\n"), std::string::npos) << request;
  }
}

TEST(Update, FailuresAreErrors) {
  {
    // The body is valid JSON, so it is the status that makes this an error.
    CannedHttpServer server(CannedHttpServer::reply(403, R"({"message":"rate limited"})"));
    auto result = update::check_at(server.base(), "0.28.0");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().render(), "GitHub answered with HTTP 403");
  }
  {
    CannedHttpServer server(CannedHttpServer::reply(200, "not json"));
    EXPECT_FALSE(update::check_at(server.base(), "0.28.0"));
  }
  auto unreachable = update::check_at("http://127.0.0.1:9", "0.28.0");
  ASSERT_FALSE(unreachable);
  // Only the outermost text is compared, because the cause below it depends on the network library
  // and the system.
  EXPECT_EQ(unreachable.error().outer(), "no connection to GitHub");
}

}  // namespace
