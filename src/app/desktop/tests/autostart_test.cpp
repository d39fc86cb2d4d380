// The autostart entry: its exact content, the quoting of the program's path, where it lives,
// and writing it only when it differs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "desktop/autostart.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using wrenharbor::autostart::entry_content;
using wrenharbor::autostart::entry_file;
using wrenharbor::autostart::exec_argument;
using wrenharbor::autostart::set_for;

// Sets an environment variable (or unsets it) for the test's scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AutostartEntry, TheProgramsPathIsQuotedAndEscapedAsDesktopEntriesReadIt) {
  // What the file holds after "Exec=": the quoting of the Exec line, then the escapes of a
  // string value (a backslash inside quotes is four in the file).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/bin/wrenharbor", "/usr/bin/wrenharbor"},
      {"/opt/my apps/wrenharbor", R"("/opt/my apps/wrenharbor")"},
      {R"(/opt/say "hi"/wrenharbor)", R"("/opt/say \\"hi\\"/wrenharbor")"},
      {R"(/opt/back\slash/wrenharbor)", R"("/opt/back\\\\slash/wrenharbor")"},
      {"/opt/100%/wrenharbor", "/opt/100%%/wrenharbor"},
      {"/opt/100% sure/wrenharbor", R"("/opt/100%% sure/wrenharbor")"},
      {"/opt/$HOME/`x`/wrenharbor", R"("/opt/\\$HOME/\\`x\\`/wrenharbor")"},
      {"/opt/it's/wrenharbor", R"("/opt/it's/wrenharbor")"},
      {"/opt/a;b&c|d/wrenharbor", R"("/opt/a;b&c|d/wrenharbor")"},
      {"/opt/line\nbreak/wrenharbor", R"("/opt/line\nbreak/wrenharbor")"},
      {"/opt/tab\there/wrenharbor", R"("/opt/tab\there/wrenharbor")"},
      {"/opt/Übung/wrenharbor", "/opt/Übung/wrenharbor"},
  };
  for (const auto& [path, written] : cases) {
    auto argument = exec_argument(path);
    ASSERT_TRUE(argument) << path;
    EXPECT_EQ(*argument, written) << path;
  }
  // An entry is UTF-8 text: a path that is not cannot be written into one.
  EXPECT_FALSE(exec_argument("/opt/\xff/wrenharbor"));
}

TEST(AutostartEntry, HoldsExactlyTheEntryThatStartsTheProgramHidden) {
  auto content = entry_content("/home/ana/my apps/wrenharbor");
  ASSERT_TRUE(content);
  EXPECT_EQ(*content,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Wrenharbor\n"
            "Exec=\"/home/ana/my apps/wrenharbor\" --autostart\n"
            "Icon=com.wrenharbor.Wrenharbor\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(AutostartEntry, LivesInTheConfigFolderOfXdgOrOfHome) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/tmp/cfg");
    ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(entry_file().value(), fs::path("/tmp/cfg/autostart/com.wrenharbor.Wrenharbor.desktop"));
  }
  for (std::optional<std::string> config : {std::optional<std::string>(), std::optional<std::string>("relative/cfg"),
                                            std::optional<std::string>("")}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", config);
    ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(entry_file().value(), fs::path("/home/ana/.config/autostart/com.wrenharbor.Wrenharbor.desktop"));
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(entry_file().error(), "cannot find the home folder");
  EXPECT_EQ(set_for(true, fs::path("/usr/bin/wrenharbor")).error(), "cannot find the home folder");
}

TEST(AutostartEntry, IsWrittenOnceRewrittenWhenChangedAndRemovedQuietly) {
  wrenharbor_testing::TempDir dir("wrenharbor-autostart");
  ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
  const fs::path file = dir / "autostart" / "com.wrenharbor.Wrenharbor.desktop";
  const fs::path program = "/opt/wren harbor/wrenharbor";

  // Off while there is no entry: nothing to do, no folder made.
  EXPECT_TRUE(set_for(false, program));
  EXPECT_FALSE(fs::exists(dir / "autostart"));

  ASSERT_TRUE(set_for(true, program));
  EXPECT_EQ(wrenharbor_testing::read_file(file), entry_content(program).value());
  // The same content again: the file is not written (its inode and time stay).
  const auto written_at = fs::last_write_time(file);
  const auto inode = [&] { struct stat st{}; ::stat(file.c_str(), &st); return st.st_ino; };
  const auto first_inode = inode();
  ASSERT_TRUE(set_for(true, program));
  EXPECT_EQ(fs::last_write_time(file), written_at);
  EXPECT_EQ(inode(), first_inode);
  // A byte changed by hand: the entry is replaced whole.
  wrenharbor_testing::write_file(file, "[Desktop Entry]\nExec=/somewhere/else --autostart\n");
  ASSERT_TRUE(set_for(true, program));
  EXPECT_EQ(wrenharbor_testing::read_file(file), entry_content(program).value());
  // No half-written entry or leftover beside it.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "autostart")) ++files;
  EXPECT_EQ(files, 1u);

  ASSERT_TRUE(set_for(false, program));
  EXPECT_FALSE(fs::exists(file));
  // Without a program to start, there is nothing an entry could name.
  EXPECT_EQ(set_for(true, std::nullopt).error(), "cannot find the program's own file");
  EXPECT_FALSE(fs::exists(file));
}

TEST(AutostartEntry, FailuresSayWhichFileAndWhy) {
  if (::geteuid() == 0) {
    // Root writes into read-only folders; a file where the folder should be fails for all.
    wrenharbor_testing::TempDir dir("wrenharbor-autostart");
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    wrenharbor_testing::write_file(dir / "autostart", "not a folder");
    auto on = set_for(true, fs::path("/usr/bin/wrenharbor"));
    ASSERT_FALSE(on);
    EXPECT_FALSE(on.error().empty());
    auto off = set_for(false, fs::path("/usr/bin/wrenharbor"));
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().rfind("cannot remove " + (dir / "autostart" / "com.wrenharbor.Wrenharbor.desktop").string() + ": ", 0), 0u)
        << off.error();
    return;
  }
  wrenharbor_testing::TempDir dir("wrenharbor-autostart");
  ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
  fs::create_directories(dir / "autostart");
  fs::permissions(dir / "autostart", fs::perms::owner_read | fs::perms::owner_exec);
  auto on = set_for(true, fs::path("/usr/bin/wrenharbor"));
  fs::permissions(dir / "autostart", fs::perms::owner_all);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().rfind("cannot write " + (dir / "autostart" / "com.wrenharbor.Wrenharbor.desktop").string() + ": ", 0), 0u)
      << on.error();
}

}  // namespace
