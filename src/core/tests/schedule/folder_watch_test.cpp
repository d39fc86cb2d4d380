// The local folder watch: new top-level folders are reported once per change of the list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../bisync/bisync_fixture.hpp"
#include "wrenharbor_testing/http_server.hpp"

namespace bisync_tests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Seen {
  std::vector<std::string> infos;
  std::vector<std::vector<std::string>> new_folders;
};

Seen check(Bisync& fx) {
  fx.engine().check_local_folders(fx.account().id);
  Seen seen;
  for (const auto& event : fx.drain()) {
    if (const auto* info = event.get<Event::Info>()) seen.infos.push_back(info->text);
    if (const auto* folders = event.get<Event::NewFolders>()) seen.new_folders.push_back(folders->folders);
  }
  return seen;
}

TEST(FolderWatch, NewFoldersAreReportedOncePerChangeOfTheList) {
  Bisync fx;
  fx.account().pinned.insert("Known");
  fs::create_directories(fx.local() / "Known");

  auto first = check(fx);  // the first check always reports, also an empty list
  EXPECT_THAT(first.infos, IsEmpty());
  EXPECT_THAT(first.new_folders, ElementsAre(IsEmpty()));
  EXPECT_THAT(check(fx).new_folders, IsEmpty());

  fs::create_directories(fx.local() / "Photos");
  auto one = check(fx);
  EXPECT_THAT(one.infos, ElementsAre("\"Photos\" is a new folder on this computer. It does not sync until you select it in Overview."));
  EXPECT_THAT(one.new_folders, ElementsAre(ElementsAre("Photos")));

  fs::create_directories(fx.local() / "Games");
  auto two = check(fx);
  EXPECT_THAT(two.infos, ElementsAre("\"Games\" is a new folder on this computer. It does not sync until you select it in Overview."));
  ASSERT_EQ(two.new_folders.size(), 1u);
  EXPECT_EQ(two.new_folders[0].size(), 2u);

  fx.account().local_only.insert("Games");  // the user keeps it on this computer
  auto chosen = check(fx);
  EXPECT_THAT(chosen.infos, IsEmpty());
  EXPECT_THAT(chosen.new_folders, ElementsAre(ElementsAre("Photos")));
  EXPECT_THAT(check(fx).new_folders, IsEmpty());
}

TEST(FolderWatch, TheScanOfAllAccountsRunsEveryFiveSecondsAndSetsItsTime) {
  Bisync fx(2);
  for (std::size_t i = 0; i < 2; ++i) {
    fx.account(i).awaiting_selection = true;  // keep syncs out of the tick
    fx.runtime(i).reported_folders = std::vector<std::string>{};
  }
  fs::create_directories(fx.local(1) / "New");
  fx.engine().last_scan = engine::Clock::now() - std::chrono::seconds(3);
  fx.engine().tick();
  EXPECT_TRUE(all<Event::NewFolders>(fx.drain()).empty());
  fx.engine().last_scan = engine::Clock::now() - std::chrono::seconds(5);
  fx.engine().tick();
  const auto events = fx.drain();
  const auto reported = all<Event::NewFolders>(events);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0]->account, "a2");
  EXPECT_GT(fx.engine().last_scan, engine::Clock::now() - std::chrono::seconds(1));
}

TEST(FolderWatch, UnlistableFoldersAreOnlyThoseRcloneRefusesWithTheMarker) {
  Bisync fx;
  fs::create_directories(fx.cloud() / "Readable");
  // A local remote lists every folder; a missing one fails with another error.
  EXPECT_THAT(fx.engine().unlistable_folders("a1", {"Readable", "Missing"}), IsEmpty());
  EXPECT_THAT(fx.engine().unlistable_folders("nobody", {"Readable"}), IsEmpty());
}

// The account's remote over a small web server whose every answer carries `status_line`.
void serve_account_from(Bisync& fx, const std::string& base) {
  auto& client = fx.engine().rclone.client();
  ASSERT_TRUE(client.call("config/delete", {{"name", "a1"}}));
  auto created = client.call("config/create", {{"name", "a1"},
                                                {"type", "http"},
                                                {"parameters", {{"url", base + "/"}}},
                                                {"opt", {{"nonInteractive", true}}}});
  ASSERT_TRUE(created) << created.error().render();
  fx.account().remote_path = "";
}

TEST(FolderWatch, FoldersTheServerRefusesWithTheMarkerAreUnlistableInTheirOrder) {
  struct Case {
    std::string name;
    std::string status_line;
    bool unlistable;
  };
  for (const Case& c : {Case{"the marker", "500 invalidResourceId: ObjectHandle is Invalid", true},
                        Case{"another refusal", "500 Internal Server Error", false},
                        Case{"not there", "404 Not Found", false}}) {
    SCOPED_TRACE(c.name);
    Bisync fx;
    wrenharbor_testing::CannedHttpServer server("HTTP/1.1 " + c.status_line +
                                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    serve_account_from(fx, server.base());
    const auto found = fx.engine().unlistable_folders("a1", {"Vault", "Photos"});
    if (c.unlistable) {
      EXPECT_THAT(found, ElementsAre("Vault", "Photos"));
    } else {
      EXPECT_THAT(found, IsEmpty());
    }
    EXPECT_FALSE(server.request_lines().empty());  // each folder was really asked for
  }
}

TEST(FolderWatch, FoldersLeftWhenTheProbeTimeRunsOutCountAsListable) {
  Bisync fx;
  wrenharbor_testing::CannedHttpServer silent("", true);  // takes the listing and never answers
  serve_account_from(fx, silent.base());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(fx.engine().unlistable_folders("a1", {"One", "Two", "Three"}), IsEmpty());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 14s);
  EXPECT_LT(took, 40s);  // the deadline, not one wait per folder
}

}  // namespace
}  // namespace bisync_tests
