// The local folder watch: new top-level folders are reported once per change of the list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../bisync/bisync_fixture.hpp"
#include "wrenharbor_testing/http_server.hpp"

namespace bisync_tests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace conflicts = wrenharbor_core::conflicts;

struct Seen {
  std::vector<std::string> infos;
  std::vector<std::vector<std::string>> new_folders;
};

// Runs one check of the account and then drains the events, keeping the two kinds the tests
// compare. Each inner list in new_folders is one event, so an event with an empty list differs
// from no event at all.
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
  // The message names only the folder that was added, while the list event carries both Photos and
  // Games.
  EXPECT_THAT(two.infos, ElementsAre("\"Games\" is a new folder on this computer. It does not sync until you select it in Overview."));
  ASSERT_EQ(two.new_folders.size(), 1u);
  EXPECT_EQ(two.new_folders[0].size(), 2u);

  fx.account().local_only.insert("Games");  // the user keeps it on this computer
  auto chosen = check(fx);
  EXPECT_THAT(chosen.infos, IsEmpty());
  // Choosing Games shortens the list from two folders to one. That is a change and is reported,
  // but nothing new appeared, so no message goes out.
  EXPECT_THAT(chosen.new_folders, ElementsAre(ElementsAre("Photos")));
  EXPECT_THAT(check(fx).new_folders, IsEmpty());
}

TEST(FolderWatch, StaleEntriesArePrunedAndSavedButNotTheConflictsOfTheSyncingAccount) {
  // The check drops entries whose folders or files are gone. A conflict is spared while its own
  // account syncs, a local-only folder is not, and the settings are saved only if something was
  // dropped.
  struct Case {
    std::string name;
    std::optional<std::string> syncing;  // the account whose sync runs
    bool gone_local_only;                // a local-only folder that no longer exists
    bool runtime;
    bool conflict_kept;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"no sync runs: the stale conflict goes", std::nullopt, false, true, false, true},
      {"the syncing account keeps its conflict and nothing is saved", "a1", false, true, true, false},
      {"the syncing account still loses a local-only folder that is gone", "a1", true, true, true, true},
      {"the sync of another account does not hold the conflict", "a2", false, true, false, true},
      {"without a runtime the pruning is saved and nothing is reported", std::nullopt, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bisync fx(2);
    // Neither the conflicting file nor its copy is on disk any more.
    fx.account().conflicts = {conflicts::Conflict{"c.txt", {conflicts::ConflictCopy{"c.conflict1.txt", std::nullopt}}}};
    if (c.gone_local_only) fx.account().local_only.insert("Gone");
    fs::create_directories(fx.local() / "Photos");
    // The account stays in the settings and loses just its runtime, which is where the folders
    // already reported are remembered.
    if (!c.runtime) fx.engine().runtimes.erase("a1");
    if (c.syncing) {
      // The made-up run carries just an account name, which decides whether the conflict of a1 is
      // spared. It is removed right after the check, before the events are drained.
      engine::RunningSync run;
      run.account = *c.syncing;
      fx.engine().running = std::move(run);
    }
    fx.engine().check_local_folders("a1");
    fx.engine().running.reset();
    const auto events = fx.drain();

    EXPECT_EQ(fx.account().conflicts.size(), c.conflict_kept ? 1u : 0u);
    EXPECT_THAT(fx.account().local_only, IsEmpty());
    const auto changed = all<Event::SettingsChanged>(events);
    ASSERT_EQ(changed.size(), c.saved ? 1u : 0u);
    if (c.saved) {
      // The event, the account in memory and the file on disk must agree, so the event carries the
      // settings as they are after the pruning and the save has reached the disk.
      EXPECT_EQ(changed[0]->settings.accounts.at(0), fx.account());
      const auto on_disk = settings::Settings::load();
      ASSERT_TRUE(on_disk) << on_disk.error().render();
      EXPECT_EQ(on_disk->accounts.at(0).conflicts, fx.account().conflicts);
      EXPECT_THAT(on_disk->accounts.at(0).local_only, IsEmpty());
    }
    if (c.runtime) {
      EXPECT_THAT(all<Event::NewFolders>(events), ::testing::SizeIs(1));
    } else {
      EXPECT_THAT(all<Event::NewFolders>(events), IsEmpty());
      EXPECT_THAT(messages(events), IsEmpty());
      EXPECT_FALSE(fx.engine().runtimes.contains("a1"));
    }
  }
}

TEST(FolderWatch, TheScanOfAllAccountsRunsEveryFiveSecondsAndSetsItsTime) {
  Bisync fx(2);
  for (std::size_t i = 0; i < 2; ++i) {
    fx.account(i).awaiting_selection = true;  // keep syncs out of the tick
    // An empty list counts as already reported. Left unset, both accounts would send their first
    // report, and the single event expected below would become two.
    fx.runtime(i).reported_folders = std::vector<std::string>{};
  }
  fs::create_directories(fx.local(1) / "New");
  fx.engine().last_scan = engine::Clock::now() - std::chrono::seconds(3);
  fx.engine().tick();
  EXPECT_TRUE(all<Event::NewFolders>(fx.drain()).empty());
  // The folder New has been on disk since before the first tick, so the age of the last scan is
  // what decides: 3 seconds are not enough, 5 are.
  fx.engine().last_scan = engine::Clock::now() - std::chrono::seconds(5);
  fx.engine().tick();
  const auto events = fx.drain();
  const auto reported = all<Event::NewFolders>(events);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0]->account, "a2");
  // The test had set the time 5 seconds back, so a value within the last second shows that the
  // tick wrote it.
  EXPECT_GT(fx.engine().last_scan, engine::Clock::now() - std::chrono::seconds(1));
}

TEST(FolderWatch, UnlistableFoldersAreOnlyThoseRcloneRefusesWithTheMarker) {
  Bisync fx;
  fs::create_directories(fx.cloud() / "Readable");
  // A local remote lists every folder; a missing one fails with another error.
  EXPECT_THAT(fx.engine().unlistable_folders("a1", {"Readable", "Missing"}), IsEmpty());
  // An account id that does not exist gives an empty list and no error.
  EXPECT_THAT(fx.engine().unlistable_folders("nobody", {"Readable"}), IsEmpty());
}

// The account's remote over a small web server whose every answer carries `status_line`.
void serve_account_from(Bisync& fx, const std::string& base) {
  auto& client = fx.engine().rclone.client();
  // The remote is deleted first so that the same name can be created again with the http type, and
  // the engine keeps reaching it as a1.
  ASSERT_TRUE(client.call("config/delete", {{"name", "a1"}}));
  auto created = client.call("config/create", {{"name", "a1"},
                                                {"type", "http"},
                                                {"parameters", {{"url", base + "/"}}},
                                                {"opt", {{"nonInteractive", true}}}});
  ASSERT_TRUE(created) << created.error().render();
  // An empty remote path puts the folders asked for directly under the root of the server.
  fx.account().remote_path = "";
}

TEST(FolderWatch, FoldersTheServerRefusesWithTheMarkerAreUnlistableInTheirOrder) {
  struct Case {
    std::string name;
    std::string status_line;
    bool unlistable;
  };
  // The first two cases share status 500 and differ in the text after it, so the marker decides
  // and not the number. The reply has no body, so the marker can only arrive in the status line.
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
  // The bounds tell one shared deadline from separate waits: three folders waiting at least 14
  // seconds each would take 42, which is over the limit of 40.
  EXPECT_GE(took, 14s);
  EXPECT_LT(took, 40s);  // the deadline, not one wait per folder

  // The listing still waiting at the deadline was stopped; give rclone a moment to end it.
  auto& client = fx.engine().rclone.client();
  std::vector<std::int64_t> running;
  const auto until = std::chrono::steady_clock::now() + 5s;
  do {
    running.clear();
    auto listed = client.call("job/list", wrenharbor_core::rclone::Json::object());
    ASSERT_TRUE(listed) << listed.error().render();
    ASSERT_TRUE(listed->contains("jobids")) << listed->dump();
    // An empty job list would also leave running empty and let the last check pass without proof,
    // so a listing must show up here.
    EXPECT_FALSE((*listed)["jobids"].empty());  // the probe really started a listing
    for (const auto& id : (*listed)["jobids"]) {
      auto status = client.call("job/status", {{"jobid", id}});
      ASSERT_TRUE(status) << status.error().render();
      // A status without the finished field counts as still running. The loop asks again after 100
      // ms and gives up once 5 seconds have passed.
      if (!status->value("finished", false)) running.push_back(id.get<std::int64_t>());
    }
    if (!running.empty()) std::this_thread::sleep_for(100ms);
  } while (!running.empty() && std::chrono::steady_clock::now() < until);
  EXPECT_THAT(running, IsEmpty());
}

}  // namespace
}  // namespace bisync_tests
