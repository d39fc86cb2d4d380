// The start of a run up to the bisync job: unpinned folders dropped first or held back,
// the job id of rclone's answer, the requested resync, and names the filter file cannot
// hold. rclone's answers come from a stand-in on 127.0.0.1 unless a real run is needed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "stand_in.hpp"

namespace bisync_tests {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

// Compared whole with the entries of messages(), so the level and each character of the wording
// count.
const std::string dropped_text = "info: \"Junk\" is now only online.";

// In each case "Junk" lies on disk, is pinned and waits in pending_unpin; the cases differ in the
// resync mark, the files in the work folder and job_lost. The drop needs a resync that is certain
// before the call, no lock file and no lost job.
TEST(StartSync, UnpinnedFoldersAreDroppedFirstOnlyBeforeAKnownResyncWithoutLockOrLostJob) {
  struct Case {
    std::string name;
    bool needs_resync;
    std::vector<std::string> work_files;  // suffixes after the session name
    bool job_lost;
    bool dropped;
  };
  // A resync is also certain without the mark: with ".path2.lst-err" present and neither
  // ".path2.lst" nor ".path2.lst-old", path2 has no listing left to recover from. An older listing
  // is enough to make the run an ordinary one again, and then the folder stays.
  const std::vector<Case> cases = {
      {"a resync", true, {}, false, true},
      {"a resync while a lock file exists", true, {".lck"}, false, false},
      {"a resync after a lost job", true, {}, true, false},
      {"an ordinary run", false, {".path1.lst", ".path2.lst"}, false, false},
      {"an aborted run whose path2 listing is gone", false, {".path1.lst-err", ".path2.lst-err", ".path1.lst"}, false,
       true},
      {"an aborted run with both listings", false, {".path1.lst-err", ".path1.lst", ".path2.lst"}, false, false},
      {"an aborted run with the older path2 listing", false, {".path2.lst-err", ".path1.lst", ".path2.lst-old"}, false,
       false},
      {"an aborted run whose listing is gone, while a lock file exists", false,
       {".path1.lst-err", ".path1.lst", ".lck"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bisync fx;
    const fs::path junk = fx.local() / "Junk";
    // The folder holds nothing but this file, one level down, so the dropped cases also show that
    // such a file does not keep the folder on disk.
    write_file(junk / "Sub" / ".DS_Store", "junk");
    fx.account().pinned = {"Junk"};
    fx.account().pending_unpin = {"Junk"};
    fx.account().needs_resync = c.needs_resync;
    fx.runtime().job_lost = c.job_lost;
    fs::create_directories(fx.work_dir());
    // The files are empty, so the expected results rest on which names exist and not on what a
    // listing says.
    for (const auto& suffix : c.work_files) write_file(fx.work_dir() / (fx.session() + suffix), "");

    StandIn rclone;
    Redirect redirect(fx.engine(), rclone);
    bool there_at_start = false;
    // Looks at the disk at the moment the bisync call arrives. A check after start_sync alone
    // could not tell a folder dropped before the call from one dropped after it.
    rclone.reply("sync/bisync", StandIn::Answer([&](const Json&) {
                   there_at_start = fs::exists(junk);
                   return std::pair{200, Json{{"jobid", 8}}};
                 }));
    fx.drain();
    fx.engine().start_sync(fx.account().id);
    const auto texts = messages(fx.drain());
    // A folder that is held back does not hold back the run: bisync is called once in each case.
    ASSERT_EQ(rclone.calls("sync/bisync").size(), 1u) << joined(texts);
    EXPECT_EQ(there_at_start, !c.dropped);
    EXPECT_EQ(fs::exists(junk), !c.dropped);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), dropped_text), c.dropped ? 1 : 0) << joined(texts);
    // A folder that was held back stays in the list, so the unpinning is not forgotten; a dropped
    // one leaves it.
    EXPECT_EQ(fx.account().pending_unpin.contains("Junk"), !c.dropped);
    fx.engine().running.reset();
  }
}

// Runs start_sync against one prepared reply per case. A usable id leaves a running sync and no
// end event; any other reply must end the run at once with the text of the case.
TEST(StartBisync, TheJobIdMustBeAnIntegerThatFitsSixtyFourBits) {
  struct Case {
    std::string name;
    int status;
    Json answer;
    std::optional<std::int64_t> job;  // none: the start fails
    std::string text;                 // the end of a failed start
  };
  const std::string no_id = "rclone did not return a job id";
  // The limit is exact: 9223372036854775807 is taken, and one more still fits an unsigned value
  // but is refused. The cast to uint64_t comes before the addition, which would overflow in a
  // signed type. 7.0 is refused too, because the JSON library reads a number with a decimal point
  // as floating point.
  const std::vector<Case> cases = {
      {"a job id", 200, Json{{"jobid", 7}, {"executeId", "x"}}, 7, ""},
      {"the largest job id", 200, Json{{"jobid", INT64_MAX}}, INT64_MAX, ""},
      {"no job id", 200, Json{{"executeId", "x"}}, std::nullopt, no_id},
      {"a job id as text", 200, Json{{"jobid", "7"}}, std::nullopt, no_id},
      {"a fraction", 200, Json{{"jobid", 7.5}}, std::nullopt, no_id},
      {"a whole number written as a fraction", 200, Json::parse(R"({"jobid": 7.0})"), std::nullopt, no_id},
      {"above the largest signed value", 200, Json{{"jobid", std::uint64_t{INT64_MAX} + 1}}, std::nullopt, no_id},
      {"an answer that is no object", 200, Json::array({7}), std::nullopt, no_id},
      {"a refused call", 500, Json{{"error", "config broken"}}, std::nullopt, "sync/bisync: config broken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bisync fx;
    StandIn rclone;
    Redirect redirect(fx.engine(), rclone);
    rclone.reply("sync/bisync", c.answer, c.status);
    fx.drain();
    fx.engine().start_sync(fx.account().id);
    const auto seen = fx.drain();
    if (c.job) {
      ASSERT_TRUE(fx.engine().running);
      EXPECT_EQ(fx.engine().running->job_id, *c.job);
      EXPECT_FALSE(fx.runtime().job_lost);
      EXPECT_EQ(ended(seen), nullptr);
      fx.engine().running.reset();
      continue;
    }
    // Without a usable id the run is not kept as running, yet the job counts as lost, for a
    // refused call as well as for a malformed answer. By the test above, that mark holds back
    // unpinned folders at a later start.
    EXPECT_FALSE(fx.engine().running);
    EXPECT_TRUE(fx.runtime().job_lost);
    // A failed start counts as a sync for the timing: an empty last_sync would make the account
    // due at once.
    EXPECT_TRUE(fx.runtime().last_sync.has_value());
    ASSERT_NE(ended(seen), nullptr);
    EXPECT_FALSE(ended(seen)->success);
    EXPECT_EQ(ended(seen)->text, c.text);
  }
}

// After a real first run (the filter file's companion and both listings exist), only the
// requested resync decides; downloaded files reach the listings of an ordinary run only.
TEST(StartBisync, TheRequestedResyncDecidesAndAResyncDropsTheDownloadedLines) {
  Bisync fx;
  write_file(fx.local() / "a.txt", "a");
  // Runs against the real daemon, so it has to come before the Redirect below.
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  ASSERT_FALSE(fx.account().needs_resync);

  struct Case {
    std::string name;
    std::optional<bool> requested;
    bool resync;
  };
  const std::vector<Case> cases = {
      {"requested false", false, false},
      {"requested none", std::nullopt, true},
      {"requested true", true, true},
  };
  StandIn rclone;
  Redirect redirect(fx.engine(), rclone);
  rclone.reply("sync/bisync", Json{{"jobid", 8}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index gives each pass a file name of its own, "arrived-0.txt" to "arrived-2.txt". The
    // listings are carried over between passes, so a shared name written by the first pass would
    // still be found in the resync passes.
    const std::string file = "arrived-" + std::to_string(&c - cases.data()) + ".txt";
    const std::string line = "-        1 - - 2026-12-31T07:49:28.193384698+0000 \"" + file + "\"";
    // Set in each pass, also where false is requested: the argument has to win over the account's
    // own mark.
    fx.account().needs_resync = true;
    fx.runtime().downloaded_lines = {{line, line}};
    // start_bisync is called directly here, so the running sync that start_sync would have made
    // must exist already. Its request starts as none, which lets the check below see that false
    // and true are stored.
    set_running(fx, 0, std::nullopt);
    fx.drain();
    auto started = fx.engine().start_bisync(c.requested);
    ASSERT_TRUE(started) << started.error().render();
    const auto calls = rclone.calls("sync/bisync");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back()["resync"], c.resync);
    EXPECT_EQ(fx.engine().running->requested_resync, c.requested);
    // The lines are used up either way: a resync discards them and does not leave them for the
    // next ordinary run.
    EXPECT_THAT(fx.runtime().downloaded_lines, IsEmpty());
    for (const char* side : {"path1", "path2"}) {
      const std::string listing = read_file(listings::listing_file(fx.work_dir(), fx.session(), side));
      EXPECT_EQ(listing.find("\"" + file + "\"") != std::string::npos, !c.resync) << side;
    }
    const auto seen = fx.drain();
    const auto progress = all<Event::SyncProgress>(seen);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0]->status, c.resync ? "Preparing a full sync…" : "Checking for changes…");
    fx.engine().running.reset();
  }
}

TEST(StartBisync, AResyncCreatesAMissingLocalFolder) {
  Bisync fx;
  ASSERT_TRUE(fx.account().needs_resync);
  const fs::path local = fx.local() / "deeper" / "Drive";
  // Removes the parent too, so two levels are missing and the start has to create both.
  fs::remove_all(fx.local());
  fx.account().local_dir = local;
  StandIn rclone;
  Redirect redirect(fx.engine(), rclone);
  rclone.reply("sync/bisync", Json{{"jobid", 8}});
  fx.engine().start_sync(fx.account().id);
  ASSERT_TRUE(fx.engine().running);
  EXPECT_TRUE(fs::is_directory(local));
  const auto calls = rclone.calls("sync/bisync");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["resync"], true);
  EXPECT_EQ(calls[0]["path1"], local.string());
  fx.engine().running.reset();
}

// A name with a line break becomes one rule of its own; one with a NUL, which no file can
// be named with, never becomes a rule, and the user hears of it once, not at every sync.
TEST(StartBisync, NamesWithALineBreakAreRulesAndNamesWithANulAreToldOnce) {
  Bisync fx;
  // The length is given because a string made from a plain literal would end at the NUL: 3
  // characters, the NUL and 8 more make 12.
  const std::string nul_name("bad\0name.exe", 12);
  fx.account().skipped_files = {"bad\nname.exe", nul_name};
  fx.account().blocked_files = {"bad\nname.exe", "fine.exe"};
  fx.account().pinned = {"Line\rBreak", "Music"};
  StandIn rclone;
  Redirect redirect(fx.engine(), rclone);
  rclone.reply("sync/bisync", Json{{"jobid", 8}});
  fx.drain();
  fx.engine().start_sync(fx.account().id);
  ASSERT_TRUE(fx.engine().running);
  const auto first = messages(fx.drain());
  const std::vector<std::string> told = {
      "error: Wrenharbor cannot sync \"bad\\x00name.exe\", because its name holds a NUL character.",
  };
  std::vector<std::string> errors;
  for (const auto& text : first)
    if (text.starts_with("error: ")) errors.push_back(text);
  // The whole list is compared, so the names with a line break must not cause an error of their
  // own.
  EXPECT_EQ(errors, told);
  const std::string filters = read_file(settings::Settings::filters_file(fx.account().id));
  EXPECT_NE(filters.find("- /fine.exe\n"), std::string::npos) << filters;
  // A filter file has one rule per line, so a raw break would split this rule in two. Other bytes
  // take its place, and the name is written as a regular expression between double braces, where
  // the dot is escaped to match only itself.
  EXPECT_NE(filters.find("- /{{bad\xE2\x90\x8Aname\\x2Eexe}}\n"), std::string::npos) << filters;
  // The literal is in two parts because a hex escape takes in all hex digits that follow, and the
  // "B" of "Break" is one.
  EXPECT_NE(filters.find("+ /{{Line\xE2\x90\x8D" "Break}}/**\n"), std::string::npos) << filters;
  EXPECT_EQ(filters.find('\r'), std::string::npos);
  EXPECT_EQ(filters.find('\0'), std::string::npos);

  // Ends the first run by hand so that a second can start in the same engine, which has already
  // told the user about the name.
  fx.engine().running.reset();
  fx.engine().start_sync(fx.account().id);
  ASSERT_TRUE(fx.engine().running);
  const auto second = messages(fx.drain());
  for (const auto& text : told) EXPECT_THAT(second, Not(Contains(text)));
  fx.engine().running.reset();
}

}  // namespace
}  // namespace bisync_tests
