// The session record, the credentials, the configuration sections and the private files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace rclone = wrenharbor_core::rclone;
using wrenharbor_testing::TempDir;

// Gives the nine permission bits of a file. A failed stat yields 07777, which a masked result can
// never reach because its largest value is 0777, so a missing file fails a mode comparison instead
// of passing for a real mode.
unsigned mode_of(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 07777;
  return status.st_mode & 0777;
}

TEST(RcloneSession, ReadsOnlyWellFormedSessions) {
  const std::string pass(64, 'f');
  struct Case {
    std::string text;
    std::optional<rclone::Session> session;
  };
  // Two shapes are accepted: an object, whose keys may come in either order and beside unknown
  // ones, and an array of exactly port and pass. A port or pass repeated at the top level refuses
  // the text even when both values agree, while the same names inside a nested object do not
  // count. Ports end at 65535, so 65536 gives no session.
  const std::vector<Case> cases = {
      {R"({"port":5572,"pass":")" + pass + R"("})", rclone::Session{5572, pass}},
      {R"({"pass":"x","port":1,"other":true})", rclone::Session{1, "x"}},
      {R"({"port":1,"pass":"x","other":{"port":2,"pass":"y"}})", rclone::Session{1, "x"}},
      {R"({"port":1,"pass":"x","pass":"x"})", std::nullopt},
      {R"([65535,"x"])", rclone::Session{65535, "x"}},
      {R"({"port":1})", std::nullopt},
      {R"({"port":1,"pass":"x","port":2})", std::nullopt},
      {R"({"port":"1","pass":"x"})", std::nullopt},
      {R"({"port":65536,"pass":"x"})", std::nullopt},
      {R"({"port":-1,"pass":"x"})", std::nullopt},
      {R"({"port":1.5,"pass":"x"})", std::nullopt},
      {R"({"port":1,"pass":7})", std::nullopt},
      {R"([1,"x",3])", std::nullopt},
      {R"(["x",1])", std::nullopt},
      {"", std::nullopt},
      {"{", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rclone::Session::parse(c.text), c.session) << c.text;

  rclone::Session session{4242, pass};
  EXPECT_EQ(session.to_json(), R"({"port":4242,"pass":")" + pass + R"("})");
  EXPECT_EQ(rclone::Session::parse(session.to_json()), session);
}

TEST(RcloneSession, TokensAreNewHexEveryTime) {
  auto a = rclone::random_token();
  auto b = rclone::random_token();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{64}"))) << *a;
  EXPECT_NE(*a, *b);
  // The three passwords walk through the base64 padding: "wrenharbor:" is 11 bytes, so the inputs
  // are 11, 12 and 13 bytes long and leave 2, 0 and 1 bytes after the last full group of three,
  // which gives one, no and two equals signs.
  EXPECT_EQ(rclone::basic_authorization("wrenharbor", ""), "Basic d3JlbmhhcmJvcjo=");
  EXPECT_EQ(rclone::basic_authorization("wrenharbor", "a"), "Basic d3JlbmhhcmJvcjph");
  EXPECT_EQ(rclone::basic_authorization("wrenharbor", "ab"), "Basic d3JlbmhhcmJvcjphYg==");
}

TEST(RcloneConfig, SectionsOfAConfigurationText) {
  const std::string text =
      "[first]\ntype = local\n\n  [ second ]  \r\ntype = drive\ntoken = {\"a\":1}\n   [third]\ntype = s3\n"
      "[second]\ntype = late\n";
  struct Case {
    std::string name;
    std::optional<std::string> section;
  };
  // The name second heads two sections and the later one wins, so the drive section with its token
  // is not returned. A section runs to the next header and keeps its blank lines, as first shows,
  // while the header itself comes back without indentation.
  const std::vector<Case> cases = {
      {"first", "[first]\ntype = local\n\n"},
      {"third", "[third]\ntype = s3\n"},
      {"second", std::string("[second]\ntype = late\n")},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rclone::config_section(text, c.name), c.section) << c.name;
  // A header with white space around the brackets matches; the next header may be indented.
  EXPECT_EQ(rclone::config_section("  [acct]  \r\nuser = me\r\n\t[next]\n", "acct"), "[acct]\nuser = me\n");
  // The opening comment marks an encrypted configuration, so no section is returned even though a
  // readable [acct] follows.
  EXPECT_EQ(rclone::config_section("# Encrypted rclone configuration File\n\n[acct]\ntype = local\n", "acct"),
            std::nullopt);
}

TEST(RcloneConfig, PrivateFiles) {
  TempDir dir("wrenharbor-private");
  fs::path file = dir / "rclone.conf";
  ASSERT_TRUE(rclone::make_private(file)) << "a missing file is no error";
  ASSERT_TRUE(rclone::write_private(file, "[a]\n"));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(wrenharbor_testing::read_file(file), "[a]\n");
  ::chmod(file.c_str(), 0644);
  // One byte replaces four, so text left over from the longer first write would show in the read
  // below.
  ASSERT_TRUE(rclone::write_private(file, "x"));
  EXPECT_EQ(mode_of(file), 0644u) << "an existing file keeps its mode";
  EXPECT_EQ(wrenharbor_testing::read_file(file), "x");
  ASSERT_TRUE(rclone::make_private(file));
  EXPECT_EQ(mode_of(file), 0600u);
  ::chmod(file.c_str(), 0400);
  // Making a file private takes access away but adds none: 0400 already shuts out group and others
  // and is not widened to 0600.
  ASSERT_TRUE(rclone::make_private(file));
  EXPECT_EQ(mode_of(file), 0400u);
  EXPECT_FALSE(rclone::write_private(dir / "no" / "such" / "folder", "x"));
}

TEST(RcloneProgram, FindsRcloneWhereItShouldBe) {
  TempDir dir("wrenharbor-find");
  fs::path self = fs::read_symlink("/proc/self/exe");
  // A chosen path is taken as it is, even when nothing is there.
  EXPECT_EQ(rclone::find_binary("/nowhere/rclone", std::nullopt).value(), fs::path("/nowhere/rclone"));
  fs::path fallback = dir / "rclone";
  wrenharbor_testing::write_file(fallback, "");
  EXPECT_EQ(rclone::find_binary("", fallback).value(), fallback);
  auto missing = rclone::find_binary("", dir / "absent");
  ASSERT_FALSE(missing);
  // The message names the folder of the running test program, found through /proc/self/exe, and
  // not the fallback that was passed in.
  EXPECT_EQ(missing.error().render(),
            "the bundled rclone is missing. Expected it at " + (self.parent_path() / "rclone").string());
  // A folder is not a program.
  fs::create_directories(dir / "folder");
  EXPECT_FALSE(rclone::find_binary("", dir / "folder"));
}

TEST(RcloneProgram, DefaultConfigurationFileIsTheLastLineRclonePrints) {
  TempDir dir("wrenharbor-config-file");
  fs::path fake = dir / "fake-rclone";
  // The script prints a notice, an indented path with a carriage return, and two blank lines. The
  // answer must be the last line with visible text, trimmed at both ends but with the space inside
  // "y z" kept, and exit status 3 does not discard it.
  wrenharbor_testing::write_file(fake, "#!/bin/sh\nprintf 'Configuration file doesn'\"'\"'t exist, but rclone will use this path:\\n  /x/y z/rclone.conf  \\r\\n\\n  \\n'\nexit 3\n");
  fs::permissions(fake, fs::perms::owner_all);
  EXPECT_EQ(rclone::default_config_file(fake), fs::path("/x/y z/rclone.conf"));
  fs::path silent = dir / "silent-rclone";
  wrenharbor_testing::write_file(silent, "#!/bin/sh\necho\necho ' '\n");
  fs::permissions(silent, fs::perms::owner_all);
  EXPECT_EQ(rclone::default_config_file(silent), std::nullopt);
  EXPECT_EQ(rclone::default_config_file(dir / "absent"), std::nullopt);

  // The real rclone names a file in the home folder it is given.
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  auto real = rclone::default_config_file(wrenharbor_testing::rclone_program());
  ::setenv("HOME", home.c_str(), 1);
  // HOME is put back before this check because a failing ASSERT_TRUE leaves the test at once, and
  // later tests in the process would inherit the temporary folder.
  ASSERT_TRUE(real);
  EXPECT_EQ(real->filename(), "rclone.conf");
  EXPECT_TRUE(real->string().starts_with(dir.path().string())) << real->string();

  // A configuration file the user chose with RCLONE_CONFIG is theirs; no other rclone
  // variable reaches the child.
  ::setenv("RCLONE_CONFIG", (dir / "chosen.conf").c_str(), 1);
  ::setenv("RCLONE_CONFIG_DIR", (dir / "elsewhere").c_str(), 1);
  auto chosen = rclone::default_config_file(wrenharbor_testing::rclone_program());
  ::unsetenv("RCLONE_CONFIG");
  ::unsetenv("RCLONE_CONFIG_DIR");
  EXPECT_EQ(chosen, dir / "chosen.conf");
}

TEST(RcloneEnvironment, ChildrenGetNoInheritedRcloneVariables) {
  ::setenv("RCLONE_CONFIG_PASS", "secret", 1);
  ::setenv("WRENHARBOR_TEST_KEEP", "1", 1);
  // The variables are set before this call because it reads the environment of the process.
  // HTTP_PROXY is given twice, and the later value b must replace a instead of standing beside it.
  auto env = rclone::child_environment({{"RCLONE_RC_USER", "wrenharbor"}, {"HTTP_PROXY", "a"}, {"HTTP_PROXY", "b"}});
  ::unsetenv("RCLONE_CONFIG_PASS");
  auto has = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
  EXPECT_TRUE(has("WRENHARBOR_TEST_KEEP=1"));
  EXPECT_TRUE(has("RCLONE_RC_USER=wrenharbor"));
  EXPECT_TRUE(has("HTTP_PROXY=b"));
  EXPECT_FALSE(has("HTTP_PROXY=a"));
  for (const auto& entry : env) EXPECT_FALSE(entry.starts_with("RCLONE_CONFIG_PASS")) << entry;
}

TEST(RcloneEnvironment, FsNamesWithoutTheOverrideSuffix) {
  // A brace group is dropped when it stands directly before the colon that ends a remote name. In
  // "a{b}c:/d" a letter comes between, and in "/home/me/a{b}:c" the leading slash makes the whole
  // text a local path, so both stay as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"acct1{lUE4q}:/path", "acct1:/path"},
      {"acct1{lUE4q}:", "acct1:"},
      {"acct1:/pa{th}", "acct1:/pa{th}"},
      {"acct1:/path", "acct1:/path"},
      {"/local/{x}/dir", "/local/{x}/dir"},
      {"a{b}c:/d", "a{b}c:/d"},
      {"local{lUE4q}:/home/me/Work", "local:/home/me/Work"},
      // Local folders whose own names end in braces.
      {"/home/me/Work {2}", "/home/me/Work {2}"},
      {"/home/me/a{b}:c", "/home/me/a{b}:c"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(rclone::strip_fs_suffix(in), out) << in;
}

}  // namespace
