// A backend without hashes and with 1 s time precision (rclone's own SFTP server): free-up
// decides by time, and finished downloads enter the listings.

#include <gtest/gtest.h>

#include "online_fixture.hpp"
#include "wrenharbor_core/listings.hpp"

namespace {

using namespace online_tests;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;

constexpr std::int64_t t0 = 1'800'000'000;

TEST(Sftp, FreeUpWithoutHashesComparesTimes) {
  wrenharbor_testing::TempDir served("wrenharbor-served");
  SftpServer server(served.path());
  Online o("sftp", "", {}, server.remote("acct"));
  auto& e = o.engine();
  o.account().online_only = {"Docs"};
  struct File {
    const char* name;
    const char* online;
    const char* local;
    long local_offset_ms;
    bool freed;
  };
  const std::vector<File> files = {
      {"Docs/same.txt", "same", "same", 0, true},
      {"Docs/within.txt", "same", "same", 900, true},          // inside the one-second tolerance
      {"Docs/moved.txt", "1234", "abcd", 1500, false},         // same size, time moved: kept
      {"Docs/size.txt", "short", "longer", 0, false},
  };
  for (const auto& f : files) {
    write_file(served / f.name, f.online);
    set_mtime(served / f.name, t0);
    write_file(o.local() / f.name, f.local);
    set_mtime(o.local() / f.name, t0 + f.local_offset_ms / 1000, (f.local_offset_ms % 1000) * 1'000'000);
  }
  auto info = e.rclone.client().call("operations/fsinfo", {{"fs", "acct:"}});
  ASSERT_TRUE(info) << info.error().render();
  EXPECT_EQ((*info)["Hashes"], nlohmann::json::array());
  EXPECT_EQ((*info)["Precision"], 1'000'000'000);

  o.account().pending_free = {"Docs"};
  e.free_up("acct");
  for (const auto& f : files) {
    EXPECT_EQ(fs::exists(o.local() / (std::string(f.name) + ".wrenharbor")), f.freed) << f.name;
    if (!f.freed) {
      EXPECT_EQ(read_file(o.local() / f.name), f.local) << f.name;
    }
    EXPECT_EQ(read_file(served / f.name), f.online) << f.name;
  }
  EXPECT_TRUE(o.account().needs_resync);
  EXPECT_EQ(texts(o.drain()),
            (std::vector<std::string>{
                "info: The space of 2 files is free. The files are only online now.",
                "info: 2 files stay on this computer, because they are not the same as the online files.",
            }));
}

TEST(Sftp, LastSyncListingsDecideBeforeTimes) {
  namespace listings = wrenharbor_core::listings;
  wrenharbor_testing::TempDir served("wrenharbor-served");
  SftpServer server(served.path());
  Online o("sftp", "", {}, server.remote("acct"));
  auto& e = o.engine();
  o.account().online_only = {"Docs"};
  // Both files differ in time by far more than the tolerance; the listings of the last
  // sync show one of them unchanged on both sides and the other changed here.
  for (const char* name : {"Docs/listed.txt", "Docs/changed.txt"}) {
    write_file(served / name, "data");
    set_mtime(served / name, t0);
    write_file(o.local() / name, "data");
    set_mtime(o.local() / name, t0 + 30);
  }
  const fs::path work = settings::Settings::bisync_dir();
  const std::string session = listings::session_name(o.local(), o.account().remote_fs());
  fs::create_directories(work);
  write_file(listings::listing_file(work, session, "path1"),
             *listings::listing_line(4, {t0 + 30, 0}, "Docs/listed.txt") + "\n" +
                 *listings::listing_line(3, {t0 + 30, 0}, "Docs/changed.txt") + "\n");
  write_file(listings::listing_file(work, session, "path2"),
             *listings::listing_line(4, {t0, 0}, "Docs/listed.txt") + "\n" +
                 *listings::listing_line(4, {t0, 0}, "Docs/changed.txt") + "\n");
  o.account().pending_free = {"Docs"};
  e.free_up("acct");
  EXPECT_TRUE(fs::exists(o.local() / "Docs/listed.txt.wrenharbor"));
  EXPECT_EQ(read_file(o.local() / "Docs/changed.txt"), "data");
  EXPECT_EQ(texts(o.drain()),
            (std::vector<std::string>{
                "info: The space of 1 file is free. The file is only online now.",
                "info: 1 file stays on this computer, because it is not the same as the online file.",
            }));

  // While a sync holds the session the listings tell nothing, and the times decide.
  write_file(listings::lock_file(work, session), "{}");
  write_file(o.local() / "Docs/listed.txt", "data");
  set_mtime(o.local() / "Docs/listed.txt", t0 + 30);
  o.account().pending_free = {"Docs/listed.txt"};
  e.free_up("acct");
  EXPECT_EQ(read_file(o.local() / "Docs/listed.txt"), "data");
}

TEST(Sftp, DownloadsEnterTheListingsUnlessTheNameChangesForm) {
  wrenharbor_testing::TempDir served("wrenharbor-served");
  SftpServer server(served.path());
  Online o("sftp", "", {}, server.remote("acct"));
  auto& e = o.engine();
  o.account().online_only = {"Docs"};
  const std::string accented = "Docs/Cafe\xCC\x81.txt";
  for (const std::string& name : {std::string("Docs/plain.txt"), accented, std::string("Docs/later.txt")}) {
    write_file(served / name, "content");
    set_mtime(served / name, t0);
    write_file(o.local() / (name + ".wrenharbor"), "");
  }
  ondemand::OnDemand record;
  record.open_folders = {"Docs"};
  record.online_files = {"Docs/plain.txt", accented, "Docs/later.txt"};
  o.save(record);

  ASSERT_TRUE(e.start_download(o.account(), "Docs/plain.txt", false));
  ASSERT_TRUE(e.start_download(o.account(), accented, false));
  ASSERT_TRUE(e.start_download(o.account(), "Docs/later.txt", false));
  ASSERT_EQ(e.downloads.size(), 3u);
  EXPECT_EQ(e.downloads[0].size, 7u);
  ASSERT_TRUE(e.downloads[0].mod_time);
  // "later.txt" changes online once its copy is done, before the poll sees the job end.
  for (int i = 0; i < 100; ++i) {
    std::error_code ec;
    if (fs::file_size(o.local() / "Docs/.later.txt.partial.wrenharbor", ec) == 7) break;
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(300ms);
  set_mtime(served / "Docs/later.txt", t0 + 60);
  o.finish_downloads();
  EXPECT_EQ(read_file(o.local() / "Docs/later.txt"), "content");
  EXPECT_EQ(read_file(o.local() / "Docs/plain.txt"), "content");
  EXPECT_EQ(read_file(o.local() / accented), "content");
  const auto& lines = e.runtimes["acct"].downloaded_lines;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].first.find("\"Docs/plain.txt\""), std::string::npos) << lines[0].first;
  EXPECT_NE(lines[0].second.find("\"Docs/plain.txt\""), std::string::npos) << lines[0].second;
  EXPECT_NE(lines[0].second.find(" 7 "), std::string::npos) << lines[0].second;
}

}  // namespace
