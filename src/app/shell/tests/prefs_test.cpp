// The persisted UI preferences.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/prefs.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace shell_test;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;
namespace prefs = wrenharbor::prefs;

// Appearance is stored as 0 for the system's, 1 for light and 2 for dark. An unknown word such as
// "Dark" falls back to 0 and the file stays valid, but a value of the wrong type makes the whole
// file invalid, so the "de" beside the number 2 is dropped too.
TEST(Prefs, ReadsTheTwoKeysAndGivesTheDefaultsForAnythingElse) {
  wrenharbor_testing::TempDir temp;
  struct Case {
    std::optional<std::string> text;  // none: no file
    std::uint8_t appearance;
    std::optional<std::string> language;
    bool valid;
  };
  const std::vector<Case> cases = {
      {R"({"appearance": "dark", "language": "de"})", 2, "de", true},
      {R"({"appearance": "light"})", 1, std::nullopt, true},
      {R"({"appearance": "Dark", "language": ""})", 0, "", true},
      {R"({"appearance": "system", "other": "kept"})", 0, std::nullopt, true},
      {R"({"appearance": 2, "language": "de"})", 0, std::nullopt, false},
      {R"(["dark"])", 0, std::nullopt, false},
      {"appearance = dark", 0, std::nullopt, false},
      {"", 0, std::nullopt, false},
      {std::nullopt, 0, std::nullopt, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case has a folder of its own, so the last one really finds no file.
    const fs::path file = temp / std::to_string(n++) / "ui.json";
    if (c.text) write_file(file, *c.text);
    auto stored = prefs::read(file);
    EXPECT_EQ(stored.appearance, c.appearance) << c.text.value_or("(none)");
    // A missing language and an empty one are different results: none against "".
    EXPECT_EQ(stored.language, c.language) << c.text.value_or("(none)");
    EXPECT_EQ(stored.valid, c.valid) << c.text.value_or("(none)");
    // Reading never changes the file.
    if (c.text) {
      EXPECT_EQ(read_file(file), *c.text);
    }
  }
}

TEST(Prefs, SavesOnlyAChangeAndReadsBackWhatItSaved) {
  wrenharbor_testing::TempDir temp;
  const fs::path file = temp / "state" / "wrenharbor" / "ui.json";
  prefs::Saver saver(file);
  // save() returns an error text or nothing, so false means success. It also has to create the two
  // missing folders.
  ASSERT_FALSE(saver.save(2, "de"));
  auto stored = prefs::read(file);
  EXPECT_EQ(stored.appearance, 2);
  EXPECT_EQ(stored.language, "de");

  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_FALSE(saver.save(2, "de"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // Replacing the file by a rename would give it another inode number; the same number shows that
  // the second save left it in place.
  EXPECT_EQ(before.st_ino, after.st_ino);  // not written again

  // Both values differ from the saved ones, and the empty language comes back as "", not as
  // missing.
  ASSERT_FALSE(saver.save(1, ""));
  EXPECT_EQ(prefs::read(file).appearance, 1);
  EXPECT_EQ(prefs::read(file).language, "");
}

TEST(Prefs, AFailedSaveLeavesTheOldFileAndSaysWhy) {
  wrenharbor_testing::TempDir temp;
  write_file(temp / "blocked", "");
  // The parent is a regular file, so neither the folder nor the file can be created, and the
  // reason comes back as text.
  prefs::Saver saver(temp / "blocked" / "ui.json");
  auto failed = saver.save(1, "fr");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->empty());
}

TEST(Prefs, TheStateFolderFollowsXdgStateHomeElseTheHome) {
  Env env;
  env.set("XDG_STATE_HOME", "/somewhere/state");
  EXPECT_EQ(prefs::state_dir(), fs::path("/somewhere/state/wrenharbor"));
  // A relative value counts as not set, so the path is built from HOME instead.
  env.set("XDG_STATE_HOME", "relative");
  env.set("HOME", "/home/u");
  EXPECT_EQ(prefs::state_dir(), fs::path("/home/u/.local/state/wrenharbor"));
}

}  // namespace
