// settings.toml: defaults, round trip, refusals and the migration of the older layout.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_testing/permissions.hpp"
#include "wrenharbor_testing/process.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wrenharbor_core::settings;
using wrenharbor_core::conflicts::Conflict;
using wrenharbor_core::conflicts::ConflictCopy;
using wrenharbor_core::conflicts::Side;
using wrenharbor_testing::read_file;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;

// Masks out the file type, so that the result compares directly with octal permissions. A failed
// stat is reported as a test failure with the path.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

// Settings that are hard to write correctly: quotes, a backslash, a line feed, a tab, accented
// letters and values that differ from the defaults, so that a field lost on the way cannot pass
// unnoticed.
Settings sample() {
  Settings settings;
  settings.rclone_path = "/opt/rclone \"beta\"";
  settings.sync_interval_minutes = 30;
  settings.download_blocked_files = true;
  settings.start_at_login = false;
  Account first;
  first.id = "onedrive";
  first.name = "Work \\ \"files\"\n";
  first.remote_path = "Team/Docs";
  first.local_dir = "/home/me/Wrenharbor/Café";
  first.pinned = {"A", "A/B", "Zürich"};
  first.online_only = {"Photos"};
  first.root_on_demand = true;
  // A set that holds one empty path is not the same as an empty set, and the file has to keep the
  // difference.
  first.pending_free = {""};
  first.unreadable = {"Broken\t"};
  first.needs_resync = false;
  first.remote_user = "me@example.org";
  first.conflicts = {
      Conflict{"a.txt", {ConflictCopy{"a.conflict1.txt", Side::Here}, ConflictCopy{"a.conflict2.txt", std::nullopt}}},
      Conflict{"b.txt", {}},
  };
  Account second;
  second.id = "dropbox-2";
  second.provider = "dropbox";
  settings.accounts = {first, second};
  return settings;
}

TEST(SettingsFile, MissingFileGivesTheDefaults) {
  TempDir dir;
  // Without a settings file nothing is swept, not even an old leftover.
  const fs::path leftover = dir / ".settings.toml.1-1.vetra_tmp";
  write_file(leftover, "old");
  // Two hours is old enough for a load to remove this file when a settings file exists, so its
  // survival here is due to the missing settings file alone.
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(2));
  auto settings = Settings::load_from(dir.path());
  ASSERT_TRUE(settings) << settings.error().render();
  EXPECT_EQ(*settings, Settings{});
  EXPECT_EQ(settings->sync_interval_minutes, 10u);
  EXPECT_TRUE(settings->start_at_login);
  EXPECT_TRUE(settings->check_updates);
  EXPECT_FALSE(settings->download_blocked_files);
  EXPECT_TRUE(settings->accounts.empty());
  EXPECT_TRUE(fs::exists(leftover));
  // Loading must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(dir / "settings.toml"));
}

TEST(SettingsFile, RoundTripKeepsEveryFieldAndWritesPrivately) {
  TempDir dir;
  // Neither level of this folder exists yet, so the save has to create both before it can write.
  const fs::path folder = dir / "config" / "wrenharbor";
  const Settings settings = sample();
  ASSERT_TRUE(settings.save_to(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "settings.toml"), 0600u);
  auto loaded = Settings::load_from(folder);
  ASSERT_TRUE(loaded) << loaded.error().render();
  // Compares whole objects, so a field added to the settings is covered as soon as its type takes
  // part in the comparison.
  EXPECT_EQ(*loaded, settings);

  // Keys in record order, an absent side left out.
  const std::string text = read_file(folder / "settings.toml");
  // The expected order of the keys in the text. The headers of nested tables stand last, because
  // in TOML the keys after a header belong to that header's table.
  std::vector<std::string> keys = {"rclone_path", "sync_interval_minutes", "download_blocked_files",
                                   "start_at_login", "check_updates", "[[accounts]]", "id =", "name =",
                                   "provider =", "remote_path =", "local_dir =", "pinned =", "online_only =",
                                   "root_on_demand =", "pending_free =", "pending_deletes =", "pending_pin =",
                                   "pending_unpin =", "local_only =", "needs_resync =", "awaiting_selection =",
                                   "blocked_files =", "skipped_files =", "unreadable =", "needs_sign_in =",
                                   "remote_user =", "[[accounts.conflicts]]", "[[accounts.conflicts.copies]]"};
  std::size_t at = 0;
  for (const auto& key : keys) {
    // Each search begins where the last one matched, so a key that was written too early is not
    // found and the test fails with the offset.
    auto found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after offset " << at << " in\n" << text;
    at = found;
  }
  auto second_copy = text.find("path = \"a.conflict2.txt\"");
  ASSERT_NE(second_copy, std::string::npos);
  // This copy is the last one in the file, so the word must not occur anywhere after it. A missing
  // side is left out instead of being written as an empty value.
  EXPECT_EQ(text.find("from", second_copy), std::string::npos) << text;
  EXPECT_NE(text.find("copies = []"), std::string::npos);
  EXPECT_NE(text.find("conflicts = []"), std::string::npos);
}

TEST(SettingsFile, SaveNarrowsAnExistingFolderAndKeepsTheFileMode) {
  TempDir dir;
  fs::create_directories(dir / "s");
  ::chmod((dir / "s").c_str(), 0755);
  write_file(dir / "s" / "settings.toml", "");
  ::chmod((dir / "s" / "settings.toml").c_str(), 0640);
  ASSERT_TRUE(Settings{}.save_to(dir / "s"));
  EXPECT_EQ(mode_of(dir / "s"), 0700u);
  // A new file gets 0600, but the mode of an existing one belongs to its owner and is carried over
  // to the replacement.
  EXPECT_EQ(mode_of(dir / "s" / "settings.toml"), 0640u);
}

TEST(SettingsFile, LoadSweepsOldTemporaryFilesOnly) {
  TempDir dir;
  write_file(dir / "settings.toml", "");
  write_file(dir / ".settings.toml.1-1.vetra_tmp", "old");
  write_file(dir / ".settings.toml.1-2.vetra_tmp", "new");
  // Only this leftover is aged past the limit. The other one is minutes old at most and could
  // belong to a save that is still in progress, so it must stay.
  fs::last_write_time(dir / ".settings.toml.1-1.vetra_tmp",
                      fs::file_time_type::clock::now() - std::chrono::hours(2));
  ASSERT_TRUE(Settings::load_from(dir.path()));
  EXPECT_FALSE(fs::exists(dir / ".settings.toml.1-1.vetra_tmp"));
  EXPECT_TRUE(fs::exists(dir / ".settings.toml.1-2.vetra_tmp"));
}

TEST(SettingsFile, MissingKeysTakeTheirDefaultsAndUnknownKeysAreDropped) {
  TempDir dir;
  // Unknown keys stand at three levels here: at the top, in an account and in a conflict. The
  // account names neither a provider nor a folder, so both must come from the defaults.
  write_file(dir / "settings.toml",
             "sync_interval_minutes = 30\nfuture = 1\n[[accounts]]\nid = \"one\"\nname = \"One\"\nextra = [1]\n"
             "[[accounts.conflicts]]\npath = \"x\"\nodd = true\n[[accounts.conflicts.copies]]\npath = \"x.conflict1\"\n");
  auto settings = Settings::load_from(dir.path());
  ASSERT_TRUE(settings) << settings.error().render();
  EXPECT_EQ(settings->sync_interval_minutes, 30u);
  EXPECT_TRUE(settings->start_at_login);
  ASSERT_EQ(settings->accounts.size(), 1u);
  const Account& account = settings->accounts[0];
  EXPECT_EQ(account.provider, "onedrive");
  EXPECT_EQ(account.local_dir, Account::default_local_dir());
  EXPECT_EQ(account.local_dir.filename(), "OneDrive");
  // An account with no record of its state has to start with a full resync, hence the default of
  // true.
  EXPECT_TRUE(account.needs_resync);
  ASSERT_EQ(account.conflicts.size(), 1u);
  EXPECT_EQ(account.conflicts[0].copies, (std::vector<ConflictCopy>{{"x.conflict1", std::nullopt}}));

  ASSERT_TRUE(settings->save_to(dir.path()));
  const std::string text = read_file(dir / "settings.toml");
  // Saving writes known keys only. The word from is absent as well, since the copy has no side.
  for (const char* gone : {"future", "extra", "odd", "from"}) EXPECT_EQ(text.find(gone), std::string::npos) << gone;
}

// The same records can be written as inline tables in one line. Both notations must lead to the
// same conflicts.
TEST(SettingsFile, InlineConflictRecordsAreRead) {
  auto settings = Settings::from_toml(
      "[[accounts]]\nid = \"a\"\nconflicts = [{path = \"f\", copies = [{path = \"f.conflict1\", from = \"online\"}]}]\n");
  ASSERT_TRUE(settings) << settings.error().render();
  EXPECT_EQ(settings->accounts[0].conflicts,
            (std::vector<Conflict>{Conflict{"f", {ConflictCopy{"f.conflict1", Side::Online}}}}));
}

TEST(SettingsFile, UnreadableTextsFailUnderTheFileContext) {
  // The text is a whole settings file, and its load must fail for the reason that cause names.
  struct Case {
    const char* text;
    const char* cause;  // a piece of the innermost text
  };
  // The rows go from wrong types and duplicate keys to entries of the wrong shape and ids that are
  // refused. The side must be spelled in lower case, so "Here" fails. The older layout's remote
  // becomes an account id and is therefore held to the same check.
  const Case cases[] = {
      {"sync_interval_minutes = \"30\"\n", "sync_interval_minutes"},
      {"sync_interval_minutes = -1\n", "sync_interval_minutes"},
      {"check_updates = true\ncheck_updates = false\n", "check_updates"},
      {"[[accounts]]\nid = \"a\"\nname = \"x\"\nname = \"y\"\n", "name"},
      {"[[accounts]]\nid = \"a\"\npinned = [\"x\", 1]\n", "pinned"},
      {"accounts = 3\n", "struct Account"},
      {"[[accounts]]\nid = \"a\"\nconflicts = [1]\n", "struct Conflict"},
      {"[[accounts]]\nid = \"a\"\n[[accounts.conflicts]]\ncopies = [\"x\"]\n", "struct ConflictCopy"},
      {"[[accounts]]\nid = \"a\"\n[[accounts.conflicts]]\npath = \"f\"\n[[accounts.conflicts.copies]]\n"
       "path = \"f.conflict1\"\nfrom = \"Here\"\n",
       "Here"},
      {"[[accounts]]\nname = \"no id\"\n", "not a valid rclone remote name"},
      {"[[accounts]]\nid = \"../x\"\n", "not a valid rclone remote name"},
      {"[[accounts]]\nid = \":local\"\n", "not a valid rclone remote name"},
      {"[[accounts]]\nid = \"a/b\"\n", "not a valid rclone remote name"},
      {"remote = \"x:y\"\n", "not a valid rclone remote name"},
      {"this is not toml\n", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "settings.toml", c.text);
    auto settings = Settings::load_from(dir.path());
    ASSERT_FALSE(settings) << c.text;
    const auto& chain = settings.error().chain();
    // At least two entries are needed: the context that names the file and the cause below it.
    ASSERT_GE(chain.size(), 2u) << c.text;
    EXPECT_EQ(chain.front(), "cannot read " + (dir / "settings.toml").string()) << c.text;
    EXPECT_NE(chain.back().find(c.cause), std::string::npos) << c.text << " -> " << chain.back();
  }
}

TEST(SettingsFile, AFileWhoseStatusCannotBeReadIsAnErrorNotTheDefaults) {
  TempDir dir;
  // A link to itself makes the status call fail with an error other than "not found". Taken for a
  // missing file, it would yield the defaults, and the next save would replace the user's settings
  // with them.
  fs::create_symlink("settings.toml", dir / "settings.toml");  // a loop: ELOOP
  auto looped = Settings::load_from(dir.path());
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().outer(), "cannot read " + (dir / "settings.toml").string());
  fs::remove(dir / "settings.toml");
  // A folder under the file's name exists, so it is not a missing file either. A save must fail
  // too and leave the folder in place.
  fs::create_directories(dir / "settings.toml");
  auto folder = Settings::load_from(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().outer(), "cannot read " + (dir / "settings.toml").string());
  EXPECT_FALSE(Settings{}.save_to(dir.path()));
  EXPECT_TRUE(fs::is_directory(dir / "settings.toml"));

  fs::remove(dir / "settings.toml");
  ASSERT_EQ(::mkfifo((dir / "settings.toml").c_str(), 0600), 0);  // reading it would wait forever
  auto pipe = Settings::load_from(dir.path());
  ASSERT_FALSE(pipe);
  // The file type has to be checked before the file is opened for reading, and the sentence names
  // that reason.
  EXPECT_EQ(pipe.error().render(), "cannot read " + (dir / "settings.toml").string() + ": not a regular file");
  fs::remove(dir / "settings.toml");
  // The link leads to a device and not to a regular file. A loader that simply read to the end
  // would fill the memory here.
  fs::create_symlink("/dev/zero", dir / "settings.toml");  // data without end
  EXPECT_FALSE(Settings::load_from(dir.path()));

  const fs::path too_long = dir / std::string(300, 'x');  // ENAMETOOLONG, also for root
  auto named = Settings::load_from(too_long);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().outer(), "cannot read " + (too_long / "settings.toml").string());
}

TEST(SettingsFile, AFileInAFolderThatCannotBeSearchedIsAnError) {
  TempDir locked;
  write_file(locked / "s" / "settings.toml", "sync_interval_minutes = 5\n");
  ::chmod((locked / "s").c_str(), 0);
  // The lambda limits the guard to the load itself. The mode is restored before the first
  // assertion, because a failed ASSERT leaves the test at once and would leave behind a folder
  // that cannot be cleaned up.
  auto denied = [&] {
    wrenharbor_testing::PermissionsApply as_a_user;
    return Settings::load_from(locked / "s");
  }();
  ::chmod((locked / "s").c_str(), 0700);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().outer(), "cannot read " + (locked / "s" / "settings.toml").string());
}

TEST(SettingsFile, OnlyAReadableTextIsSaved) {
  TempDir dir;
  Settings settings;
  settings.accounts.push_back(Account{});
  settings.accounts[0].id = "a";
  // The byte 0xFF never occurs in UTF-8, so this path cannot be written as TOML text.
  settings.accounts[0].local_dir = fs::path(std::string("/home/\xff"));
  write_file(dir / "settings.toml", "sync_interval_minutes = 7\n");
  auto saved = settings.save_to(dir.path());
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().render().find("local_dir"), std::string::npos);
  EXPECT_EQ(saved.error().render(), "the value of \"local_dir\" is not valid UTF-8");
  // The old content is still there, which shows that the check comes before any writing.
  EXPECT_EQ(read_file(dir / "settings.toml"), "sync_interval_minutes = 7\n");

  // Nor is an account id that a later load would refuse.
  settings.accounts[0].local_dir = "/home/me";
  // A slash in the id would also end up in the names of the per-account files, which are built
  // from it.
  settings.accounts[0].id = "a/b";
  auto refused = settings.save_to(dir.path());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().render().find("not a valid rclone remote name"), std::string::npos);
  EXPECT_EQ(refused.error().render(), "the account id \"a/b\" is not a valid rclone remote name");
  EXPECT_EQ(read_file(dir / "settings.toml"), "sync_interval_minutes = 7\n");

  // Nor a folder of the account with a control character, nor a name inside it with a NUL.
  settings.accounts[0].id = "a";
  settings.accounts[0].name = "A";
  // A line feed is valid in a TOML string, so this refusal is a rule of the settings and not of
  // the format. The message shows the character as \x0A to keep the sentence on one line.
  settings.accounts[0].local_dir = "/home/me/x\ny";
  auto control = settings.save_to(dir.path());
  ASSERT_FALSE(control);
  EXPECT_EQ(control.error().render(),
            "The account \"A\" has a control character, such as a line break or a tab, in local_dir: /home/me/x\\x0Ay");
  settings.accounts[0].local_dir = "/home/me";
  // The length of 3 is given explicitly, because a string built from the bare literal would end at
  // the NUL.
  settings.accounts[0].pinned = {std::string("x\0y", 3)};
  auto nul = settings.save_to(dir.path());
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().render(), "The account \"A\" has a NUL character in pinned: x\\x00y");
  EXPECT_EQ(read_file(dir / "settings.toml"), "sync_interval_minutes = 7\n");
}

TEST(SettingsFile, SaveErrorsAreReturnedAsTheyAre) {
  TempDir dir;
  // A settings folder that cannot be made: the system's error alone.
  write_file(dir / "file", "x");
  // A regular file stands where a parent folder is needed, so creating the settings folder fails
  // before any file is written.
  auto no_folder = Settings{}.save_to(dir / "file" / "s");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().chain(), std::vector<std::string>{std::make_error_code(std::errc::not_a_directory).message()});
  // The atomic writer's sentence, which names the file.
  fs::create_directories(dir / "s" / "settings.toml");
  auto not_written = Settings{}.save_to(dir / "s");
  ASSERT_FALSE(not_written);
  // One entry in the chain means that the writer's sentence is passed on without further context,
  // since it already names the file.
  ASSERT_EQ(not_written.error().chain().size(), 1u);
  EXPECT_EQ(not_written.error().render(),
            "cannot save " + (dir / "s" / "settings.toml").string() + ": " +
                std::make_error_code(std::errc::is_a_directory).message() + "; the original file was not changed");
}

TEST(SettingsFile, MigratesTheSingleAccountLayout) {
  TempDir dir;
  // The older layout keeps the fields of its single account at the top level, with remote in place
  // of an id.
  write_file(dir / "settings.toml",
             "remote = \"onedrive\"\nsync_interval_minutes = 20\npinned = [\"Documents\"]\n"
             "blocked_files = [\"Documents/x.exe\"]\nawaiting_selection = true\n");
  write_file(dir / "snapshot.json", "old snapshot");
  write_file(dir / "filters.txt", "old filters");
  // The target name for the filters is already in use. The migration must not overwrite it, so the
  // old filters.txt stays where it is, while the snapshot is moved.
  write_file(dir / "filters-onedrive.txt", "newer filters");
  auto settings = Settings::load_from(dir.path());
  ASSERT_TRUE(settings) << settings.error().render();
  EXPECT_EQ(settings->sync_interval_minutes, 20u);
  ASSERT_EQ(settings->accounts.size(), 1u);
  const Account& account = settings->accounts[0];
  EXPECT_EQ(account.id, "onedrive");
  // The display name is given by the migration; the old file has only the remote.
  EXPECT_EQ(account.name, "OneDrive");
  EXPECT_EQ(account.provider, "onedrive");
  EXPECT_EQ(account.pinned, PathSet{"Documents"});
  EXPECT_EQ(account.blocked_files, PathSet{"Documents/x.exe"});
  // The old file does not mention a resync, so the default of true applies.
  EXPECT_TRUE(account.needs_resync);
  EXPECT_TRUE(account.awaiting_selection);
  EXPECT_EQ(account.local_dir, Account::default_local_dir());

  EXPECT_EQ(read_file(dir / "snapshot-onedrive.json"), "old snapshot");
  EXPECT_FALSE(fs::exists(dir / "snapshot.json"));
  EXPECT_EQ(read_file(dir / "filters-onedrive.txt"), "newer filters");  // an existing name is kept
  EXPECT_TRUE(fs::exists(dir / "filters.txt"));

  // The second load reads the layout that the first one wrote back. Equal results show that the
  // migration happens once and loses nothing.
  auto again = Settings::load_from(dir.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *settings);
  EXPECT_NE(read_file(dir / "settings.toml").find("[[accounts]]"), std::string::npos);
}

TEST(SettingsFile, MigrationTakesEveryLegacyField) {
  TempDir dir;
  // Every value here differs from its default, so that a field which is not carried over becomes
  // visible. The key online_only is not part of the older layout and must be ignored even though
  // the new layout knows it.
  write_file(dir / "settings.toml",
             "remote = \"od\"\nlocal_dir = \"/srv/od\"\nneeds_resync = false\npending_pin = [\"P\"]\n"
             "pending_unpin = [\"U\"]\nlocal_only = [\"L\"]\nonline_only = [\"not legacy\"]\n");
  write_file(dir / "filters.txt", "filters");
  // The digest belongs to the filters file and has to move together with it. Its new name is that
  // of the moved file plus .md5.
  write_file(dir / "filters.txt.md5", "digest");
  auto settings = Settings::load_from(dir.path());
  ASSERT_TRUE(settings) << settings.error().render();
  ASSERT_EQ(settings->accounts.size(), 1u);
  const Account& account = settings->accounts[0];
  EXPECT_EQ(account.local_dir, fs::path("/srv/od"));
  EXPECT_FALSE(account.needs_resync);
  EXPECT_EQ(account.pending_pin, PathSet{"P"});
  EXPECT_EQ(account.pending_unpin, PathSet{"U"});
  EXPECT_EQ(account.local_only, PathSet{"L"});
  EXPECT_TRUE(account.online_only.empty());
  EXPECT_TRUE(account.pinned.empty());
  EXPECT_FALSE(account.awaiting_selection);
  EXPECT_EQ(read_file(dir / "filters-od.txt"), "filters");
  EXPECT_EQ(read_file(dir / "filters-od.txt.md5"), "digest");
  EXPECT_FALSE(fs::exists(dir / "filters.txt.md5"));
}

TEST(SettingsFile, LayoutWithoutAccountsOrRemoteIsNotRewritten) {
  TempDir dir;
  // Without a remote there is no account to migrate, and a folder alone does not make one. The
  // general settings are still read.
  const std::string text = "local_dir = \"/somewhere\"\nstart_at_login = false\n";
  write_file(dir / "settings.toml", text);
  auto settings = Settings::load_from(dir.path());
  ASSERT_TRUE(settings) << settings.error().render();
  EXPECT_FALSE(settings->start_at_login);
  EXPECT_TRUE(settings->accounts.empty());
  // The text is byte for byte the same, so nothing was rewritten merely because the file was
  // loaded.
  EXPECT_EQ(read_file(dir / "settings.toml"), text);
}

// A hand-edited file with a NUL in a path: the system sees the folder up to the NUL, rclone
// the whole text, so "A\u0000/../.." would sync the home folder. Any control character in
// the account's own folders, and a NUL in a name inside the account, refuses the file,
// naming the account and the key.
TEST(SettingsFile, AControlCharacterInAPathRefusesTheFile) {
  TempDir dir;
  // The first member is one line of TOML, and shown is the end of the expected message, from the
  // kind of character to the escaped value.
  struct Case {
    std::string key_and_value;
    std::string shown;
  };
  const std::string control = "has a control character, such as a line break or a tab, in ";
  const std::string nul = "has a NUL character in ";
  // The escapes are doubled so that the TOML parser decodes them and not the C++ literal. The row
  // for pending_free is refused for its NUL, but the message escapes the carriage return as well:
  // a, \x00, \x0D, b.
  const Case cases[] = {
      {"local_dir = \"/home/me/Wrenharbor/A\\u0000/../..\"", control + "local_dir: /home/me/Wrenharbor/A\\x00/../.."},
      {"local_dir = \"/home/me/a\\nb\"", control + "local_dir: /home/me/a\\x0Ab"},
      {"remote_path = \"Docs\\t2\"", control + "remote_path: Docs\\x092"},
      {"pinned = [\"ok\", \"x\\u0000\"]", nul + "pinned: x\\x00"},
      {"online_only = [\"a\\u0000b\"]", nul + "online_only: a\\x00b"},
      {"pending_free = [\"a\\u0000\\rb\"]", nul + "pending_free: a\\x00\\x0Db"},
      {"local_only = [\"New\\u0000\"]", nul + "local_only: New\\x00"},
      {"blocked_files = [\"\\u0000\"]", nul + "blocked_files: \\x00"},
      {"[[accounts.conflicts]]\npath = \"a\\u0000.txt\"", nul + "conflicts: a\\x00.txt"},
  };
  const std::string file = (dir / "settings.toml").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key_and_value);
    // The tested line comes last because one row opens a conflict table, and any key after that
    // header would no longer belong to the account.
    write_file(dir / "settings.toml", "[[accounts]]\nid = \"work\"\nname = \"Work\"\n" + c.key_and_value + "\n");
    auto loaded = Settings::load_from(dir.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().render(), "cannot read " + file + ": The account \"Work\" " + c.shown);
  }
  // The program path belongs to no account, so the sentence names the setting instead. It follows
  // the strict rule, under which a tab is refused too.
  write_file(dir / "settings.toml", "rclone_path = \"/opt/rclone\\u0000x\"\n");
  auto program = Settings::load_from(dir.path());
  ASSERT_FALSE(program);
  EXPECT_EQ(program.error().render(), "cannot read " + file +
                                          ": The setting rclone_path has a control character, such as a line break or "
                                          "a tab: /opt/rclone\\x00x");
  write_file(dir / "settings.toml", "rclone_path = \"/opt/rclone\\tx\"\n");
  EXPECT_FALSE(Settings::load_from(dir.path()));
  // The older layout is held to the same rule, and is not rewritten.
  write_file(dir / "settings.toml", "remote = \"onedrive\"\npinned = [\"a\\u0000\"]\n");
  // The check must come before the migration writes anything. The message uses the name that the
  // migrated account would have.
  auto legacy = Settings::load_from(dir.path());
  ASSERT_FALSE(legacy);
  EXPECT_EQ(legacy.error().render(), "cannot read " + file + ": The account \"OneDrive\" has a NUL character in pinned: a\\x00");
  EXPECT_EQ(read_file(dir / "settings.toml"), "remote = \"onedrive\"\npinned = [\"a\\u0000\"]\n");
  // Any other character may name a folder or file inside the account.
  write_file(dir / "settings.toml",
             "[[accounts]]\nid = \"work\"\nname = \"Work\"\nblocked_files = [\"a\\tb\"]\npinned = [\"caf\u00e9 \u2028x\", "
             "\"x\\u007f\", \"a\u0085b\", \"a\\nb\", \"\\u001fa\"]\n");
  auto fine = Settings::load_from(dir.path());
  ASSERT_TRUE(fine) << fine.error().render();
  EXPECT_EQ(fine->accounts.at(0).blocked_files, PathSet{"a\tb"});
  // The last literal is split because a hexadecimal escape takes every hex digit that follows:
  // written together, the a would become part of the number.
  EXPECT_EQ(fine->accounts.at(0).pinned,
            (PathSet{"caf\u00e9 \u2028x", "x\x7f", "a\u0085b", "a\nb", "\x1f" "a"}));
}

// Names inside an account may hold any character but NUL (rclone syncs a folder named
// "subdir with" + line feed + "white space.txt"). The file escapes each control character,
// loads such names, and saves them again byte for byte.
TEST(SettingsFile, NamesWithControlCharactersLoadAndSaveByteForByte) {
  TempDir dir;
  // The expected file is found beside this source file, whatever the working folder of the test
  // is.
  const fs::path golden = fs::path(__FILE__).parent_path() / "golden" / "settings-control-names.toml";
  const std::string text = read_file(golden);
  Account account;
  account.id = "work";
  account.name = "Work";
  account.provider = "onedrive";
  account.local_dir = "/home/me/Wrenharbor/Work";
  const std::string lf = "subdir with\nwhite space.txt";
  const std::string ctl = "ctl\x19name";
  // Written unescaped into a list of rclone filter rules, the part after the line feed would be a
  // rule of its own that includes everything. As a name it must stay one value.
  const std::string hostile = "x\n+ /**";
  // Each path list of the account gets a name with a different awkward character, so that a list
  // which skips the escaping cannot hide behind another.
  account.pinned = {lf, ctl, "tab\there", "cr\rlf", "del\x7f", "c1\u0085x", "esc\x1b[0m \"q\" \\"};
  account.online_only = {hostile};
  account.pending_free = {lf + "/f.txt"};
  account.pending_deletes = {ctl + "/gone\x01.txt"};
  account.pending_pin = {"bell\x07"};
  account.pending_unpin = {"ff\f bs\b"};
  account.local_only = {"new\x1f"};
  account.blocked_files = {"blocked\n.txt"};
  account.skipped_files = {"skipped\x0b.txt"};
  account.unreadable = {"un\x0ereadable"};
  account.conflicts = {Conflict{lf + "/a.txt", {ConflictCopy{lf + "/a.conflict1.txt", Side::Online}}}};
  Settings settings;
  settings.accounts = {account};

  auto written = settings.to_toml();
  ASSERT_TRUE(written) << written.error().render();
  // The writer is checked against the stored text first. The load that follows starts from that
  // text and not from the writer's output, so two matching mistakes cannot cancel out.
  EXPECT_EQ(*written, text);
  write_file(dir / "settings.toml", text);
  auto loaded = Settings::load_from(dir.path());
  ASSERT_TRUE(loaded) << loaded.error().render();
  ASSERT_EQ(loaded->accounts.size(), 1u);
  EXPECT_EQ(loaded->accounts[0], account);
  ASSERT_TRUE(loaded->save_to(dir.path()));
  EXPECT_EQ(read_file(dir / "settings.toml"), text);
  // No control character is written as it stands: each line is one key or one header.
  for (unsigned char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << int(c);
}

// Two accounts with one id would share one remote and every per-account file. The first
// stays; the second is left out with a note that says so, the file keeps both until the
// next save, and that save writes only the first.
TEST(SettingsFile, ASecondAccountWithTheSameIdIsLeftOutWithANote) {
  TempDir dir;
  // The first and the third account share an id, with a different one between them, so the check
  // cannot be limited to neighbours.
  const std::string text =
      "[[accounts]]\nid = \"work\"\nname = \"Work\"\nlocal_dir = \"/home/me/Work\"\n"
      "[[accounts]]\nid = \"home\"\nname = \"Home\"\nlocal_dir = \"/home/me/Home\"\n"
      "[[accounts]]\nid = \"work\"\nname = \"Work copy\"\nlocal_dir = \"/home/me/Work copy\"\n";
  write_file(dir / "settings.toml", text);
  std::vector<std::string> notes;
  // The notes are an optional second result: the load succeeds, and what it left out is reported
  // here.
  auto loaded = Settings::load_from(dir.path(), &notes);
  ASSERT_TRUE(loaded) << loaded.error().render();
  ASSERT_EQ(loaded->accounts.size(), 2u);
  EXPECT_EQ(loaded->accounts[0].name, "Work");
  EXPECT_EQ(loaded->accounts[1].name, "Home");
  // The note has to name both accounts and the folder that stays, since the user could not
  // otherwise tell which entry is about to vanish.
  EXPECT_EQ(notes, std::vector<std::string>{
                       "Two accounts have the id \"work\": \"Work\" and \"Work copy\". Wrenharbor leaves out the second "
                       "one, \"Work copy\", and removes it from the settings at the next save. Its folder /home/me/Work "
                       "copy stays on this computer."});
  // Loading alone does not change the file, so the user can still correct the id by hand before
  // the next save.
  EXPECT_EQ(read_file(dir / "settings.toml"), text);
  ASSERT_TRUE(loaded->save_to(dir.path()));
  notes.clear();
  auto again = Settings::load_from(dir.path(), &notes);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->accounts, loaded->accounts);
  // The save wrote two accounts with different ids, so nothing is left to report.
  EXPECT_TRUE(notes.empty());
}

// A settings folder that its owner made read-only stays so: the save says so instead of
// widening the folder's mode. A wider folder is narrowed, and only narrowed.
TEST(SettingsFile, SaveNeverWidensTheFolderAndAReadOnlyOneIsAClearError) {
  TempDir dir;
  const fs::path folder = dir / "s";
  fs::create_directories(folder);
  write_file(folder / "settings.toml", "sync_interval_minutes = 7\n");
  ::chmod(folder.c_str(), 0500);
  // The guard covers only the save, as root could write into the folder in spite of its mode.
  auto saved = [&] {
    wrenharbor_testing::PermissionsApply as_a_user;
    return sample().save_to(folder);
  }();
  // The mode is read before the folder is opened up again for the remaining steps and the
  // clean-up; afterwards the check would say nothing.
  EXPECT_EQ(mode_of(folder), 0500u);
  ::chmod(folder.c_str(), 0700);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().render(), "Wrenharbor cannot write in its folder " + folder.string() +
                                        ", because the folder is read-only. Give yourself write access to it.");
  EXPECT_EQ(read_file(folder / "settings.toml"), "sync_interval_minutes = 7\n");

  // Pairs of the mode before and after a save. The group's and others' bits go and the owner's
  // stay: 0750 becomes 0700.
  const std::pair<mode_t, mode_t> narrowed[] = {{0755, 0700}, {0750, 0700}, {0777, 0700}, {0700, 0700}};
  for (const auto& [before, after] : narrowed) {
    ::chmod(folder.c_str(), before);
    ASSERT_TRUE(Settings{}.save_to(folder)) << std::oct << before;
    EXPECT_EQ(mode_of(folder), after) << std::oct << before;
  }
  ::chmod(folder.c_str(), 0555);
  ASSERT_TRUE(create_private_dir(folder));
  // 0555 keeps only its owner part, 0500.
  EXPECT_EQ(mode_of(folder), 0500u);  // narrowed without the owner's write bit coming back
  ::chmod(folder.c_str(), 0700);
}

TEST(SettingsFile, LookupsAndInterval) {
  Settings settings = sample();
  // Adds a second account with the id of the first but another name, to settle which of the two a
  // lookup returns.
  settings.accounts.push_back(settings.accounts[0]);
  settings.accounts.back().name = "later twin";
  ASSERT_NE(settings.account("onedrive"), nullptr);
  // The pointer leads into the settings' own list, to the first match, and not to a copy.
  EXPECT_EQ(settings.account("onedrive"), &settings.accounts[0]);
  EXPECT_EQ(settings.account("OneDrive"), nullptr);
  // Both entries with this id are left out, so the twin does not count as another account and only
  // the folder of the second account remains.
  EXPECT_EQ(settings.other_account_dirs("onedrive"), std::vector<fs::path>{settings.accounts[1].local_dir});

  using std::chrono::seconds;
  // Zero becomes one minute. The largest value is capped at the greatest whole number of minutes
  // that fits in the seconds type: with 64 bits, 9223372036854775807 / 60 * 60 gives
  // 9223372036854775800.
  const std::pair<std::uint64_t, seconds> intervals[] = {
      {0, seconds(60)}, {10, seconds(600)}, {UINT64_MAX, seconds(std::numeric_limits<seconds::rep>::max() / 60 * 60)}};
  for (const auto& [minutes, expected] : intervals) {
    settings.sync_interval_minutes = minutes;
    EXPECT_EQ(settings.sync_interval(), expected) << minutes;
  }
}

// Restores an environment variable when the test ends.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    // The value is copied, because the pointer from getenv may become invalid as soon as the
    // variable is set again.
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedVariable() {
    // A variable that was not set before is removed again, which is not the same as setting it to
    // an empty value.
    if (value_)
      ::setenv(name_, value_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object. The string literals used here
  // do.
  const char* name_;
  std::optional<std::string> value_;
};

TEST(SettingsPaths, FollowTheConfigFolder) {
  // Both variables are saved before the first change, so they are restored even when an assertion
  // ends the test early.
  SavedVariable config("XDG_CONFIG_HOME"), home("HOME");
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(Settings::dir(), fs::path("/cfg/wrenharbor"));
  EXPECT_EQ(Settings::data_dir(), Settings::dir());
  EXPECT_EQ(Settings::bisync_dir(), fs::path("/cfg/wrenharbor/rclone/bisync"));
  EXPECT_EQ(Settings::log_file(), fs::path("/cfg/wrenharbor/rclone.log"));
  // The id goes into the file name as it stands, including the space. This is why an id may hold
  // no slash and no double dot.
  EXPECT_EQ(Settings::filters_file("a b"), fs::path("/cfg/wrenharbor/filters-a b.txt"));
  EXPECT_EQ(Settings::snapshot_file("x"), fs::path("/cfg/wrenharbor/snapshot-x.json"));
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  ::setenv("HOME", "/home/me", 1);
  // The relative value of XDG_CONFIG_HOME is ignored and .config in the home folder is used.
  // Otherwise the settings would depend on the folder the program was started from.
  EXPECT_EQ(Settings::dir(), fs::path("/home/me/.config/wrenharbor"));
  EXPECT_EQ(accounts_root("/home/me"), fs::path("/home/me/Wrenharbor"));
  EXPECT_EQ(Account::default_local_dir(), fs::path("/home/me/Wrenharbor/OneDrive"));
}

// No home folder at all: neither in the environment nor in the user database, which only a
// user id without an entry gives. The child process that plays that user has the
// environment of its own, so nothing needs restoring.
TEST(SettingsPaths, NoHomeFolderGivesARelativeFolder) {
  const auto outcome = wrenharbor_testing::run_in_child([]() -> wrenharbor_testing::ChildOutcome {
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    // Most users have an entry in the user database, which would supply a home folder. The child
    // then has to become a user id without one, and only root can do that.
    if (::getpwuid(::getuid()) != nullptr) {
      uid_t unknown = 61000;
      while (unknown < 65000 && ::getpwuid(unknown) != nullptr) ++unknown;
      // The group has to change first, because after setuid the process no longer has the right to
      // change it. Code 2 reports that the situation cannot be set up on this machine.
      if (::geteuid() != 0 || ::setgid(unknown) != 0 || ::setuid(unknown) != 0)
        return {2, "the user has a home folder in the user database"};
    }
    return {0, Settings::dir().string() + "\n" + Account::default_local_dir().string()};
  });
  // A skip and not a failure: the code under test was not reached.
  if (outcome.code == 2) GTEST_SKIP() << outcome.said;
  ASSERT_EQ(outcome.code, 0) << outcome.said;
  // The leading dot shows that both paths fall back to the current folder.
  EXPECT_EQ(outcome.said, "./wrenharbor\n./Wrenharbor/OneDrive");
}

TEST(SettingsPaths, AccountIds) {
  struct Case {
    std::string id;
    bool valid;
  };
  // In these rows an id that ends in a hyphen passes only if a space or another hyphen comes
  // earlier: "a-b-" is valid and "ab-" is not. Letters and digits of other scripts count, but a
  // space at either end does not pass. The accented id is split into pieces because the c after
  // the last escape would be read as a hex digit.
  const Case cases[] = {
      {"onedrive", true}, {"Drive 2", true}, {"me@example.org", true}, {"a+b", true}, {"r-emote-", true},
      {"\xC3\x9C" "n\xC3\xAF" "code_1", true}, {"a.b", true}, {"a--", true}, {"a -", true}, {"a b-", true},
      {"a-b-", true}, {"a  b", true}, {".x", true}, {"\xD9\xA3", true},
      {"", false}, {"-x", false}, {" x", false}, {"x ", false}, {"a/b", false}, {"a\\b", false}, {"a:b", false},
      {":x", false}, {"x*", false}, {"a\nb", false}, {"[x", false}, {"a~b", false}, {"a-", false}, {"ab-", false},
      {"a.-", false}, {"_-", false}, {"x - ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_account_id(c.id), c.valid) << c.id;
  // Names rclone takes but whose ".." this program keeps out of its file names.
  for (const char* dots : {"..", "a..b"}) EXPECT_FALSE(is_valid_account_id(dots)) << dots;

  // rclone itself agrees on every case.
  const fs::path rclone = wrenharbor_testing::rclone_program();
  // The checks above have already run by this point; without the program only the comparison is
  // left out.
  if (!fs::exists(rclone)) GTEST_SKIP() << "no rclone at " << rclone;
  TempDir dir;
  for (const auto& c : cases) {
    // The id is put between single quotes in a shell command, so a quote would end the argument
    // early. Ids with a line feed are left out too.
    if (c.id.find('\'') != std::string::npos || c.id.find('\n') != std::string::npos) continue;
    // Every call writes to a configuration in the temporary folder, never to the user's own. The
    // proxy settings and the time limit keep a call from reaching the network or hanging the test.
    const std::string command = "HTTP_PROXY=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 NO_PROXY=127.0.0.1 "
                                "timeout 30 '" + rclone.string() + "' --config '" + (dir / "rclone.conf").string() +
                                "' config create '" + c.id + "' local >/dev/null 2>&1";
    // An exit status of 0 means that rclone accepted the name, which must match the expected
    // column of the table.
    EXPECT_EQ(std::system(command.c_str()) == 0, c.valid) << "rclone and the check differ on [" << c.id << "]";
  }
}

TEST(SettingsPaths, RemoteFs) {
  Account account;
  account.id = "acct";
  // Without a remote path the result is the bare remote, with no slash added.
  EXPECT_EQ(account.remote_fs(), "acct:");
  account.remote_path = "A/B";
  // A folder inside the remote gets a closing slash, which the stored path does not have.
  EXPECT_EQ(account.remote_fs(), "acct:A/B/");
}

}  // namespace
