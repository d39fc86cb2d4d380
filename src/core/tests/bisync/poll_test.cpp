// The polling of a bisync job and the end of its run, driven by replies of a stand-in for
// the rclone daemon: what rclone reports only in rare cases (infected files, transfer
// limits, folders OneDrive refuses, members of other types) and the recovery rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include "stand_in.hpp"
#include "wrenharbor_core/snapshot.hpp"

namespace bisync_tests {
namespace {

using wrenharbor_core::snapshot::ChangeKind;
using wrenharbor_core::snapshot::FileChange;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string virus_info =
    " it marks the file as infected with a virus. Wrenharbor skips this file. To download blocked files, turn on "
    "\"Download blocked files\" in Settings.";
const std::string limit_reason =
    "the provider stopped the download, because the transfer limit of your account is used up. A free MEGA account "
    "gets more transfer after some hours. Wrenharbor tries again at each sync, and continues where it stopped.";
const std::string restart_info =
    "info: The sync stopped at files that Wrenharbor cannot sync. Wrenharbor starts it again and skips these files.";
const std::string all_changed_reason =
    "every file on one side changed since the last sync. Wrenharbor stops then to protect your files, for example "
    "from a program that encrypts them. If you changed the files on purpose, ask for a full sync of this account.";
const std::string unreadable_marker = "invalidResourceId: ObjectHandle is Invalid";

// The file systems rclone names in its replies for the account's two sides.
struct Sides {
  std::string local;
  std::string remote;
};

Sides sides_of(Bisync& fx) {
  std::string remote = fx.account().remote_fs();
  while (remote.ends_with('/')) remote.pop_back();
  return {fx.local().string(), remote};
}

Json entry(const std::string& name, const std::string& started, Json extra = Json::object()) {
  Json out = {{"name", name}, {"group", "job/7"}, {"started_at", started}, {"size", 1}, {"bytes", 1}};
  for (auto& [key, value] : extra.items()) out[key] = value;
  return out;
}

std::vector<FileChange> changes_of(const std::vector<Event>& events) {
  std::vector<FileChange> out;
  for (const auto* batch : all<Event::SyncChanges>(events))
    out.insert(out.end(), batch->changes.begin(), batch->changes.end());
  return out;
}

// The transfer list of a job that still runs, polled twice with the same reply: what is
// reported, what goes on the blocked and skipped lists, and what is told once only.
TEST(PollTransfers, EachEntryCountsOnceAndErrorsAreSortedByKind) {
  struct Case {
    std::string name;
    std::string provider;
    bool download_blocked = false;
    settings::PathSet blocked_before;
    std::function<Json(const Sides&)> transferred;
    std::vector<std::string> messages;
    std::vector<FileChange> changes;
    settings::PathSet blocked_after;
    settings::PathSet skipped_after;
    std::uint64_t skipped_count = 0;
    bool bandwidth_shown = false;
  };
  const std::vector<Case> cases = {
      {"infected files go on the blocked list once per account",
       "onedrive",
       false,
       {"old.exe"},
       [](const Sides& s) {
         return Json::array({entry("v.exe", "t1", {{"error", "download failed: malwareDetected: Malware detected"}}),
                             entry("w.exe", "t1", {{"error", "403 cannotDownloadAbusiveFile"}}),
                             entry("v.exe", "t2", {{"error", "malwareDetected again"}}),
                             entry("old.exe", "t1", {{"error", "malwareDetected"}, {"srcFs", s.remote}})});
       },
       {"info: OneDrive blocks \"v.exe\":" + virus_info, "info: OneDrive blocks \"w.exe\":" + virus_info},
       {},
       {"old.exe", "v.exe", "w.exe"},
       {},
       2},
      {"an iCloud package is skipped",
       "iclouddrive",
       false,
       {},
       [](const Sides&) {
         return Json::array({entry("Song.band", "t1", {{"error", "corrupted on transfer: sizes differ 10 vs 20"}}),
                             entry("Song.band", "t2", {{"error", "corrupted on transfer: sizes differ 10 vs 21"}})});
       },
       {"info: iCloud gives \"Song.band\" only as an archive: it is a macOS package, for example a GarageBand or Logic "
        "project. Wrenharbor skips it. It stays in iCloud."},
       {},
       {},
       {"Song.band"},
       1},
      {"differing sizes elsewhere are an ordinary error",
       "onedrive",
       false,
       {},
       [](const Sides&) {
         return Json::array({entry("Song.band", "t1", {{"error", "corrupted on transfer: sizes differ 10 vs 20"}})});
       },
       {"error: Cannot sync \"Song.band\": corrupted on transfer: sizes differ 10 vs 20"},
       {},
       {},
       {},
       0},
      {"the transfer limit is told once per run",
       "mega",
       false,
       {},
       [](const Sides&) {
         return Json::array({entry("a.bin", "t1", {{"error", "509 Bandwidth Limit Exceeded"}}),
                             entry("b.bin", "t1", {{"error", "HTTP error 509 Bandwidth Limit Exceeded (again)"}})});
       },
       {"error: Cannot copy \"a.bin\": " + limit_reason},
       {},
       {},
       {},
       0,
       true},
      {"other errors are told once per name",
       "onedrive",
       false,
       {},
       [](const Sides&) {
         return Json::array({entry("a.txt", "t1", {{"error", "boom"}}), entry("a.txt", "t2", {{"error", "boom again"}}),
                             entry("b.txt", "t1", {{"error", "bang"}}), entry("c.txt", "t1", {{"error", ""}})});
       },
       {"error: Cannot sync \"a.txt\": boom", "error: Cannot sync \"b.txt\": bang"},
       {},  // c.txt has no dstFs
       {},
       {},
       0},
      {"checked entries, moves inside one side and repeats are no changes; directions from srcFs",
       "onedrive",
       false,
       {},
       [](const Sides& s) {
         const std::string suffixed = s.remote.substr(0, s.remote.find(':')) + "{lUE4q}" +
                                      s.remote.substr(s.remote.find(':')) + "/";
         return Json::array({
             entry("checked.txt", "t1", {{"checked", true}, {"srcFs", s.local}, {"dstFs", s.remote}}),
             entry("moved.txt", "t1", {{"srcFs", s.remote}, {"dstFs", s.remote}}),
             entry("up.txt", "t1", {{"srcFs", s.local}, {"dstFs", s.remote}}),
             entry("up.txt", "t1", {{"srcFs", s.local}, {"dstFs", s.remote}}),
             entry("down.txt", "t1", {{"srcFs", suffixed}, {"dstFs", s.local}}),
             entry("nosource.txt", "t1", {{"dstFs", s.remote}}),
             entry("nodest.txt", "t1", {{"srcFs", s.local}}),
             entry("emptydest.txt", "t1", {{"srcFs", s.local}, {"dstFs", ""}}),
             Json{{"name", 5}, {"srcFs", s.local}, {"dstFs", s.remote}},
             Json("not an entry"),
         });
       },
       {},
       {{"down.txt", ChangeKind::Downloaded}, {"nosource.txt", ChangeKind::Uploaded}, {"up.txt", ChangeKind::Uploaded}},
       {},
       {},
       0},
      {"members of other types are read as absent",
       "onedrive",
       false,
       {},
       [](const Sides& s) {
         return Json::array({entry("typed.txt", "t1", {{"checked", "true"}, {"srcFs", s.local}, {"dstFs", s.remote}}),
                             entry("numbered.txt", "t1", {{"checked", 1}, {"error", 5}, {"srcFs", 3}, {"dstFs", s.local}})});
       },
       {},
       {{"numbered.txt", ChangeKind::Uploaded}, {"typed.txt", ChangeKind::Uploaded}},
       {},
       {},
       0},
      {"a transferred blocked file leaves the list when blocked files are downloaded",
       "onedrive",
       true,
       {"v.exe", "keep.exe"},
       [](const Sides& s) { return Json::array({entry("v.exe", "t1", {{"srcFs", s.remote}, {"dstFs", s.local}})}); },
       {},
       {{"v.exe", ChangeKind::Downloaded}},
       {"keep.exe"},
       {},
       0},
      {"blocked files stay blocked otherwise",
       "onedrive",
       false,
       {"v.exe"},
       [](const Sides& s) { return Json::array({entry("v.exe", "t1", {{"srcFs", s.remote}, {"dstFs", s.local}})}); },
       {},
       {{"v.exe", ChangeKind::Downloaded}},
       {"v.exe"},
       {},
       0},
  };
  Bisync fx;
  StandIn rclone;
  Redirect redirect(fx.engine(), rclone);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.account().provider = c.provider;
    fx.account().blocked_files = c.blocked_before;
    fx.account().skipped_files.clear();
    fx.engine().settings.download_blocked_files = c.download_blocked;
    rclone.reply("job/status", Json{{"finished", false}, {"success", false}, {"error", ""}, {"output", nullptr}});
    rclone.reply("core/transferred", Json{{"transferred", c.transferred(sides_of(fx))}});
    set_running(fx, 7);
    fx.drain();

    fx.engine().poll_job();
    auto first = fx.drain();
    fx.engine().poll_job();
    auto second = fx.drain();

    EXPECT_THAT(messages(first), ElementsAreArray(c.messages));
    EXPECT_THAT(changes_of(first), ElementsAreArray(c.changes));
    EXPECT_THAT(messages(second), IsEmpty());
    EXPECT_THAT(changes_of(second), IsEmpty());
    EXPECT_EQ(fx.account().blocked_files, c.blocked_after);
    EXPECT_EQ(fx.account().skipped_files, c.skipped_after);
    ASSERT_TRUE(fx.engine().running);
    EXPECT_EQ(fx.engine().running->skipped_count, c.skipped_count);
    EXPECT_EQ(fx.engine().running->bandwidth_shown, c.bandwidth_shown);
    EXPECT_EQ(fx.engine().running->changed_count, c.changes.size());
    EXPECT_EQ(ended(first), nullptr);
  }
  fx.engine().running.reset();
}

TEST(PollProgress, TheLineTheFractionAndTheFilesInTransfer) {
  struct Case {
    std::string name;
    std::function<Json(const Sides&)> stats;  // none: the call fails
    bool sent;
    std::string text;
    std::optional<float> fraction;
    std::vector<engine::Transfer> transfers;
  };
  const std::vector<Case> cases = {
      {"more bytes than the total: the fraction stops at 1",
       [](const Sides& s) {
         return Json{{"bytes", 300},
                     {"totalBytes", 200},
                     {"totalTransfers", 2},
                     {"transfers", 1},
                     {"transferring",
                      Json::array({
                          {{"name", "up.bin"}, {"percentage", 150}, {"srcFs", s.local}, {"dstFs", s.remote}},
                          {{"name", "down.bin"}, {"percentage", 42}, {"srcFs", s.remote + "/"}, {"dstFs", s.local}},
                          {{"name", "nosource.bin"}},
                          {{"percentage", 3}, {"srcFs", s.local}},
                          {{"name", "negative.bin"}, {"percentage", -5}},
                          {{"name", "fraction.bin"}, {"percentage", 12.5}},
                          {{"name", "text.bin"}, {"percentage", "50"}},
                      })}};
       },
       true,
       engine::progress_text(1, 2, 300, 200),
       1.0f,
       {{"up.bin", true, 1.0f},
        {"down.bin", false, 0.42f},
        {"nosource.bin", true, std::nullopt},
        {"negative.bin", true, 0.0f},
        {"fraction.bin", true, 0.125f},
        {"text.bin", true, std::nullopt}}},
      {"part of the bytes",
       [](const Sides&) { return Json{{"bytes", 50}, {"totalBytes", 200}, {"totalTransfers", 1}, {"transfers", 0}}; },
       true,
       engine::progress_text(0, 1, 50, 200),
       0.25f,
       {}},
      {"no transfers yet",
       [](const Sides&) { return Json{{"bytes", 5}, {"totalBytes", 0}, {"totalTransfers", 0}}; },
       true,
       "Checking for changes…",
       std::nullopt,
       {}},
      {"counts of other types count as 0",
       [](const Sides&) { return Json{{"bytes", "5"}, {"totalBytes", -1}, {"totalTransfers", 1.5}}; },
       true,
       "Checking for changes…",
       std::nullopt,
       {}},
      {"the statistics cannot be read", nullptr, false, "", std::nullopt, {}},
  };
  Bisync fx;
  StandIn rclone;
  Redirect redirect(fx.engine(), rclone);
  rclone.reply("job/status", Json{{"finished", false}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stats)
      rclone.reply("core/stats", c.stats(sides_of(fx)));
    else
      rclone.reply("core/stats", Json{{"error", "broken"}}, 500);
    set_running(fx, 7);
    fx.drain();
    fx.engine().poll_job();
    const auto seen = fx.drain();
    const auto progress = all<Event::SyncProgress>(seen);
    ASSERT_EQ(progress.size(), c.sent ? 1u : 0u);
    if (!c.sent) continue;
    EXPECT_EQ(progress[0]->account, fx.account().id);
    EXPECT_EQ(progress[0]->status, c.text);
    EXPECT_EQ(progress[0]->fraction, c.fraction);
    EXPECT_EQ(progress[0]->transfers, c.transfers);
    EXPECT_EQ(rclone.calls("core/stats").back(), Json({{"group", "job/7"}}));
  }
  fx.engine().running.reset();
}

// Both listings of the account's session, with this many files each.
void write_listings(Bisync& fx, int files) {
  std::string text = "# bisync listing v1 from test\n";
  for (int i = 0; i < files; ++i) text += "- 1 - - 2026-12-31T10:00:00.000000000+0000 \"f" + std::to_string(i) + ".txt\"\n";
  for (const char* side : {"path1", "path2"}) write_file(listings::listing_file(fx.work_dir(), fx.session(), side), text);
}

// What one account needs for the end of a failed run.
struct RunSetup {
  std::string provider = "onedrive";
  std::function<void(Bisync&)> prepare;  // files, flags
};

std::string unreadable_log(const std::string& folder) {
  return "2026/12/31 10:00:00 ERROR : " + folder + ": error reading source directory: " + unreadable_marker + "\n";
}

// The end of a finished job: the text it ends with, or the next run that a rule starts at
// once (the stand-in gives it job 8).
TEST(PollEnd, TheRuleThatEndsOrRestartsTheRun) {
  struct Case {
    std::string name;
    RunSetup setup;
    Json status;
    Json transferred;                    // the final poll's transfer list
    std::optional<std::string> text;     // the end; none: the next run started
    std::vector<std::string> messages;   // expected among the messages
    bool success = false;
  };
  const std::vector<Case> cases = {
      {"one changed file",
       {},
       Json{{"finished", true}, {"success", true}, {"error", ""}},
       Json::array({entry("new.txt", "t1", {{"srcFs", "/somewhere"}, {"dstFs", "a1:x"}})}),
       "The sync is complete. 1 file changed.",
       {},
       true},
      {"success that is no boolean is a failure",
       {},
       Json{{"finished", true}, {"success", "true"}, {"error", ""}},
       Json::array(),
       "The sync failed: ",
       {}},
      {"no error text",
       {},
       Json{{"finished", true}, {"success", false}},
       Json::array(),
       "The sync failed: unknown error",
       {}},
      {"an error that is no text",
       {},
       Json{{"finished", true}, {"success", false}, {"error", 5}},
       Json::array(),
       "The sync failed: unknown error",
       {}},
      {"files put on the blocked list start the run again",
       {},
       Json{{"finished", true}, {"success", false}, {"error", "failed to copy 1 file"}},
       Json::array({entry("v.exe", "t1", {{"error", "malwareDetected"}})}),
       std::nullopt,
       {"info: OneDrive blocks \"v.exe\":" + virus_info, restart_info}},
      {"an error after the transfer limit was told ends with the limit",
       {"mega", nullptr},
       Json{{"finished", true}, {"success", false}, {"error", "failed to copy 2 files"}},
       Json::array({entry("a.bin", "t1", {{"error", "509 Bandwidth Limit Exceeded"}})}),
       "The sync stopped: " + limit_reason,
       {"error: Cannot copy \"a.bin\": " + limit_reason}},
      {"the limit in the job's own error",
       {"mega", nullptr},
       Json{{"finished", true}, {"success", false}, {"error", "copy: 509 Bandwidth Limit Exceeded"}},
       Json::array(),
       "The sync stopped: " + limit_reason,
       {}},
      {"every file changed in a folder of many files stops the sync",
       {"dropbox", [](Bisync& fx) { write_listings(fx, 5); }},
       Json{{"finished", true}, {"success", false}, {"error", "bisync aborted"},
            {"output", {{"output", "Safety abort: all files were changed on Path1. Must run --force if deliberate.\n"}}}},
       Json::array(),
       "The sync stopped: " + all_changed_reason,
       {}},
      {"every file changed and the lists cannot be read stops the sync",
       {"dropbox", nullptr},
       Json{{"finished", true}, {"success", false}, {"error", "bisync aborted"},
            {"output", {{"output", "Safety abort: all files were changed on Path1. Must run --force if deliberate.\n"}}}},
       Json::array(),
       "The sync stopped: " + all_changed_reason,
       {}},
      {"every file of a tiny folder changed runs once more",
       {"dropbox", [](Bisync& fx) { write_listings(fx, 4); }},
       Json{{"finished", true}, {"success", false}, {"error", "bisync aborted"},
            {"output", {{"output", "Safety abort: all files were changed on Path1. Must run --force if deliberate.\n"}}}},
       Json::array(),
       std::nullopt,
       {}},
      {"a refused OneDrive folder that has files here stops the sync",
       {"onedrive", [](Bisync& fx) { write_file(fx.local() / "Vault" / "secret.txt", "s"); }},
       Json{{"finished", true}, {"success", false}, {"error", "bisync aborted"},
            {"output", {{"output", unreadable_log("Vault")}}}},
       Json::array(),
       "OneDrive does not let Wrenharbor read \"Vault\", so the sync stops. The folder on this computer has files. To "
       "stop the sync of this folder, move the files to a different folder.",
       {}},
      {"a refused OneDrive folder without files here is left out",
       {"onedrive", [](Bisync& fx) { write_file(fx.local() / "Vault" / ".DS_Store", "junk"); }},
       Json{{"finished", true}, {"success", false}, {"error", "bisync aborted"},
            {"output", {{"output", unreadable_log("Vault")}}}},
       Json::array(),
       std::nullopt,
       {"info: OneDrive does not let Wrenharbor read \"Vault\" (for example, the Personal Vault). Wrenharbor does not "
        "sync this folder."}},
      {"a refused folder left out already is an ordinary failure",
       {"onedrive", [](Bisync& fx) { fx.account().unreadable.insert("Vault"); }},
       Json{{"finished", true}, {"success", false}, {"error", "bisync aborted"},
            {"output", {{"output", unreadable_log("Vault")}}}},
       Json::array(),
       "The sync failed: bisync aborted",
       {}},
      {"a refused folder of another provider is an ordinary failure",
       {"dropbox", nullptr},
       Json{{"finished", true}, {"success", false}, {"error", "bisync aborted"},
            {"output", {{"output", unreadable_log("Vault")}}}},
       Json::array(),
       "The sync failed: bisync aborted",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bisync fx(1, c.setup.provider);
    if (c.setup.prepare) c.setup.prepare(fx);
    StandIn rclone;
    Redirect redirect(fx.engine(), rclone);
    rclone.reply("job/status", c.status);
    rclone.reply("core/transferred", Json{{"transferred", c.transferred}});
    rclone.reply("sync/bisync", Json{{"jobid", 8}});
    set_running(fx, 7);
    fx.drain();
    fx.engine().poll_job();
    const auto seen = fx.drain();
    const auto texts = messages(seen);
    for (const auto& text : c.messages) EXPECT_THAT(texts, ::testing::Contains(text)) << joined(texts);
    EXPECT_TRUE(fx.runtime().last_sync.has_value());
    const auto ends = all<Event::SyncEnded>(seen);
    if (c.text) {
      ASSERT_EQ(ends.size(), 1u) << joined(texts);
      EXPECT_EQ(ends[0]->text, *c.text);
      EXPECT_EQ(ends[0]->success, c.success);
      EXPECT_FALSE(fx.engine().running);
      EXPECT_THAT(rclone.calls("sync/bisync"), IsEmpty());
    } else {
      EXPECT_THAT(ends, IsEmpty()) << joined(texts);
      ASSERT_TRUE(fx.engine().running);
      EXPECT_EQ(fx.engine().running->job_id, 8);
      EXPECT_EQ(rclone.calls("sync/bisync").size(), 1u);
      fx.engine().running.reset();
    }
  }
}

// Every rule that mends a failure starts the next run at once. When the account may not
// sync now, the run still ends, with the text of the failure, and only once.
TEST(PollEnd, ARestartThatCannotStartEndsTheRun) {
  struct Case {
    std::string name;
    std::function<void(Bisync&)> prepare;
    std::function<Json(Bisync&)> status;
    Json transferred;
    std::string text;  // the end when the account may not sync now
  };
  const auto failed = [](std::string error, std::string log) {
    return [error, log](Bisync&) {
      return Json{{"finished", true}, {"success", false}, {"error", error}, {"output", {{"output", log}}}};
    };
  };
  const std::vector<Case> cases = {
      {"skipped files", nullptr, failed("failed to copy", ""),
       Json::array({entry("v.exe", "t1", {{"error", "malwareDetected"}})}), "The sync failed: failed to copy"},
      {"a refused OneDrive folder", nullptr, failed("bisync aborted", unreadable_log("Vault")), Json::array(),
       "The sync failed: bisync aborted"},
      {"a stale lock",
       [](Bisync& fx) {
         fs::create_directories(fx.work_dir());
         write_file(fx.work_dir() / (fx.session() + ".lck"),
                    "{\"Session\":\"x\",\"PID\":\"" + std::to_string(dead_pid()) + "\"}");
       },
       [](Bisync& fx) {
         return Json{{"finished", true},
                     {"success", false},
                     {"error", "bisync aborted"},
                     {"output", {{"output", "prior lock file found: " + (fx.work_dir() / (fx.session() + ".lck")).string() +
                                                "\nTip: ..."}}}};
       },
       Json::array(), "The sync failed: bisync aborted"},
      {"lists gone", [](Bisync& fx) { fx.account().needs_resync = false; },
       failed("bisync aborted", "Bisync critical error: cannot find prior Path1 or Path2 listings\nMust run --resync to recover.\n"),
       Json::array(), "The sync failed: bisync aborted"},
      {"every file of a tiny folder changed", [](Bisync& fx) { write_listings(fx, 2); },
       failed("bisync aborted", "Safety abort: all files were changed on Path1. Must run --force if deliberate.\n"),
       Json::array(),
       "The sync stopped: every file on one side changed since the last sync. Wrenharbor stops then to protect your "
       "files, for example from a program that encrypts them. If you changed the files on purpose, ask for a full sync "
       "of this account."},
  };
  for (const Case& c : cases) {
    for (const bool may_start : {true, false}) {
      SCOPED_TRACE(c.name + (may_start ? ", may start" : ", may not start"));
      Bisync fx;
      if (c.prepare) c.prepare(fx);
      StandIn rclone;
      Redirect redirect(fx.engine(), rclone);
      rclone.reply("job/status", c.status(fx));
      rclone.reply("core/transferred", Json{{"transferred", c.transferred}});
      rclone.reply("sync/bisync", Json{{"jobid", 8}});
      set_running(fx, 7);
      // A sign-in again of this account runs: no sync may start until it ends.
      if (!may_start) {
        fx.engine().sign_in.emplace();
        fx.engine().sign_in->again = true;
        fx.engine().sign_in->remote = fx.account().id;
      }
      fx.drain();
      fx.engine().poll_job();
      const auto seen = fx.drain();
      const auto ends = all<Event::SyncEnded>(seen);
      if (may_start) {
        EXPECT_THAT(ends, IsEmpty()) << joined(messages(seen));
        ASSERT_TRUE(fx.engine().running);
        EXPECT_EQ(fx.engine().running->job_id, 8);
        fx.engine().running.reset();
      } else {
        ASSERT_EQ(ends.size(), 1u) << joined(messages(seen));
        EXPECT_FALSE(ends[0]->success);
        EXPECT_EQ(ends[0]->text, c.text);
        EXPECT_FALSE(fx.engine().running);
        EXPECT_THAT(rclone.calls("sync/bisync"), IsEmpty());
        EXPECT_FALSE(fx.runtime().last_ok);
        fx.engine().sign_in.reset();
      }
    }
  }
}

// A lock that names the engine's own daemon is stale only when no other bisync job runs
// in it; what the daemon says about its jobs is read whatever the types of its members.
TEST(PollEnd, ALockOfTheOwnDaemonIsReleasedOnlyWhenNoOtherJobRuns) {
  struct Case {
    std::string name;
    Json running_ids;
    std::pair<int, Json> other_status;  // job/status of job 5
    bool released;
  };
  const std::vector<Case> cases = {
      {"no job runs", Json::array(), {200, Json::object()}, true},
      {"the other job has finished", Json::array({5}), {200, Json{{"finished", true}}}, true},
      {"the other job is forgotten", Json::array({5}), {500, Json{{"error", "job not found"}}}, true},
      {"the other job runs", Json::array({5}), {200, Json{{"finished", false}}}, false},
      {"finished is no boolean", Json::array({5}), {200, Json{{"finished", "yes"}}}, false},
      {"the other job's status is no object", Json::array({5}), {200, Json::array({true})}, false},
      {"the job list cannot be read", nullptr, {200, Json::object()}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bisync fx;
    const pid_t own = fx.engine().rclone.pid();
    const fs::path lock = fx.work_dir() / (fx.session() + ".lck");
    fs::create_directories(fx.work_dir());
    write_file(lock, "{\"Session\":\"x\",\"PID\":\"" + std::to_string(own) + "\"}");
    StandIn rclone;
    Redirect redirect(fx.engine(), rclone);
    const Json failed = {{"finished", true},
                         {"success", false},
                         {"error", "bisync aborted"},
                         {"output", {{"output", "prior lock file found: " + lock.string() + "\n"}}}};
    rclone.reply("job/status", StandIn::Answer([other = c.other_status, failed](const Json& params) {
                   if (params.value("jobid", 0) == 5) return other;
                   return std::pair{200, failed};
                 }));
    rclone.reply("job/list", c.running_ids.is_null() ? Json::array() : Json{{"runningIds", c.running_ids}});
    rclone.reply("sync/bisync", Json{{"jobid", 8}});
    set_running(fx, 7);
    fx.drain();
    fx.engine().poll_job();
    const auto texts = messages(fx.drain());
    const std::string released_text =
        "info: An earlier sync stopped before its end and left a lock. Wrenharbor releases it and syncs again.";
    EXPECT_EQ(std::count(texts.begin(), texts.end(), released_text), c.released ? 1 : 0) << joined(texts);
    EXPECT_EQ(fx.runtime().lock_released, c.released);
    EXPECT_EQ(listings::read_lock(lock)->pid, own);  // a released lock keeps its PID
    EXPECT_EQ(read_file(lock).find("2000-01-01") != std::string::npos, c.released);
    EXPECT_EQ(bool(fx.engine().running), c.released);
    fx.engine().running.reset();
  }
}

}  // namespace
}  // namespace bisync_tests
