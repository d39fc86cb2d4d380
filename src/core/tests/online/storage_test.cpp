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

}  // namespace
