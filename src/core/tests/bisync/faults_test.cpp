// Faults seen from outside: folders that cannot be read, names rclone reports in its own
// encoding or leaves out with only a log line, a full sync's change list, an emptied
// account folder, and a damaged record of the files that are only online.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "bisync_fixture.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/snapshot.hpp"
#include "wrenharbor_testing/permissions.hpp"

namespace bisync_tests {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// An rclone that runs without the power to read every folder, as it does for any user who
// is not root; as root, the tests would otherwise never see a folder it cannot read.
class RcloneAsAUser {
 public:
  RcloneAsAUser() {
    const fs::path real = wrenharbor_testing::rclone_program();
    write_file(program(),
               "#!/bin/sh\n"
               "if [ \"$(id -u)\" = 0 ]; then\n"
               "  exec setpriv --inh-caps=-dac_override,-dac_read_search "
               "--bounding-set=-dac_override,-dac_read_search '" +
                   real.string() +
                   "' \"$@\"\n"
                   "fi\n"
                   "exec '" +
                   real.string() + "' \"$@\"\n");
    fs::permissions(program(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  }
  fs::path program() const { return dir_ / "rclone"; }
  // The settings line that makes the engine use it.
  std::string setting() const { return "rclone_path = \"" + program().string() + "\"\n"; }

 private:
  wrenharbor_testing::TempDir dir_{"wrenharbor-rclone-user"};
};

// A folder that nobody but root can read, made readable again when the test is done.
class Unreadable {
 public:
  explicit Unreadable(fs::path folder) : folder_(std::move(folder)) { ::chmod(folder_.c_str(), 0); }
  ~Unreadable() { restore(); }
  void restore() { ::chmod(folder_.c_str(), 0755); }

 private:
  fs::path folder_;
};

bool any_conflict_copy(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().find(".conflict") != std::string::npos) return true;
  return false;
}

std::vector<std::string> changed_paths(const std::vector<Event>& events) {
  std::vector<std::string> paths;
  for (const auto* changes : all<Event::SyncChanges>(events))
    for (const auto& change : changes->changes) paths.push_back(change.path);
  return paths;
}

// A folder that rclone cannot list, here or online, is named once and left out; the rest of
// the account syncs, and what the user deleted on either side stays deleted, run after run.
// When the folder can be read again, it syncs as before, without conflict copies.
TEST(BisyncFaults, AnUnreadableFolderIsNamedLeftOutAndUndoesNoDeletion) {
  for (bool here : {true, false}) {
    SCOPED_TRACE(here ? "unreadable here" : "unreadable online");
    RcloneAsAUser rclone;
    Bisync fx(1, "dropbox", rclone.setting());
    fx.account().pinned.insert("Locked");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) write_file(fx.local() / name, name);
    write_file(fx.local() / "Locked" / "inside.txt", "inside");
    write_file(fx.local() / "Locked" / "Deeper" / "more.txt", "more");
    auto first = fx.until_sync_ends();
    ASSERT_TRUE(ended(first)->success) << ended(first)->text << "\n" << joined(messages(first));

    fs::remove(fx.local() / "a.txt");  // deleted here
    fs::remove(fx.cloud() / "b.txt");  // deleted online
    write_file(fx.local() / "new.txt", "new");
    const fs::path locked = (here ? fx.local() : fx.cloud()) / "Locked";
    Unreadable unreadable(locked);
    std::vector<Event> run;
    {
      wrenharbor_testing::PermissionsApply as_a_user;
      run = fx.sync();
    }
    const auto texts = messages(run);
    ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(texts);
    const std::string named = here ? "info: Wrenharbor cannot read the folder \"Locked\" on this computer: permission denied."
                                   : "info: Wrenharbor cannot read the folder \"Locked\" online: permission denied.";
    EXPECT_THAT(texts, Contains(HasSubstr(named))) << joined(texts);
    EXPECT_THAT(texts, Not(Contains(HasSubstr("full resync")))) << joined(texts);
    EXPECT_FALSE(fs::exists(fx.cloud() / "a.txt"));
    EXPECT_FALSE(fs::exists(fx.local() / "b.txt"));
    EXPECT_EQ(read_file(fx.cloud() / "new.txt"), "new");
    for (const auto& path : changed_paths(run)) EXPECT_FALSE(path.starts_with("Locked")) << path;

    std::vector<Event> again;
    {
      wrenharbor_testing::PermissionsApply as_a_user;
      again = fx.sync();
    }
    ASSERT_TRUE(ended(again)->success) << ended(again)->text << "\n" << joined(messages(again));
    EXPECT_THAT(messages(again), Not(Contains(HasSubstr("cannot read the folder"))));
    EXPECT_FALSE(fs::exists(fx.cloud() / "a.txt"));
    EXPECT_FALSE(fs::exists(fx.local() / "b.txt"));

    unreadable.restore();
    auto readable = fx.sync();
    ASSERT_TRUE(ended(readable)->success) << ended(readable)->text << "\n" << joined(messages(readable));
    for (const fs::path& side : {fx.local(), fx.cloud()}) {
      EXPECT_EQ(read_file(side / "Locked" / "inside.txt"), "inside");
      EXPECT_EQ(read_file(side / "Locked" / "Deeper" / "more.txt"), "more");
      EXPECT_FALSE(any_conflict_copy(side));
    }
    EXPECT_FALSE(fs::exists(fx.cloud() / "a.txt"));
    EXPECT_FALSE(fs::exists(fx.local() / "b.txt"));
    write_file(fx.local() / "Locked" / "later.txt", "later");
    ASSERT_TRUE(ended(fx.sync())->success);
    EXPECT_EQ(read_file(fx.cloud() / "Locked" / "later.txt"), "later");
  }
}

// The account's folder itself cannot be read: every run stops with its name, and none
// turns into a full sync that would bring back what the user deleted online.
TEST(BisyncFaults, AnUnreadableAccountFolderStopsEachRunWithItsName) {
  RcloneAsAUser rclone;
  Bisync fx(1, "dropbox", rclone.setting());
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(fx.local() / name, name);
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  ASSERT_TRUE(ended(fx.sync())->success);
  fs::remove(fx.cloud() / "a.txt");
  {
    Unreadable unreadable(fx.local());
    for (int i = 0; i < 2; ++i) {
      wrenharbor_testing::PermissionsApply as_a_user;
      auto run = fx.sync();
      EXPECT_FALSE(ended(run)->success);
      EXPECT_THAT(ended(run)->text, HasSubstr("Wrenharbor cannot read the folder " + fx.local().string() +
                                              ": permission denied."));
      EXPECT_THAT(messages(run), Not(Contains(HasSubstr("full resync"))));
    }
  }
  auto run = fx.sync();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(messages(run));
  EXPECT_FALSE(fs::exists(fx.local() / "a.txt"));
  EXPECT_FALSE(fs::exists(fx.cloud() / "a.txt"));
}

// rclone writes a line feed in a name as "␊": each file is reported once, under the name it
// has here, and the count of changed files is the number of files.
TEST(BisyncFaults, NamesAreReportedOnceUnderTheirRealNames) {
  Bisync fx(1, "dropbox");
  // (rclone itself cannot copy a name with a real quote mark "‛" between two local folders.)
  const std::vector<std::string> names = {"line\nfeed.txt", "tab\there.txt", "real \xE2\x90\x8A symbol.txt",
                                          "del\x7F.txt", "plain.txt"};
  for (const auto& name : names) write_file(fx.cloud() / name, "x");
  for (int i = 0; i < 6; ++i) write_file(fx.cloud() / ("same" + std::to_string(i) + ".txt"), "same");
  auto first = fx.until_sync_ends();
  ASSERT_TRUE(ended(first)->success) << ended(first)->text << "\n" << joined(messages(first));
  // The list kept for the next run holds them under their real names too.
  ASSERT_TRUE(fx.runtime().snapshot);
  EXPECT_EQ(*fx.runtime().snapshot, wrenharbor_core::snapshot::Snapshot::take(fx.account()));
  for (const auto& name : names) write_file(fx.cloud() / name, "changed online");
  for (const auto& name : names) set_mtime(fx.cloud() / name, 1900000000);
  auto run = fx.sync();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(messages(run));
  auto paths = changed_paths(run);
  std::sort(paths.begin(), paths.end());
  auto expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(ended(run)->text, "The sync is complete. 5 files changed.");
  for (const auto& name : names) EXPECT_EQ(read_file(fx.local() / name), "changed online") << name;
  EXPECT_EQ(*fx.runtime().snapshot, wrenharbor_core::snapshot::Snapshot::take(fx.account()));
}

TEST(BisyncFaults, LocalNamesDecodeRclonesEncoding) {
  struct Case {
    std::string reported;
    std::string real;
  };
  const std::vector<Case> cases = {
      {"line\xE2\x90\x8A" "feed", "line\nfeed"},
      {"\xE2\x90\x81\xE2\x90\x9F", "\x01\x1F"},
      {"del\xE2\x90\xA1", "del\x7F"},
      {"\xE2\x80\x9B\xE2\x90\x8A", "\xE2\x90\x8A"},  // a real "␊"
      {"\xE2\x80\x9B\xE2\x80\x9B", "\xE2\x80\x9B"},  // a real "‛"
      {"\xE2\x80\x9Bx", "\xE2\x80\x9Bx"},            // a quote mark before nothing encoded stays
      {"\xE2\x90\x80", "\xE2\x90\x80"},              // "␀" is not encoded by rclone
      {"caf\xC3\xA9 / \xEF\xBC\x8A", "caf\xC3\xA9 / \xEF\xBC\x8A"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrenharbor_core::rclone::local_name(c.reported), c.real) << c.reported;
}

// The other way round, as rclone's local backend lists the names (seen with `rclone lsf`): a
// real quote mark is doubled, whatever follows it.
TEST(BisyncFaults, RcloneNamesEncodeAsRcloneLists) {
  struct Case {
    std::string real;
    std::string listed;
  };
  const std::vector<Case> cases = {
      {"line\nfeed", "line\xE2\x90\x8A" "feed"},
      {"\x01\x1F\t\r", "\xE2\x90\x81\xE2\x90\x9F\xE2\x90\x89\xE2\x90\x8D"},
      {"del\x7F", "del\xE2\x90\xA1"},
      {"\xE2\x90\x8A", "\xE2\x80\x9B\xE2\x90\x8A"},
      {"a\xE2\x80\x9B" "b", "a\xE2\x80\x9B\xE2\x80\x9B" "b"},
      {"\xE2\x90\x80 \xE2\x90\xA0 \xC2\x85 caf\xC3\xA9", "\xE2\x90\x80 \xE2\x90\xA0 \xC2\x85 caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrenharbor_core::rclone::rclone_name(c.real), c.listed) << c.listed;
    EXPECT_EQ(wrenharbor_core::rclone::local_name(c.listed), c.real) << c.listed;
  }
}

// Two names online that differ only in their Unicode form: rclone syncs one; the user is told
// once in each run, naming both. A symbolic link here is told once, naming it.
TEST(BisyncFaults, NamesRcloneLeavesOutAreTold) {
  Bisync fx(1, "dropbox");
  const std::string composed = "caf\xC3\xA9.txt";
  const std::string decomposed = "cafe\xCC\x81.txt";
  write_file(fx.cloud() / composed, "one");
  write_file(fx.cloud() / decomposed, "two");
  write_file(fx.local() / "target.txt", "t");
  fs::create_symlink("target.txt", fx.local() / "link.txt");
  fs::create_directories(fx.local() / "Real");
  fs::create_directory_symlink("Real", fx.local() / "Folder link");
  const std::string duplicate = "info: Two files are named \"" + composed + "\" and \"" + decomposed + "\"";

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    auto events = run == 0 ? fx.until_sync_ends() : fx.sync();
    ASSERT_TRUE(ended(events)->success) << ended(events)->text << "\n" << joined(messages(events));
    const auto texts = messages(events);
    EXPECT_EQ(std::ranges::count_if(texts, [&](const std::string& t) { return t.starts_with(duplicate); }), 1)
        << joined(texts);
    const std::string link = "info: Wrenharbor does not sync symbolic links, so \"link.txt\" stays only on this computer.";
    const std::string folder_link =
        "info: Wrenharbor does not sync symbolic links, so \"Folder link\" stays only on this computer.";
    EXPECT_EQ(std::ranges::count(texts, link), run == 0 ? 1 : 0) << joined(texts);
    EXPECT_EQ(std::ranges::count(texts, folder_link), run == 0 ? 1 : 0) << joined(texts);
  }
  EXPECT_FALSE(fs::exists(fx.cloud() / "link.txt"));
}

// A full sync after the work files were lost brings back a file deleted here: it is listed
// as brought here, never as deleted online.
TEST(BisyncFaults, AFullSyncListsNoDeletionOnline) {
  Bisync fx(1, "dropbox");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(fx.local() / name, name);
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  ASSERT_TRUE(ended(fx.sync())->success);
  fs::remove(fx.local() / "a.txt");
  fs::remove_all(fx.work_dir());
  auto run = fx.sync();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(messages(run));
  EXPECT_EQ(read_file(fx.local() / "a.txt"), "a.txt");
  for (const auto* changes : all<Event::SyncChanges>(run))
    for (const auto& change : changes->changes)
      EXPECT_NE(change.kind, wrenharbor_core::snapshot::ChangeKind::DeletedOnline) << change.path;
  EXPECT_THAT(changed_paths(run), Contains("a.txt"));
}

// An emptied account folder, after the lists of the last sync had an older copy: the user
// learns what happened, and the files come back; nothing is deleted online.
TEST(BisyncFaults, AnEmptiedFolderIsToldAndItsFilesComeBack) {
  for (bool here : {true, false}) {
    SCOPED_TRACE(here ? "emptied here" : "emptied online");
    Bisync fx(1, "dropbox");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(fx.local() / name, name);
    ASSERT_TRUE(ended(fx.until_sync_ends())->success);
    write_file(fx.local() / "d.txt", "d.txt");
    ASSERT_TRUE(ended(fx.sync())->success);
    const fs::path emptied = here ? fx.local() : fx.cloud();
    for (const auto& entry : fs::directory_iterator(emptied)) fs::remove_all(entry.path());

    auto run = fx.sync();
    const auto texts = messages(run);
    ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(texts);
    const std::string told = here ? "info: The folder " + fx.local().string() + " is empty, but it held files at the last sync."
                                  : "info: The online folder of this account is empty, but it held files at the last sync.";
    EXPECT_THAT(texts, Contains(HasSubstr(told))) << joined(texts);
    for (const fs::path& side : {fx.local(), fx.cloud()})
      for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) EXPECT_EQ(read_file(side / name), name);
    EXPECT_TRUE(ended(fx.sync())->success);
  }
}

// A record of the files that are only online that is no longer JSON: it is kept aside, the
// user is told once, the sync goes on with placeholders made again, and nothing is deleted
// online, also not a placeholder the user deletes in the same run.
TEST(BisyncFaults, ADamagedOnDemandRecordIsSetAsideAndDeletesNothing) {
  Bisync fx(1, "dropbox");
  fx.account().online_only.insert("Docs");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(fx.cloud() / "Docs" / name, name);
  write_file(fx.cloud() / "Docs" / "Sub" / "s.txt", "s");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  ASSERT_TRUE(fs::exists(fx.local() / "Docs" / "a.txt.wrenharbor"));
  ASSERT_TRUE(fs::exists(fx.local() / "Docs" / "Sub.wrenharbor"));

  const fs::path record = wrenharbor_core::ondemand::OnDemand::file("a1");
  write_file(record, "{\"open_folders\": [\"Docs\"], \"online_f");
  fs::remove(fx.local() / "Docs" / "b.txt.wrenharbor");
  fs::remove(fx.local() / "Docs" / "Sub.wrenharbor");
  auto run = fx.sync();
  const auto texts = messages(run);
  ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(texts);
  const fs::path aside = record.parent_path() / "ondemand-a1.damaged.json";
  EXPECT_THAT(texts, Contains(HasSubstr("info: The list of the files that are only online was damaged"))) << joined(texts);
  EXPECT_THAT(texts, Contains(HasSubstr(aside.string()))) << joined(texts);
  EXPECT_EQ(read_file(aside), "{\"open_folders\": [\"Docs\"], \"online_f");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    EXPECT_EQ(read_file(fx.cloud() / "Docs" / name), name);
    EXPECT_TRUE(fs::exists(fx.local() / "Docs" / (std::string(name) + ".wrenharbor"))) << name;
  }
  EXPECT_EQ(read_file(fx.cloud() / "Docs" / "Sub" / "s.txt"), "s");
  EXPECT_TRUE(fx.account().pending_deletes.empty());

  auto next = fx.sync();
  ASSERT_TRUE(ended(next)->success) << ended(next)->text;
  EXPECT_THAT(messages(next), Not(Contains(HasSubstr("was damaged"))));
  // From now on the new record knows the placeholders again.
  fs::remove(fx.local() / "Docs" / "c.txt.wrenharbor");
  auto deleted = fx.sync();
  ASSERT_TRUE(ended(deleted)->success) << ended(deleted)->text;
  EXPECT_FALSE(fs::exists(fx.cloud() / "Docs" / "c.txt"));
}

}  // namespace
}  // namespace bisync_tests
