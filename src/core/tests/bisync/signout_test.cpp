// The end of a run for the account's credentials and its sign-out, and the sign-out itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bisync_fixture.hpp"

namespace bisync_tests {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

TEST(FinishedRun, RefusedCredentialsMarkTheAccountOnceWithTheMessageOfItsKind) {
  struct Case {
    std::string provider;
    std::string error;
    std::optional<std::string> message;  // none: the account stays as it is
  };
  const std::vector<Case> cases = {
      {"onedrive", "couldn't fetch token: invalid_grant: expired", "OneDrive ended the sign-in of \"Account 1\". Sign in again to continue the sync."},
      {"s3", "operation error S3: ListObjectsV2, api error InvalidAccessKeyId: no such key",
       "The access key of \"Account 1\" does not work. Sign in again with a new key to continue the sync."},
      {"sftp", "NewFs: couldn't connect SSH: ssh: unable to authenticate",
       "The server of \"Account 1\" does not accept the key of this computer. Sign in again to continue the sync."},
      {"onedrive", "directory not found", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + ": " + c.error);
    Bisync fx(1, c.provider);
    fx.engine().finish("a1", false, "The sync failed: " + c.error);
    auto first = fx.drain();
    const auto texts = messages(first);
    ASSERT_NE(ended(first), nullptr);
    EXPECT_FALSE(ended(first)->success);
    EXPECT_FALSE(fx.runtime().last_ok);
    EXPECT_EQ(fx.account().needs_sign_in, c.message.has_value());
    if (c.message) {
      EXPECT_THAT(texts, Contains("error: " + *c.message));
      fx.engine().finish("a1", false, "The sync failed: " + c.error);
      EXPECT_TRUE(messages(fx.drain()).empty());  // marked once
    } else {
      EXPECT_TRUE(texts.empty()) << joined(texts);
    }
  }
}

TEST(SignOut, KeepingTheFolderRemovesTheAccountItsFilesAndItsRemote) {
  Bisync fx(2);
  write_file(fx.local() / "mine.txt", "stays");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  const std::string session = fx.session();
  ASSERT_TRUE(fs::exists(fx.work_dir() / (session + ".path1.lst")));
  const fs::path filters = settings::Settings::filters_file("a1");
  ASSERT_TRUE(fs::exists(filters));
  const fs::path local = fx.local();

  auto removed = fx.engine().remove_account("a1", false, {});
  ASSERT_TRUE(removed) << removed.error().render();
  const auto texts = messages(fx.drain());
  EXPECT_THAT(texts, Contains("info: You signed out of \"Account 1\". Its folder " + local.string() +
                              " stays on this computer."));
  EXPECT_EQ(fx.engine().settings.accounts.size(), 1u);
  EXPECT_FALSE(fx.engine().runtimes.contains("a1"));
  EXPECT_EQ(read_file(local / "mine.txt"), "stays");
  EXPECT_FALSE(fs::exists(filters));
  EXPECT_FALSE(fs::exists(filters.string() + ".md5"));
  EXPECT_FALSE(fs::exists(settings::Settings::snapshot_file("a1")));
  EXPECT_FALSE(fs::exists(fx.work_dir() / (session + ".path1.lst")));
  auto remote = fx.engine().rclone.client().call("config/get", {{"name", "a1"}});
  ASSERT_TRUE(remote);
  EXPECT_TRUE(remote->empty()) << remote->dump();
  // The settings on disk agree.
  auto saved = settings::Settings::load();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->accounts.size(), 1u);
}

TEST(SignOut, TheTrashTakesTheFolderOnlyWhenEveryFolderOnlyHereWasShown) {
  Bisync fx;
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  const fs::path local = fx.local();
  fs::create_directories(local / "Only here");
  write_file(local / "Only here" / "x.txt", "x");

  auto refused = fx.engine().remove_account("a1", true, {});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().render(), HasSubstr("the sign-out window did not show them: Only here."));
  EXPECT_EQ(fx.engine().settings.accounts.size(), 1u);
  EXPECT_TRUE(fs::exists(local));

  // While its sync runs, the sign-out waits.
  fx.runtime().requested = true;
  fx.engine().tick();
  ASSERT_TRUE(fx.engine().running);
  auto busy = fx.engine().remove_account("a1", false, {});
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().render(), "Wait until the sync of this account is complete, then sign out.");
  fx.until_sync_ends();

  auto removed = fx.engine().remove_account("a1", true, {local / "Only here"});
  ASSERT_TRUE(removed) << removed.error().render();
  EXPECT_FALSE(fs::exists(local));
  EXPECT_THAT(messages(fx.drain()),
              Contains("info: You signed out of \"Account 1\". Its folder " + local.string() + " is in the Trash."));
  EXPECT_TRUE(fx.engine().settings.accounts.empty());
}

TEST(SignOut, TheLastSyncBeforeASignOutRemovesTheAccountOnlyWhenItSucceeded) {
  for (bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds);
    Bisync fx;
    ASSERT_TRUE(ended(fx.until_sync_ends())->success);
    const fs::path local = fx.local();
    const fs::path cloud = fx.cloud();
    write_file(local / "last.txt", "last");
    if (!succeeds) fs::remove_all(cloud);  // the online folder is gone: the run fails
    fx.engine().priority = "a1";
    auto run = fx.until_sync_ends();
    EXPECT_EQ(ended(run)->success, succeeds) << ended(run)->text;
    EXPECT_FALSE(fx.engine().priority.has_value());
    const auto texts = messages(run);
    if (succeeds) {
      EXPECT_TRUE(fx.engine().settings.accounts.empty());
      EXPECT_EQ(read_file(cloud / "last.txt"), "last");
      EXPECT_FALSE(fs::exists(local));  // in the Trash
    } else {
      ASSERT_EQ(fx.engine().settings.accounts.size(), 1u);
      EXPECT_THAT(texts, Contains("error: Wrenharbor did not sign out of \"Account 1\", because the last sync failed. "
                                  "The account and its folder stay."));
      EXPECT_TRUE(fs::exists(local / "last.txt"));
    }
  }
}

TEST(FailedRun, TooManyDeletionsStopTheRunWithAnExplanation) {
  Bisync fx;
  for (int i = 0; i < 10; ++i) write_file(fx.local() / ("f" + std::to_string(i) + ".txt"), "x");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  for (int i = 0; i < 6; ++i) fs::remove(fx.local() / ("f" + std::to_string(i) + ".txt"));
  auto run = fx.sync();
  EXPECT_FALSE(ended(run)->success);
  EXPECT_THAT(ended(run)->text, HasSubstr("The sync stopped: more than half of the files on one side would be deleted"));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(fs::exists(fx.cloud() / ("f" + std::to_string(i) + ".txt"))) << i;
  // Deleting fewer goes through.
  for (int i = 0; i < 6; ++i) write_file(fx.local() / ("f" + std::to_string(i) + ".txt"), "x");
  fs::remove(fx.local() / "f9.txt");
  auto fewer = fx.sync();
  EXPECT_TRUE(ended(fewer)->success) << ended(fewer)->text;
  EXPECT_FALSE(fs::exists(fx.cloud() / "f9.txt"));
}

}  // namespace
}  // namespace bisync_tests
