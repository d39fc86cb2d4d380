// Keep changes the user made between syncs: applied before a run that is a resync anyway,
// else after a successful run, which a second run then follows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bisync_fixture.hpp"

namespace bisync_tests {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

TEST(KeepChanges, APinWaitsForTheEndOfAnOrdinaryRunAndASecondRunBringsTheFolder) {
  Bisync fx;
  write_file(fx.cloud() / "Music" / "song.txt", "la");
  write_file(fx.local() / "top.txt", "top");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  // An unpinned folder stays online only, so the local song.txt checked at the end can only have
  // come through the pin.
  ASSERT_FALSE(fs::exists(fx.local() / "Music" / "song.txt"));

  // The pin is only queued here. The ordinary run first uploads second.txt, then "Music" moves
  // from pending_pin to pinned and the second job downloads it.
  fx.account().pending_pin.insert("Music");
  write_file(fx.local() / "second.txt", "2");
  auto run = fx.sync();
  const auto ends = all<Event::SyncEnded>(run);
  ASSERT_EQ(ends.size(), 1u);  // two bisync jobs, one sync
  ASSERT_TRUE(ends[0]->success) << ends[0]->text << "\n" << joined(messages(run));
  EXPECT_EQ(read_file(fx.cloud() / "second.txt"), "2");
  EXPECT_EQ(read_file(fx.local() / "Music" / "song.txt"), "la");
  EXPECT_TRUE(fx.account().pinned.contains("Music"));
  EXPECT_THAT(fx.account().pending_pin, IsEmpty());
  EXPECT_FALSE(fx.account().needs_resync);
}

TEST(KeepChanges, PinsAreAppliedBeforeARunThatIsAResyncAnyway) {
  Bisync fx;
  write_file(fx.cloud() / "Music" / "song.txt", "la");
  fx.account().pending_pin.insert("Music");
  // No sync has run yet in this test, so the account still needs its first full sync and the pin
  // can go straight into it.
  ASSERT_TRUE(fx.account().needs_resync);
  fx.engine().tick();
  ASSERT_TRUE(fx.engine().running);
  // Checked while the job is still running: "Music" is already in pinned, so it was applied before
  // the run and not after it.
  EXPECT_EQ(fx.engine().running->requested_resync, std::optional<bool>(true));
  EXPECT_TRUE(fx.account().pinned.contains("Music"));
  auto run = fx.until_sync_ends();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text;
  EXPECT_EQ(read_file(fx.local() / "Music" / "song.txt"), "la");
  EXPECT_FALSE(fx.account().needs_resync);
}

TEST(KeepChanges, UnpinnedFoldersLeaveThisComputerAfterTheRunAndUnsafeOrMissingOnesAreSkipped) {
  Bisync fx;
  write_file(fx.cloud() / "Empty" / "Sub" / ".DS_Store", "junk");
  write_file(fx.cloud() / "Full" / "keep.txt", "keep");
  fx.account().pinned = {"Empty", "Full"};
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  // Makes sure there is a local folder to remove, holding nothing but a junk file in a subfolder.
  fs::create_directories(fx.local() / "Empty" / "Sub");
  write_file(fx.local() / "Empty" / "Sub" / "Thumbs.db", "junk");

  // Four cases: a folder with only junk, one with a real file, a path that leads out of the sync
  // folder, and a name that exists on neither side.
  fx.account().pending_unpin = {"Empty", "Full", "../outside", "Missing"};
  auto run = fx.sync();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(messages(run));
  // After the run the unpins are applied: local copies go, the online folders stay.
  EXPECT_FALSE(fs::exists(fx.local() / "Empty"));
  EXPECT_FALSE(fs::exists(fx.local() / "Full"));
  // Removing the local copy must not reach the cloud as a deletion.
  EXPECT_EQ(read_file(fx.cloud() / "Full" / "keep.txt"), "keep");
  const auto texts = messages(run);
  EXPECT_THAT(texts, Contains("info: \"Full\" is now only online."));
  // The skipped entries leave no message either, while the run still succeeds.
  for (const auto& text : texts) EXPECT_EQ(text.find("outside"), std::string::npos) << text;
  for (const auto& text : texts) EXPECT_EQ(text.find("Missing"), std::string::npos) << text;
  EXPECT_FALSE(fx.account().pinned.contains("Full"));
}

TEST(KeepChanges, DroppingUnpinsOfAnAccountThatIsGoneDoesNothing) {
  Bisync fx;
  // Empties the queue of earlier events, so that the last check sees only what the two calls below
  // emit.
  fx.drain();
  fx.engine().drop_unpins("gone", {"A"});
  fx.engine().apply_pending("gone");
  EXPECT_TRUE(fx.drain().empty());  // not even the settings
}

}  // namespace
}  // namespace bisync_tests
