// bisync's safety stop for too many deletions (rclone's own scenario: 5 of 9 files deleted on
// one side). The stop holds while the other side still has the files, its advice says which
// side to act on, and each of the two ways out it offers works.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bisync_fixture.hpp"

namespace bisync_tests {
namespace {

using ::testing::HasSubstr;

constexpr const char* stopped_here =
    "The sync stopped: more than half of the files on this computer were deleted since the last sync, so "
    "Wrenharbor deleted nothing online. If you deleted them on purpose, delete them online too, then sync again. "
    "To get them back instead, click \"Run full resync\" in the settings of this account.";
constexpr const char* stopped_online =
    "The sync stopped: more than half of the files online were deleted since the last sync, so Wrenharbor deleted "
    "nothing on this computer. If you deleted them on purpose, delete them on this computer too, then sync again. "
    "To get them back instead, click \"Run full resync\" in the settings of this account.";

fs::path file(const fs::path& side, int i) { return side / ("file" + std::to_string(i) + ".txt"); }

// Nine files on both sides after a first sync; then files 1 to 5 deleted on one side, and
// the run that stops.
struct Scenario {
  Bisync fx;
  bool here;
  fs::path deleted_side;
  fs::path other_side;

  explicit Scenario(bool deleted_here) : here(deleted_here) {
    for (int i = 1; i <= 9; ++i) write_file(file(fx.local(), i), "file " + std::to_string(i));
    if (!ended(fx.until_sync_ends())->success) throw std::runtime_error("the first sync failed");
    deleted_side = here ? fx.local() : fx.cloud();
    other_side = here ? fx.cloud() : fx.local();
    for (int i = 1; i <= 5; ++i) fs::remove(file(deleted_side, i));
  }

  // The files present on a side, by number.
  static std::vector<int> present(const fs::path& side) {
    std::vector<int> found;
    for (int i = 1; i <= 9; ++i)
      if (fs::exists(file(side, i))) found.push_back(i);
    return found;
  }
};

const std::vector<int> all_nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
const std::vector<int> last_four = {6, 7, 8, 9};

TEST(BisyncDeletionLimit, FiveOfNineDeletedStopsUntilTheOtherSideAgrees) {
  for (bool here : {true, false}) {
    SCOPED_TRACE(here ? "deleted here" : "deleted online");
    Scenario s(here);
    auto run = s.fx.sync();
    ASSERT_FALSE(ended(run)->success);
    EXPECT_EQ(ended(run)->text, here ? stopped_here : stopped_online);
    EXPECT_EQ(Scenario::present(s.other_side), all_nine);

    // Only three of the five deleted on the other side too: two would still be deleted
    // there, so the stop holds, with the same advice.
    for (int i = 1; i <= 3; ++i) fs::remove(file(s.other_side, i));
    auto partly = s.fx.sync();
    ASSERT_FALSE(ended(partly)->success);
    EXPECT_EQ(ended(partly)->text, here ? stopped_here : stopped_online);
    EXPECT_EQ(Scenario::present(s.other_side), (std::vector<int>{4, 5, 6, 7, 8, 9}));

    // The advice followed: both sides now hold the same four files, and the sync goes
    // through.
    for (int i = 4; i <= 5; ++i) fs::remove(file(s.other_side, i));
    auto agreed = s.fx.sync();
    ASSERT_TRUE(ended(agreed)->success) << ended(agreed)->text << "\n" << joined(messages(agreed));
    EXPECT_FALSE(s.fx.runtime().force_next);
    EXPECT_EQ(Scenario::present(s.fx.local()), last_four);
    EXPECT_EQ(Scenario::present(s.fx.cloud()), last_four);
    auto next = s.fx.sync();
    EXPECT_TRUE(ended(next)->success) << ended(next)->text;

    // The limit was lifted for that one run only: deleting three of the four stops again.
    for (int i = 6; i <= 8; ++i) fs::remove(file(s.deleted_side, i));
    auto again = s.fx.sync();
    EXPECT_FALSE(ended(again)->success);
    EXPECT_THAT(ended(again)->text, HasSubstr("The sync stopped: more than half of the files"));
    EXPECT_EQ(Scenario::present(s.other_side), last_four);
  }
}

TEST(BisyncDeletionLimit, AFullResyncAfterTheStopBringsTheFilesBack) {
  for (bool here : {true, false}) {
    SCOPED_TRACE(here ? "deleted here" : "deleted online");
    Scenario s(here);
    ASSERT_FALSE(ended(s.fx.sync())->success);
    s.fx.engine().handle(engine::Command{engine::Command::RequestResync{s.fx.account().id}});
    auto run = s.fx.until_sync_ends();
    ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(messages(run));
    EXPECT_EQ(Scenario::present(s.fx.local()), all_nine);
    EXPECT_EQ(Scenario::present(s.fx.cloud()), all_nine);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(read_file(file(s.deleted_side, i)), "file " + std::to_string(i));
  }
}

TEST(BisyncDeletionLimit, TheLogOfTheStopNamesItsSideAndItsDeletions) {
  const std::string log =
      "2026/12/31 15:27:28 INFO  : Path1 checking for diffs\n"
      "2026/12/31 15:27:28 INFO  : - Path1             File was deleted                            - file 1 - x.txt\n"
      "2026/12/31 15:27:28 INFO  : - Path1             File was deleted                            - a/b.txt\n"
      "2026/12/31 15:27:28 INFO  : - Path1             File is new                                 - new.txt\n"
      "2026/12/31 15:27:28 INFO  : Path1:    2 changes:    1 new,    0 modified,    2 deleted\n"
      "2026/12/31 15:27:28 INFO  : - Path2             File was deleted                            - c.txt\n"
      "2026/12/31 15:27:28 ERROR : Safety abort: too many deletes (>50%, 2 of 3) on Path1 \"/x/local/\". Run with "
      "--force if desired.\n";
  const auto stop = engine::deletion_stop(log);
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->here);
  EXPECT_EQ(stop->deleted_here, (std::vector<std::string>{"file 1 - x.txt", "a/b.txt"}));
  EXPECT_EQ(stop->deleted_online, (std::vector<std::string>{"c.txt"}));

  // A count that does not match the deletions listed, or no abort line: nothing to go by.
  std::string short_log = log;
  short_log.replace(short_log.find("2 of 3"), 6, "3 of 3");
  EXPECT_FALSE(engine::deletion_stop(short_log));
  EXPECT_FALSE(engine::deletion_stop("INFO  : - Path1             File was deleted     - a.txt\n"));
  const auto online = engine::deletion_stop(
      "INFO  : - Path2             File was deleted                            - c.txt\n"
      "ERROR : Safety abort: too many deletes (>50%, 1 of 1) on Path2 \"a1:x/\". Run with --force if desired.\n");
  ASSERT_TRUE(online);
  EXPECT_FALSE(online->here);
}

}  // namespace
}  // namespace bisync_tests
