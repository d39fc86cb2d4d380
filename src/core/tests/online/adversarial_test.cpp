// What the user, another program or the cloud does to a file while an on-demand operation
// works on it, against a real rclone daemon: no file of the user is ever lost or overwritten.

#include <gtest/gtest.h>

#include "online_fixture.hpp"

namespace {

using namespace online_tests;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;

const std::string form_c = "Caf\xC3\xA9.txt";
const std::string form_d = "Cafe\xCC\x81.txt";

// A link left at the hidden partial name must not carry the download into the file it
// points to: rclone writes that name in place.
TEST(Adversarial, ALinkAtThePartialNameNeverOverwritesItsTarget) {
  Online o;
  auto& e = o.engine();
  wrenharbor_testing::TempDir elsewhere{"wrenharbor-elsewhere"};
  write_file(elsewhere.path() / "precious.txt", "the user's own words");
  one_placeholder(o, "Docs/report.txt", "online report");
  fs::create_symlink(elsewhere.path() / "precious.txt", o.local() / "Docs/.report.txt.partial.wrenharbor");

  ASSERT_TRUE(e.start_download(o.account(), "Docs/report.txt", false));
  o.finish_downloads();
  EXPECT_EQ(read_file(elsewhere.path() / "precious.txt"), "the user's own words");
  EXPECT_EQ(read_file(o.local() / "Docs/report.txt"), "online report");
  EXPECT_FALSE(fs::exists(o.local() / "Docs/report.txt.wrenharbor"));
  EXPECT_FALSE(fs::is_symlink(o.local() / "Docs/.report.txt.partial.wrenharbor"));
}

// A folder that the user replaced by a link to another place: nothing is written there.
TEST(Adversarial, ADownloadIsNeverWrittenThroughALinkedFolder) {
  Online o;
  auto& e = o.engine();
  wrenharbor_testing::TempDir elsewhere{"wrenharbor-elsewhere"};
  o.account().online_only = {"Docs"};
  write_file(o.cloud() / "Docs/Sub/a.txt", "online a");
  write_file(elsewhere.path() / ".a.txt.partial.wrenharbor", "someone else's file");
  write_file(elsewhere.path() / "a.txt.wrenharbor", "");
  fs::create_directories(o.local() / "Docs");
  fs::create_directory_symlink(elsewhere.path(), o.local() / "Docs/Sub");
  ondemand::OnDemand record;
  record.open_folders = {"Docs", "Docs/Sub"};
  record.online_files = {"Docs/Sub/a.txt"};
  o.save(record);

  auto started = e.start_download(o.account(), "Docs/Sub/a.txt", false);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().render(), "the path Docs/Sub/a.txt leads outside the account folder");
  EXPECT_TRUE(e.downloads.empty());
  EXPECT_EQ(read_file(elsewhere.path() / ".a.txt.partial.wrenharbor"), "someone else's file");
  EXPECT_FALSE(fs::exists(elsewhere.path() / "a.txt"));
}

// While the download runs the user writes into the placeholder itself: the download lands
// beside it and the words stay.
TEST(Adversarial, WordsWrittenIntoThePlaceholderDuringTheDownloadStay) {
  Online o;
  auto& e = o.engine();
  one_placeholder(o, "Docs/notes.txt", "online notes");
  ASSERT_TRUE(e.start_download(o.account(), "Docs/notes.txt", false));
  write_file(o.local() / "Docs/notes.txt.wrenharbor", "typed into the placeholder");
  o.finish_downloads();
  EXPECT_EQ(read_file(o.local() / "Docs/notes.txt.wrenharbor"), "typed into the placeholder");
  EXPECT_EQ(read_file(o.local() / "Docs/notes.txt"), "online notes");
}

// While the download runs the user puts a real file under the item's name: it takes a
// conflict name, and the record forgets the placeholder.
TEST(Adversarial, AFileThatTookTheNameDuringTheDownloadGetsAConflictName) {
  Online o;
  auto& e = o.engine();
  one_placeholder(o, "Docs/plan.txt", "online plan");
  ASSERT_TRUE(e.start_download(o.account(), "Docs/plan.txt", false));
  // The file moves into place only when the tick sees the job end, which comes after this.
  fs::remove(o.local() / "Docs/plan.txt.wrenharbor");
  write_file(o.local() / "Docs/plan.txt", "my own plan");
  o.finish_downloads();
  EXPECT_EQ(read_file(o.local() / "Docs/plan.conflict1.txt"), "my own plan");
  EXPECT_EQ(read_file(o.local() / "Docs/plan.txt"), "online plan");
  EXPECT_FALSE(o.record().online_files.contains("Docs/plan.txt"));
}

// Two files whose names differ only in their normal form: freeing one never deletes the
// other, which was never compared.
TEST(Adversarial, FreeingUpNeverDeletesTheFileInTheOtherNormalForm) {
  Online o;
  auto& e = o.engine();
  auto& a = o.account();
  a.online_only = {"Docs"};
  write_file(o.cloud() / ("Docs/" + form_d), "DDDD");
  write_file(o.cloud() / ("Docs/" + form_c), "cccc");
  write_file(a.local_dir / ("Docs/" + form_d), "DDDD");
  write_file(a.local_dir / ("Docs/" + form_c), "CCCC");  // same size, other words: not the same
  a.pending_free = {"Docs"};

  e.free_up("acct");
  EXPECT_EQ(read_file(a.local_dir / ("Docs/" + form_c)), "CCCC");
  EXPECT_EQ(read_file(a.local_dir / ("Docs/" + form_d)), "DDDD");
  EXPECT_TRUE(o.record().online_files.empty());
}

// A file that the user replaced by a link before the free-up: the link and its target stay.
TEST(Adversarial, FreeingUpLeavesLinksAndWhatTheyPointTo) {
  Online o;
  auto& e = o.engine();
  auto& a = o.account();
  a.online_only = {"Docs"};
  wrenharbor_testing::TempDir elsewhere{"wrenharbor-elsewhere"};
  write_file(elsewhere.path() / "same.txt", "same");
  write_file(o.cloud() / "Docs/same.txt", "same");
  write_file(o.cloud() / "Docs/Linked/same.txt", "same");
  fs::create_directories(a.local_dir / "Docs");
  fs::create_symlink(elsewhere.path() / "same.txt", a.local_dir / "Docs/same.txt");
  fs::create_directory_symlink(elsewhere.path(), a.local_dir / "Docs/Linked");
  a.pending_free = {"Docs", "Docs/same.txt", "Docs/Linked"};

  e.free_up("acct");
  EXPECT_TRUE(fs::is_symlink(a.local_dir / "Docs/same.txt"));
  EXPECT_TRUE(fs::is_symlink(a.local_dir / "Docs/Linked"));
  EXPECT_EQ(read_file(elsewhere.path() / "same.txt"), "same");
  EXPECT_FALSE(fs::exists(elsewhere.path() / "same.txt.wrenharbor"));
  EXPECT_TRUE(o.record().online_files.empty());
}

// Between the comparisons and the replacements the user edits one equal file in place
// (same size) and deletes another: the edited file stays with its new words and is no
// longer taken for online-only; only the untouched file is freed.
TEST(Adversarial, FilesChangedAfterTheirComparisonStay) {
  Online o;
  auto& e = o.engine();
  auto& a = o.account();
  a.online_only = {"Docs"};
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    write_file(o.cloud() / "Docs" / name, "same words");
    write_file(a.local_dir / "Docs" / name, "same words");
    set_mtime(a.local_dir / "Docs" / name, 1'600'000'000);
  }
  a.pending_free = {"Docs"};
  std::vector<Event> seen;
  const fs::path docs = a.local_dir / "Docs";
  e.emitter = engine::Emitter(e.emitter.events(), [&] {
    for (auto& event : o.drain()) {
      const auto* progress = event.get<Event::SyncProgress>();
      // The last file's progress: the first two are compared already.
      if (progress && progress->status == "Freeing up space: 2 of 3 files") {
        write_file(docs / "a.txt", "SAME WORDS");
        fs::remove(docs / "b.txt");
      }
      seen.push_back(std::move(event));
    }
  });

  e.free_up("acct");
  EXPECT_EQ(read_file(docs / "a.txt"), "SAME WORDS");
  EXPECT_FALSE(fs::exists(docs / "a.txt.wrenharbor"));
  EXPECT_FALSE(fs::exists(docs / "c.txt"));
  EXPECT_TRUE(fs::exists(docs / "c.txt.wrenharbor"));
  const auto online = o.record().online_files;
  EXPECT_FALSE(online.contains("Docs/a.txt"));
  EXPECT_TRUE(online.contains("Docs/c.txt"));
  EXPECT_EQ(texts(seen), (std::vector<std::string>{
                             "info: The space of 1 file is free. The file is only online now.",
                             "info: 1 file stays on this computer, because it is not the same as the online file.",
                         }));
}

// The online file is replaced by a new version while its download runs: rclone's check
// of the copy fails, nothing lands under the file's name, and the placeholder is back.
TEST(Adversarial, AnOnlineFileReplacedDuringItsDownloadNeverLandsHalfWritten) {
  Online o;
  auto& e = o.engine();
  one_placeholder(o, "Docs/big.bin", std::string(2 << 20, 'w'));
  ASSERT_TRUE(e.rclone.client().call("core/bwlimit", {{"rate", "1M"}}));
  ASSERT_TRUE(e.start_download(o.account(), "Docs/big.bin", false));
  o.drain();
  const fs::path partial = o.local() / "Docs/.big.bin.partial.wrenharbor";
  for (int i = 0; i < 200; ++i) {  // until the copy has begun
    std::error_code ec;
    if (fs::file_size(partial, ec) > 0 && !ec) break;
    std::this_thread::sleep_for(50ms);
  }
  fs::remove(o.cloud() / "Docs/big.bin");
  write_file(o.cloud() / "Docs/big.bin", std::string(2 << 20, 'n'));
  ASSERT_TRUE(e.rclone.client().call("core/bwlimit", {{"rate", "off"}}));
  auto said = texts(o.finish_downloads());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("error: Cannot download Docs/big.bin: ")) << said[0];
  EXPECT_FALSE(fs::exists(o.local() / "Docs/big.bin"));
  EXPECT_TRUE(fs::exists(o.local() / "Docs/big.bin.wrenharbor"));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(o.record().online_files.contains("Docs/big.bin"));
}

// An open folder that the user replaced by a file of the same name, on a provider whose
// deletions go ahead without asking: the file stays as it is, and nothing is deleted or
// moved online.
TEST(Adversarial, AnOpenFolderReplacedByAFileDeletesNothingOnline) {
  Online o;
  auto& e = o.engine();
  o.account().online_only = {"Docs"};
  write_file(o.cloud() / "Docs/Sub/x.txt", "online x");
  write_file(o.cloud() / "Docs/Sub/y.txt", "online y");
  write_file(o.local() / "Docs/Sub/x.txt.wrenharbor", "");
  write_file(o.local() / "Docs/Sub/y.txt.wrenharbor", "");
  ondemand::OnDemand record;
  record.open_folders = {"Docs", "Docs/Sub"};
  record.online_files = {"Docs/Sub/x.txt", "Docs/Sub/y.txt"};
  record.record_ids(o.local(), o.account().ondemand_roots());
  o.save(record);
  ASSERT_TRUE(o.record().ids.contains("Docs/Sub"));
  ASSERT_TRUE(o.record().ids.contains("Docs/Sub/x.txt"));

  fs::remove_all(o.local() / "Docs/Sub");
  write_file(o.local() / "Docs/Sub", "the user's file");
  ASSERT_TRUE(e.refresh_placeholders("acct"));
  EXPECT_EQ(read_file(o.local() / "Docs/Sub"), "the user's file");
  EXPECT_EQ(read_file(o.cloud() / "Docs/Sub/x.txt"), "online x");
  EXPECT_EQ(read_file(o.cloud() / "Docs/Sub/y.txt"), "online y");
  EXPECT_TRUE(o.account().pending_deletes.empty());
  for (const auto& said : o.messages()) EXPECT_EQ(said.find("online too"), std::string::npos) << said;
}

}  // namespace
