// The local folder check, the folders of other sync applications and new account folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wrenharbor_core::settings;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;

// Gives every test a home folder with one account folder, a settings folder and a Nextcloud
// configuration, plus links beside the home folder that lead into it. The links let the tests
// reach the same places under names that do not look related.
class LocalDirCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home / "Wrenharbor" / "OneDrive");
    fs::create_directories(settings_dir);
    // The first folder is written with quotes and a closing slash, yet the messages must name it
    // without either. The second has an empty path, which must count as no folder and not as one
    // that holds everything.
    write_file(home / ".config" / "Nextcloud" / "nextcloud.cfg",
               "[Accounts]\n0\\url=https://cloud.example.com\n0\\Folders\\1\\localPath = \"" + (home / "NC").string() +
                   "/\"\n0\\Folders\\2\\localPath=\n");
    // An alias of the home folder from outside it, so a comparison of the path text alone would
    // miss that both are the same folder.
    fs::create_symlink(home, root / "homelink");
    fs::create_symlink(home / "Wrenharbor" / "OneDrive", root / "elsewhere");
    // The target does not exist yet, but creating it through this link would place it inside the
    // account folder, so the link has to be followed all the same.
    fs::create_symlink(home / "Wrenharbor" / "OneDrive" / "not-yet", root / "dangling");
  }

  // Turns the result into one string: empty when the folder is accepted, else the sentence shown
  // to the user. It also requires an error chain of one entry, so that no extra context is put
  // around that sentence.
  std::string check(const fs::path& folder, const std::vector<fs::path>& others = {}) {
    auto result = check_local_dir(folder, home, others, settings_dir);
    if (result) return "";
    EXPECT_EQ(result.error().chain().size(), 1u);
    return result.error().render();
  }

  // The order of these members matters, because each path is built from the one declared above it,
  // and the temporary folder has to exist first.
  TempDir dir;
  fs::path root = dir.path();
  fs::path home = root / "home" / "me";
  fs::path settings_dir = home / ".config" / "wrenharbor";
};

// Several folders here break more than one rule, so the expected sentence also fixes the order of
// the checks. The parent of the home folder, for example, holds both the Nextcloud folder and the
// settings folder, and the answer must name the other app.
TEST_F(LocalDirCheck, OrderAndSentences) {
  const fs::path other = home / "Wrenharbor" / "OneDrive";
  const std::string home_sentence = "Select a folder inside your home folder, not ";
  const std::string app = "A different cloud app syncs ";
  const std::string app_tail = ". Two apps must not sync the same folder. Select a different folder, or sign out of "
                               "the other app first.";
  const std::string account_tail =
      ". Each account needs a folder of its own, and one folder must not be inside the other.";
  struct Case {
    fs::path folder;
    std::vector<fs::path> others;
    std::string expected;
  };
  // Sentences repeat the folder as it was typed, while the decision uses the resolved one:
  // home/x/.. is refused as the home folder but shown with its dots. A byte that is not UTF-8,
  // such as 0xFF, is shown as the replacement character EF BF BD. The folder root/data/sync lies
  // outside the home folder and is accepted. The long relative path of dots must not be resolved
  // against the working folder, where it would climb to the root and seem to hold every folder.
  const Case cases[] = {
      {"relative/x", {other}, "Select a full folder path."},
      {"/", {}, home_sentence + "/."},
      {home, {}, home_sentence + home.string() + "."},
      {root / "homelink", {}, home_sentence + (root / "homelink").string() + "."},
      {home / "x" / "..", {}, home_sentence + (home / "x" / "..").string() + "."},
      {home / "Wrenharbor", {other},
       (home / "Wrenharbor").string() + " holds one folder for each account. Select a folder inside it, for example " +
           (home / "Wrenharbor" / "OneDrive").string() + "."},
      {home / "Wrenharbor" / "Work", {other}, ""},
      {home / "Library" / "CloudStorage" / "Box-x", {},
       (home / "Library" / "CloudStorage" / "Box-x").string() +
           " belongs to a different cloud app (macOS CloudStorage). Select a different folder."},
      {home / "Library" / "CloudStorage" / "x\xff", {},
       (home / "Library" / "CloudStorage").string() + "/x\xEF\xBF\xBD" +
           " belongs to a different cloud app (macOS CloudStorage). Select a different folder."},
      {settings_dir / "sub", {}, "Select a folder outside the Wrenharbor settings folder."},
      {home / "Google Drive", {}, app + (home / "Google Drive").string() + app_tail},
      {home / "NC" / "deep", {}, app + (home / "NC").string() + app_tail},
      {root / "home", {}, app + (home / "NC").string() + app_tail},
      {home / "x" / ".." / "..", {}, app + (home / "NC").string() + app_tail},
      {other / "sub", {other}, "A different account syncs " + other.string() + account_tail},
      {home / "Stuff", {home / "Stuff" / "inner"}, "A different account syncs " + (home / "Stuff" / "inner").string() +
                                                       account_tail},
      {home / "Wrenharbor" / "x" / ".." / "OneDrive", {other}, "A different account syncs " + other.string() + account_tail},
      {root / "elsewhere" / "new", {other}, "A different account syncs " + other.string() + account_tail},
      // A climb out of a name that does not exist lands on the link to the other account.
      {root / "nothing" / ".." / "elsewhere" / "new", {other}, "A different account syncs " + other.string() + account_tail},
      // A link to a folder that does not exist yet in the other account, and a folder below it.
      {root / "dangling", {other}, "A different account syncs " + other.string() + account_tail},
      {root / "dangling" / "new", {other}, "A different account syncs " + other.string() + account_tail},
      {home / "Wrenharbor" / "OneDrive", {}, ""},
      {root / "data" / "sync", {other}, ""},
      // Other accounts' folders that are empty or relative (a hand-edited file) hold nothing.
      {home / "Docs", {fs::path()}, ""},
      {home / "Docs", {"../../../../../../../../../../../../../../../../../../../../.."}, ""},
      {other / "sub", {fs::path(), other}, "A different account syncs " + other.string() + account_tail},
  };
  // The folder is printed on a mismatch, since the table rows have no names.
  for (const auto& c : cases) EXPECT_EQ(check(c.folder, c.others), c.expected) << c.folder;
}

// A folder above the settings folder would upload the settings, the state and rclone's
// configuration with every sign-in; a loop of links and a path that the system would cut
// at a NUL are no folder at all.
TEST_F(LocalDirCheck, OwnPlacesLoopsAndControlCharactersAreRefused) {
  // The tail of the sentence only; each row puts the folder in front of it as it was typed, even
  // when it was reached through the link to the home folder.
  const std::string holds_settings = " holds the Wrenharbor settings folder " + settings_dir.string() +
                                     ". Select a folder that does not hold it.";
  fs::create_directories(root / "tokens");
  write_file(root / "tokens" / "rclone.conf", "[a1]\ntype = local\n");
  // The configuration in the settings folder is only a link, and the real file lies in
  // root/tokens. That folder must be refused for what it holds, though no part of its own path
  // points to the settings.
  fs::create_symlink(root / "tokens" / "rclone.conf", settings_dir / "rclone.conf");
  // A link to itself, and below it a pair of links that lead to each other. Both can be created
  // because a symbolic link does not need a target that resolves.
  fs::create_symlink("loop", root / "loop");
  fs::create_symlink("ping", root / "pong");
  fs::create_symlink("pong", root / "ping");
  const std::string loop_error = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
  // Pins the system's wording once as plain text. The rows below build their expected value from
  // the same system call and would accept any wording.
  EXPECT_EQ(loop_error, "Too many levels of symbolic links");
  struct Case {
    fs::path folder;
    std::string expected;
  };
  // The folder root/tokens-new begins with the text of the refused root/tokens and is accepted, so
  // containment goes by whole path components and not by a string prefix. In the row with the NUL,
  // the system would see home/Wrenharbor/A while the full text leads back to the home folder. An
  // accented letter is not a control character and passes.
  const Case cases[] = {
      {home / ".config", (home / ".config").string() + holds_settings},
      {root / "homelink" / ".config", (root / "homelink" / ".config").string() + holds_settings},
      {settings_dir, "Select a folder outside the Wrenharbor settings folder."},
      {root / "tokens", (root / "tokens").string() + " holds the rclone configuration file " +
                            (settings_dir / "rclone.conf").string() +
                            ", with the sign-ins of your accounts. Select a folder that does not hold it."},
      {root / "tokens-new", ""},
      {root / "loop", "Wrenharbor cannot open " + (root / "loop").string() + ": " + loop_error},
      {root / "loop" / "new" / "deeper", "Wrenharbor cannot open " + (root / "loop" / "new" / "deeper").string() + ": " +
                                             loop_error},
      {root / "ping", "Wrenharbor cannot open " + (root / "ping").string() + ": " + loop_error},
      {fs::path(home.string() + "/Wrenharbor/A" + std::string(1, '\0') + "/../.."),
       "Select a folder whose path has no control characters, such as a line break or a tab."},
      {home / "Wrenharbor" / "a\nb", "Select a folder whose path has no control characters, such as a line break or a tab."},
      {home / "Wrenharbor" / "caf\u00e9", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.folder), c.expected) << c.folder;
}

// Checks how a path is resolved when only part of it exists: links are followed as far as
// possible, and the rest is appended with its dots worked out.
TEST(Resolve, CanonicalAncestorAndNormalisedTail) {
  TempDir dir;
  fs::create_directories(dir / "real" / "a");
  fs::create_symlink(dir / "real", dir / "link");
  fs::create_symlink(dir / "link" / "missing", dir / "dangling");
  // A relative target counts from the folder that holds the link, not from the working folder of
  // the process.
  fs::create_symlink("link/missing", dir / "relative-dangling");
  fs::create_symlink("loop", dir / "loop");
  // The expected paths start from the canonical form, because the temporary folder may itself lie
  // behind a link.
  const fs::path real = fs::canonical(dir / "real");
  struct Case {
    fs::path in;
    fs::path out;
  };
  // In link/new/../x the link gives real, the missing name new is dropped again by the dots, and
  // the result is real/x. Climbing above the root stays at the root, so the path with two climbs
  // from one missing name ends as /x. A loop has no resolved form and comes back unchanged.
  const Case cases[] = {
      {dir / "link" / "a", real / "a"},
      {dir / "link" / "new" / "deeper", real / "new" / "deeper"},
      {dir / "link" / "new" / "." / "x", real / "new" / "x"},
      {dir / "link" / "new" / ".." / "x", real / "x"},
      {dir / "link" / "a" / ".." / "b" / "..", real},
      {dir / "link" / "new" / "", real / "new"},
      {fs::path("/nonexistent-wrenharbor/../../x"), fs::path("/x")},
      {dir / "new" / ".." / "link" / "a", real / "a"},
      {dir / "new" / ".." / "link" / "n" / ".." / ".." / "link", real},
      {dir / "dangling", real / "missing"},
      {dir / "dangling" / "x" / "..", real / "missing"},
      {dir / "relative-dangling" / "y", real / "missing" / "y"},
      {dir / "loop", dir / "loop"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.in), c.out) << c.in;
}

TEST(OtherClients, FoldersFromConfigurationAndFixedNames) {
  TempDir home;
  // The first entry loses its quotes and closing slash; the second is indented, has spaces around
  // the equals sign and loses its closing backslashes. A key that merely starts with localPath, a
  // key without the account and folder prefix, and an empty value must give no folder.
  write_file(home / ".config" / "Nextcloud" / "nextcloud.cfg",
             "[Accounts]\n0\\Folders\\1\\localPath=\"/srv/nc/\"\n  1\\Folders\\2\\localPath = /srv/two\\\\ \n"
             "0\\Folders\\3\\localPathX=/no\nlocalPath=/no-prefix\n0\\Folders\\4\\localPath=\"\"\n");
  // Only an object with a non-empty string under path counts. The empty path, the plain number and
  // the numeric path are skipped without spoiling the valid entry beside them.
  write_file(home / ".dropbox" / "info.json",
             R"({"personal": {"path": "/srv/dropbox"}, "business": {"path": ""}, "odd": 3, "x": {"path": 4}})");
  // The comparison is between ordered lists: first the configured folders, then the fixed names.
  std::vector<fs::path> expected = {"/srv/nc", "/srv/two", "/srv/dropbox"};
  // These ten names are expected even though none of them exists in the temporary home, so the
  // list holds possible folders and not detected ones.
  for (const char* name : {"Box", "Google Drive", "Library/Mobile Documents", "pCloud Drive", "kDrive", "Yandex.Disk",
                           "Yandex.Disk.localized", "MEGA", "MEGAsync", "Nextcloud"})
    expected.push_back(home / name);
  EXPECT_EQ(wrenharbor_core::other_clients::folders(home.path()), expected);

  // Valid JSON of the wrong shape: a list instead of an object must be passed over without an
  // error.
  write_file(home / ".dropbox" / "info.json", "[1, 2]");
  fs::remove(home / ".config" / "Nextcloud" / "nextcloud.cfg");
  // With both sources gone, just the ten fixed names remain.
  EXPECT_EQ(wrenharbor_core::other_clients::folders(home.path()).size(), 10u);
  ASSERT_EQ(::mkfifo((home / ".config" / "Nextcloud" / "nextcloud.cfg").c_str(), 0600), 0);  // never read
  // Opening a FIFO for reading blocks until a writer appears, so the fact that this call returns
  // is as much a part of the check as the count.
  EXPECT_EQ(wrenharbor_core::other_clients::folders(home.path()).size(), 10u);
}

TEST(AccountFolders, NewAccountDirAndPrivateFolders) {
  TempDir home;
  fs::create_directories(home / "Wrenharbor" / "OneDrive");
  // The plain name is taken on disk and number 2 belongs to another account whose folder does not
  // exist, so both sources have to be asked before 3 is chosen.
  EXPECT_EQ(new_account_dir(home.path(), "OneDrive", {home / "Wrenharbor" / "OneDrive 2"}),
            home / "Wrenharbor" / "OneDrive 3");
  // A link without a target looks absent to a check that follows links, yet the name is taken and
  // a folder could not be created there.
  fs::create_symlink(home / "missing", home / "Wrenharbor" / "Box");
  EXPECT_EQ(new_account_dir(home.path(), "Box", {}), home / "Wrenharbor" / "Box 2");
  EXPECT_EQ(new_account_dir(home.path(), "Dropbox", {}), home / "Wrenharbor" / "Dropbox");

  // Returns the permission bits alone. The zeroed structure makes a failed stat read as mode 0,
  // which matches none of the expected values.
  auto mode = [](const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
  };
  ::umask(022);
  // Under a umask of 022 a plain mkdir would leave 0755, so 0700 shows that the function sets the
  // mode itself. The parent that it had to create on the way must be just as private.
  ASSERT_TRUE(create_private_dir(home / "a" / "b"));
  EXPECT_EQ(mode(home / "a" / "b"), 0700u);
  EXPECT_EQ(mode(home / "a"), 0700u);
  fs::create_directories(home / "open");
  ::chmod((home / "open").c_str(), 0755);
  // A folder that already exists counts as success, but its wider mode is reduced as well.
  ASSERT_TRUE(create_private_dir(home / "open"));
  EXPECT_EQ(mode(home / "open"), 0700u);
  write_file(home / "file", "x");
  // The parent is a regular file, so the system's own error has to come through unchanged.
  auto blocked = create_private_dir(home / "file" / "sub");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), std::errc::not_a_directory);
  // The path exists here but is not a folder, which must not be mistaken for a folder that is
  // already there.
  EXPECT_FALSE(create_private_dir(home / "file"));
}

}  // namespace
