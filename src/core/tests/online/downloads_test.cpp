// Placeholder downloads from start to finish against a real rclone daemon.

#include <gtest/gtest.h>

#include "online_fixture.hpp"

namespace {

using namespace online_tests;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;
using rclone_json = nlohmann::json;

// Follows one download through its three names: the placeholder, the hidden partial file and the
// real file. At the end only the real file may be left, and the record no longer lists the path as
// online-only.
TEST(Downloads, StartToFinishOpensTheFile) {
  Online o;
  auto& e = o.engine();
  one_placeholder(o, "Docs/report.pdf", "the whole report");
  ASSERT_TRUE(e.start_download(o.account(), "Docs/report.pdf", true));
  // A second start of the same file adds nothing.
  ASSERT_TRUE(e.start_download(o.account(), "Docs/report.pdf", false));
  ASSERT_EQ(e.downloads.size(), 1u);
  // The first start asked to open the file, and the second start, which did not, leaves that wish
  // alone.
  EXPECT_TRUE(e.downloads[0].open);
  EXPECT_FALSE(e.downloads[0].mod_time);  // the local backend has hashes
  EXPECT_EQ(o.messages(), std::vector<std::string>{"info: Downloading \"Docs/report.pdf\"…"});

  auto events = o.finish_downloads();
  EXPECT_EQ(read_file(o.local() / "Docs/report.pdf"), "the whole report");
  EXPECT_FALSE(fs::exists(o.local() / "Docs/report.pdf.wrenharbor"));
  EXPECT_FALSE(fs::exists(o.local() / "Docs/.report.pdf.partial.wrenharbor"));
  EXPECT_FALSE(o.record().online_files.contains("Docs/report.pdf"));
  EXPECT_EQ(texts(events), std::vector<std::string>{"info: \"Docs/report.pdf\" is now on this computer."});
  ASSERT_GE(events.size(), 3u);
  // The request to open comes right before the closing list of downloads, hence second from the
  // end.
  const auto* opened = events[events.size() - 2].get<Event::OpenFile>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->path, o.local() / "Docs/report.pdf");
  const auto* last = events.back().get<Event::Downloads>();
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->downloads.empty());
  EXPECT_TRUE(e.runtimes["acct"].downloaded_lines.empty());
}

TEST(Downloads, AFileThatDownloadsIsNotStartedAgainInTheOtherNormalForm) {
  Online o;
  auto& e = o.engine();
  const std::string form_c = "Docs/Caf\xC3\xA9.txt";
  const std::string form_d = "Docs/Cafe\xCC\x81.txt";
  one_placeholder(o, form_c, "menu");
  ASSERT_TRUE(e.start_download(o.account(), form_c, false));
  ASSERT_TRUE(e.start_download(o.account(), form_d, true));
  ASSERT_EQ(e.downloads.size(), 1u);
  EXPECT_EQ(e.downloads[0].path, form_c);
  EXPECT_FALSE(e.downloads[0].open);  // the running download keeps its own flag
  EXPECT_EQ(o.messages(), std::vector<std::string>{"info: Downloading \"" + form_c + "\"…"});
  auto events = o.finish_downloads();
  // The second start asked to open the file but was not taken up, so nothing is opened.
  for (const auto& event : events) EXPECT_FALSE(event.get<Event::OpenFile>());
  EXPECT_EQ(read_file(o.local() / form_c), "menu");
}

TEST(Downloads, SlowDownloadShowsProgressAndOnlyItsOwnPartialName) {
  Online o;
  auto& e = o.engine();
  one_placeholder(o, "Docs/big.bin", std::string(3 << 20, 'x'));
  // At 1 MiB per second the 3 MiB file needs about three seconds, so the poll after 1.2 seconds
  // finds it partly done.
  ASSERT_TRUE(e.rclone.client().call("core/bwlimit", {{"rate", "1M"}}));
  ASSERT_TRUE(e.start_download(o.account(), "Docs/big.bin", false));
  std::this_thread::sleep_for(1200ms);
  e.poll_downloads();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(o.local() / "Docs")) names.push_back(entry.path().filename());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  // The real name must not show up before the content is complete, or other programs would read
  // half a file.
  EXPECT_EQ(names, (std::vector<std::string>{".big.bin.partial.wrenharbor", "big.bin.wrenharbor"}));
  // Each later non-empty list replaces the earlier one, so this ends up as the newest progress.
  std::optional<engine::DownloadProgress> progress;
  for (const auto& event : o.drain())
    if (const auto* d = event.get<Event::Downloads>(); d && !d->downloads.empty()) progress = d->downloads[0];
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->path, "Docs/big.bin");
  EXPECT_GT(progress->bytes, 0u);
  EXPECT_LT(progress->bytes, 3u << 20);
  EXPECT_EQ(progress->total, 3u << 20);
  ASSERT_TRUE(e.rclone.client().call("core/bwlimit", {{"rate", "off"}}));
  o.finish_downloads();
  EXPECT_EQ(fs::file_size(o.local() / "Docs/big.bin"), 3u << 20);
}

TEST(Downloads, FailuresPutThePlaceholderBack) {
  Online o;
  auto& e = o.engine();
  one_placeholder(o, "Docs/gone.txt", "soon gone");
  // Removed after its placeholder was made. The start still succeeds, and the failure comes out
  // only when the job ends.
  fs::remove(o.cloud() / "Docs/gone.txt");
  ASSERT_TRUE(e.start_download(o.account(), "Docs/gone.txt", true));
  // Throws away the message about the start, so that the count below sees only the outcome.
  o.drain();
  auto events = o.finish_downloads();
  auto said = texts(events);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("error: Cannot download Docs/gone.txt: ")) << said[0];
  EXPECT_NE(said[0].find("object not found"), std::string::npos) << said[0];
  EXPECT_TRUE(fs::exists(o.local() / "Docs/gone.txt.wrenharbor"));
  EXPECT_FALSE(fs::exists(o.local() / "Docs/.gone.txt.partial.wrenharbor"));
  for (const auto& event : events) EXPECT_FALSE(event.get<Event::OpenFile>());
  // The record and the placeholder on disk must still agree, so that the file can be asked for
  // again.
  EXPECT_TRUE(o.record().online_files.contains("Docs/gone.txt"));

  // Unsafe paths never reach rclone.
  auto refused = e.start_download(o.account(), "../outside.txt", false);
  // The refusal comes back as the return value, and no entry is added to the downloads.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), "the path ../outside.txt leads outside the account folder");
  EXPECT_TRUE(e.downloads.empty());
}

TEST(Downloads, AccountSignedOutMeanwhileIsDroppedSilently) {
  Online o;
  auto& e = o.engine();
  // A copy of the path, for the checks that run after the account has been cleared from the
  // settings.
  const fs::path local = o.local();
  one_placeholder(o, "Docs/a.txt", "A");
  ASSERT_TRUE(e.start_download(o.account(), "Docs/a.txt", true));
  o.drain();
  // The download outlives its account. When it ends it must neither report nor open anything, and
  // the placeholder stays as it was.
  e.settings.accounts.clear();
  auto events = o.finish_downloads();
  EXPECT_TRUE(texts(events).empty());
  for (const auto& event : events) EXPECT_FALSE(event.get<Event::OpenFile>());
  EXPECT_TRUE(fs::exists(local / "Docs/a.txt.wrenharbor"));
  EXPECT_FALSE(fs::exists(local / "Docs/a.txt"));
}

// Downloads of "Docs/a.txt" (16 bytes) and "Docs/b.txt" (5 bytes), both written in whole
// to their partial files.
void two_downloads_written(Online& o) {
  auto& e = o.engine();
  one_placeholder(o, "Docs/a.txt", "complete content");
  write_file(o.cloud() / "Docs/b.txt", "other");
  write_file(o.local() / "Docs/b.txt.wrenharbor", "");
  // A failed assertion only leaves this helper, not the test, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(e.start_download(o.account(), "Docs/a.txt", false));
  ASSERT_TRUE(e.start_download(o.account(), "Docs/b.txt", false));
  // Waits at most five seconds. A partial file that does not exist yet gives an error code and a
  // size that matches neither number, so the loop just goes on.
  for (int i = 0; i < 100; ++i) {
    std::error_code ec;
    if (fs::file_size(o.local() / "Docs/.a.txt.partial.wrenharbor", ec) == 16 &&
        fs::file_size(o.local() / "Docs/.b.txt.partial.wrenharbor", ec) == 5)
      break;
    std::this_thread::sleep_for(50ms);
  }
  // A file of full size does not mean that its job has ended, so the jobs get a little longer.
  // Nothing polls here, and the engine still lists both downloads.
  std::this_thread::sleep_for(500ms);
}

// A new daemon knows none of the downloads' jobs; its own jobs take their old ids, and none
// of them is a download.
void forget_the_jobs(engine::Engine& e) {
  // The last download started has the highest job id, as rclone counts upwards. It is read before
  // the restart, and old_job + 1 calls then use up the ids to that point: for id 5, six calls.
  const std::int64_t old_job = e.downloads.back().job_id;
  e.restart_rclone();
  for (int i = 0; i <= old_job; ++i) ASSERT_TRUE(e.rclone.client().call("rc/noop", rclone_json::object()));
}

TEST(Downloads, AJobRcloneForgotIsJudgedByItsFile) {
  Online o;
  auto& e = o.engine();
  ASSERT_NO_FATAL_FAILURE(two_downloads_written(o));
  // b's partial file is damaged before the new daemon starts.
  write_file(o.local() / "Docs/.b.txt.partial.wrenharbor", "oth");
  ASSERT_NO_FATAL_FAILURE(forget_the_jobs(e));
  // Confirms the set-up: the new daemon answers but does not know the job, so only the partial
  // file can tell how the download went.
  auto forgotten = e.rclone.client().call("job/status", {{"jobid", e.downloads[0].job_id}});
  ASSERT_FALSE(forgotten);
  EXPECT_NE(forgotten.error().render().find("job not found"), std::string::npos) << forgotten.error().render();
  o.drain();
  auto said = texts(o.finish_downloads());
  // The partial file of a equals the online file and is moved into place. That of b has 3 of 5
  // bytes, so the job's error is reported, the partial file removed and the placeholder kept.
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "info: \"Docs/a.txt\" is now on this computer.");
  EXPECT_TRUE(said[1].starts_with("error: Cannot download Docs/b.txt: job/status: job not found")) << said[1];
  EXPECT_EQ(read_file(o.local() / "Docs/a.txt"), "complete content");
  EXPECT_TRUE(fs::exists(o.local() / "Docs/b.txt.wrenharbor"));
  EXPECT_FALSE(fs::exists(o.local() / "Docs/.b.txt.partial.wrenharbor"));
}

// rclone forgot the job and the partial file cannot be compared with the online file (the
// account's remote is gone from rclone's configuration meanwhile): the partial file stays
// and is compared again later, a bounded number of times, and a whole one is then used.
TEST(Downloads, AForgottenJobWhoseFileCannotBeComparedIsCheckedAgainLater) {
  Online o;
  auto& e = o.engine();
  ASSERT_NO_FATAL_FAILURE(two_downloads_written(o));
  ASSERT_NO_FATAL_FAILURE(forget_the_jobs(e));
  // The comparison itself now fails, which says neither that the files are equal nor that they
  // differ.
  ASSERT_TRUE(e.rclone.client().call("config/delete", {{"name", "acct"}}));
  o.drain();
  // Looks the entry up afresh each time, because a poll can remove entries and leave older
  // pointers dangling. A null result means that the download is gone.
  auto download = [&](const std::string& path) -> engine::Download* {
    for (auto& d : e.downloads)
      if (d.path == path) return &d;
    return nullptr;
  };

  e.poll_downloads();
  ASSERT_TRUE(download("Docs/a.txt") && download("Docs/b.txt"));
  EXPECT_EQ(download("Docs/a.txt")->failed_checks, 1);
  auto events = o.drain();
  // Nothing is said to the user while a later check may still succeed.
  EXPECT_TRUE(texts(events).empty());
  ASSERT_FALSE(events.empty());
  const auto* waiting = events.back().get<Event::Downloads>();
  ASSERT_TRUE(waiting);
  // Both stay in the list with the bytes in their partial files, 16 and 5, and without a total.
  EXPECT_EQ(waiting->downloads, (std::vector<engine::DownloadProgress>{{"acct", "Docs/a.txt", 16, std::nullopt},
                                                                      {"acct", "Docs/b.txt", 5, std::nullopt}}));
  // Until its time has come, a download is not compared again.
  e.poll_downloads();
  // The first failure set check_after to a later time, so this poll does not count as another
  // check.
  EXPECT_EQ(download("Docs/a.txt")->failed_checks, 1);

  // b is compared again and again until the bound is reached; a waits meanwhile.
  for (int check = 2; check <= engine::download_checks; ++check) {
    ASSERT_TRUE(download("Docs/b.txt")) << check;
    download("Docs/b.txt")->check_after = engine::Clock::now();
    e.poll_downloads();
  }
  EXPECT_FALSE(download("Docs/b.txt"));
  auto said = o.messages();
  ASSERT_EQ(said.size(), 1u);
  // The message names the comparison that failed, not the forgotten job.
  EXPECT_TRUE(said[0].starts_with("error: Cannot download Docs/b.txt: operations/fsinfo: ")) << said[0];
  EXPECT_TRUE(fs::exists(o.local() / "Docs/b.txt.wrenharbor"));
  EXPECT_FALSE(fs::exists(o.local() / "Docs/.b.txt.partial.wrenharbor"));
  // Giving up on b must not touch the partial file of a, which is needed below.
  EXPECT_EQ(read_file(o.local() / "Docs/.a.txt.partial.wrenharbor"), "complete content");

  // Once the comparison works again, the whole partial file is the download.
  ASSERT_TRUE(e.rclone.client().call(
      "config/create", {{"name", "acct"}, {"type", "local"}, {"parameters", rclone_json::object()}}));
  // Makes a due at once. Its 16 bytes equal the online file, so the next check accepts them
  // without a new download.
  download("Docs/a.txt")->check_after = engine::Clock::now();
  said = texts(o.finish_downloads());
  EXPECT_EQ(said, std::vector<std::string>{"info: \"Docs/a.txt\" is now on this computer."});
  EXPECT_EQ(read_file(o.local() / "Docs/a.txt"), "complete content");
  EXPECT_FALSE(fs::exists(o.local() / "Docs/a.txt.wrenharbor"));
}

// Job replies of any shape: only the JSON value true counts as finished or as success.
TEST(Downloads, JobStatusMembersOfAnyTypeNeverThrow) {
  Online o;
  auto& e = o.engine();
  struct Case {
    std::string status;
    std::optional<std::string> error;  // none: the download still runs
  };
  // An error that is missing or not a string becomes "unknown error", while an empty string is
  // kept as it is. The string "true" and the number 1 are no success. A reply that is not an
  // object ends the download as failed, so it cannot stay in the list forever.
  const std::vector<Case> cases = {
      {R"({"finished":true,"success":false})", "unknown error"},
      {R"({"finished":true,"success":false,"error":""})", ""},
      {R"({"finished":true,"success":"true","error":"disk full"})", "disk full"},
      {R"({"finished":true,"success":1,"error":7})", "unknown error"},
      {R"({"finished":"true","success":true})", std::nullopt},
      {R"({"finished":null})", std::nullopt},
      {R"([true])", "unknown error"},
  };
  for (const auto& c : cases) {
    one_placeholder(o, "Docs/a.txt", "content");
    // Only 4 of the 7 bytes of "content". It is written anew for each case, since a failed case
    // removes it.
    write_file(o.local() / "Docs/.a.txt.partial.wrenharbor", "cont");
    // Put in by hand, with no job behind it, and marked to be opened, so that the check at the end
    // of the loop has something to catch.
    e.downloads = {engine::Download{"acct", "Docs/a.txt", 0, std::nullopt, 7, true}};
    std::vector<Event> events;
    {
      // Lives only in this block, so the canned reply covers the poll and is gone before the next
      // case sets up its files.
      CannedRclone canned(e, c.status);
      EXPECT_NO_THROW(e.poll_downloads()) << c.status;
      events = o.drain();
    }
    const auto said = texts(events);
    ASSERT_FALSE(events.empty()) << c.status;
    const auto* last = events.back().get<Event::Downloads>();
    ASSERT_TRUE(last) << c.status;
    if (c.error) {
      EXPECT_EQ(said, std::vector<std::string>{"error: Cannot download Docs/a.txt: " + *c.error}) << c.status;
      EXPECT_TRUE(e.downloads.empty());
      EXPECT_TRUE(last->downloads.empty());
      EXPECT_FALSE(fs::exists(o.local() / "Docs/.a.txt.partial.wrenharbor")) << c.status;
      EXPECT_TRUE(fs::exists(o.local() / "Docs/a.txt.wrenharbor")) << c.status;
    } else {
      EXPECT_TRUE(said.empty()) << c.status;
      // Not finished means still running: the entry stays for the next poll, and no error is
      // shown.
      EXPECT_EQ(e.downloads.size(), 1u) << c.status;
      EXPECT_EQ(last->downloads,
                (std::vector<engine::DownloadProgress>{{"acct", "Docs/a.txt", 0, std::nullopt}}))
          << c.status;
    }
    for (const auto& event : events) EXPECT_FALSE(event.get<Event::OpenFile>()) << c.status;
  }
}

}  // namespace
