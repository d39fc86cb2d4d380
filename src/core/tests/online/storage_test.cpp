// Storage use through rclone's "about".

#include <gtest/gtest.h>

#include "online_fixture.hpp"

namespace {

using namespace online_tests;

TEST(StorageUse, WithAndWithoutAbout) {
  Online o("onedrive", "[mem]\ntype = memory\n");
  auto& e = o.engine();
  auto second = o.account();
  second.id = "mem";
  second.remote_path = "";
  e.settings.accounts.push_back(second);
  auto third = second;
  third.id = "missing";  // no such remote
  e.settings.accounts.push_back(third);

  e.refresh_about_all();
  e.refresh_about("nobody");
  auto events = o.drain();
  std::vector<const Event::StorageUse*> uses;
  for (const auto& event : events)
    if (const auto* use = event.get<Event::StorageUse>()) uses.push_back(use);
  ASSERT_EQ(uses.size(), 3u);
  EXPECT_EQ(uses[0]->account, "acct");
  ASSERT_TRUE(uses[0]->total);
  ASSERT_TRUE(uses[0]->used);
  EXPECT_GT(*uses[0]->total, 0u);
  EXPECT_LE(*uses[0]->used, *uses[0]->total);
  EXPECT_EQ(uses[1]->account, "mem");
  EXPECT_FALSE(uses[1]->used);
  EXPECT_FALSE(uses[1]->total);
  EXPECT_EQ(uses[2]->account, "missing");
  EXPECT_FALSE(uses[2]->used);
  EXPECT_FALSE(uses[2]->total);
  // Only the failure that is not a missing "about" is reported, after its storage event.
  auto said = texts(events);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("info: Cannot read the storage use: operations/about: ")) << said[0];
  EXPECT_TRUE(events.back().get<Event::Info>());
}

TEST(StorageUse, ICloudAsksTheWebServiceOnAWorker) {
  // The web service is out of reach here: every request goes to a closed loopback port.
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    ::setenv(name, "http://127.0.0.1:9", 1);
  ::unsetenv("NO_PROXY");
  ::unsetenv("no_proxy");
  // A remote without "about" that holds iCloud's session cookies.
  Online o("onedrive", "[ic]\ntype = memory\ncookies = X-APPLE-WEBAUTH-USER=\"d=123\"\n[ic2]\ntype = memory\n");
  auto& e = o.engine();
  for (const char* id : {"ic", "ic2"}) {
    auto icloud = o.account();
    icloud.id = id;
    icloud.provider = "iclouddrive";
    icloud.remote_path = "";
    e.settings.accounts.push_back(icloud);
  }
  e.refresh_about("ic");
  // No cookies: nothing known, nothing said, no worker.
  e.refresh_about("ic2");
  std::vector<Event> events;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (events.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    for (auto& event : o.drain()) events.push_back(std::move(event));
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(events.size(), 3u);
  // The worker's events arrive in its own order among the engine's.
  std::vector<const Event*> ic, ic2;
  for (const auto& event : events) {
    const auto* use = event.get<Event::StorageUse>();
    const auto* info = event.get<Event::Info>();
    const std::string account = use ? use->account : info ? info->account.value_or("") : "";
    (account == "ic" ? ic : ic2).push_back(&event);
  }
  ASSERT_EQ(ic2.size(), 1u);
  ASSERT_TRUE(ic2[0]->get<Event::StorageUse>());
  EXPECT_EQ(ic2[0]->get<Event::StorageUse>()->account, "ic2");
  EXPECT_FALSE(ic2[0]->get<Event::StorageUse>()->used || ic2[0]->get<Event::StorageUse>()->total);
  ASSERT_EQ(ic.size(), 2u);
  const auto* info = ic[0]->get<Event::Info>();
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->text.starts_with("Cannot read the storage use: no connection to iCloud: ")) << info->text;
  const auto* use = ic[1]->get<Event::StorageUse>();
  ASSERT_TRUE(use);
  EXPECT_FALSE(use->used || use->total);
}

// Only non-negative whole numbers are byte counts; the rest of a reply stays unknown.
TEST(StorageUse, NumbersThatAreNoByteCountsAreUnknown) {
  Online o;
  auto& e = o.engine();
  using Use = std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>;
  const std::vector<std::pair<std::string, Use>> cases = {
      {R"({"used":5})", {5, std::nullopt}},
      {R"({"used":-1,"total":10})", {std::nullopt, 10}},
      {R"({"used":1.5,"total":2.0})", {std::nullopt, std::nullopt}},
      {R"({"used":"5","total":true,"free":3})", {std::nullopt, std::nullopt}},
      {R"({"used":0,"total":18446744073709551615})", {0, 18446744073709551615u}},
      {R"([1,2])", {std::nullopt, std::nullopt}},
  };
  for (const auto& [body, expected] : cases) {
    std::vector<Event> events;
    {
      CannedRclone canned(e, body);
      e.refresh_about("acct");
      events = o.drain();
    }
    ASSERT_EQ(events.size(), 1u) << body;
    const auto* use = events[0].get<Event::StorageUse>();
    ASSERT_TRUE(use) << body;
    EXPECT_EQ(use->account, "acct");
    EXPECT_EQ(Use(use->used, use->total), expected) << body;
  }
}

// The iCloud worker that reads the storage use: one event with both numbers, no message.
TEST(StorageUse, ICloudWorkerReportsTheNumbersOnce) {
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  wrenharbor_testing::CannedHttpServer service(wrenharbor_testing::CannedHttpServer::reply(
      200, R"({"storageUsageInfo":{"usedStorageInBytes":1234,"totalStorageInBytes":5368709120}})"));
  Online o("onedrive", "[ic]\ntype = memory\ncookies = X-APPLE-WEBAUTH-USER=\"v=1:d=77\"\n");
  auto& e = o.engine();
  e.icloud_service = {service.base(), "https://web.test"};
  auto icloud = o.account();
  icloud.id = "ic";
  icloud.provider = "iclouddrive";
  icloud.remote_path = "";
  e.settings.accounts.push_back(icloud);

  e.refresh_about("ic");
  std::vector<Event> events;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (events.empty() && std::chrono::steady_clock::now() < deadline) {
    for (auto& event : o.drain()) events.push_back(std::move(event));
    std::this_thread::sleep_for(20ms);
  }
  // Nothing more follows.
  std::this_thread::sleep_for(300ms);
  for (auto& event : o.drain()) events.push_back(std::move(event));
  ASSERT_EQ(events.size(), 1u);
  const auto* use = events[0].get<Event::StorageUse>();
  ASSERT_TRUE(use);
  EXPECT_EQ(use->account, "ic");
  EXPECT_EQ(use->used, 1234u);
  EXPECT_EQ(use->total, 5368709120u);
  EXPECT_TRUE(service.last_request().starts_with("GET /setup/ws/1/storageUsageInfo?dsid=77 HTTP/1.1\r\n"))
      << service.last_request();
}

}  // namespace
