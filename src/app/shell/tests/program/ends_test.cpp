// The ends of the real program that nobody asks for: its display goes away, or it is killed
// in the middle of a sync. Nothing of it runs on afterwards, and no file is lost.

#include <gtest/gtest.h>

#include <map>

#include "program_fixture.hpp"

namespace {

using namespace program_test;

// One account, "a1", over a folder of this computer (a `type = local` remote), run by the
// rclone program `rclone`.
struct Account {
  fs::path local;
  fs::path cloud;
};

Account add_account(Program& program, const fs::path& rclone) {
  // The remote's path is relative to the folder the program runs in, which it inherits.
  if (::chdir("/") != 0) throw std::runtime_error("chdir /");
  Account account{program.home() / "sync" / "a1", program.home() / "cloud" / "a1"};
  fs::create_directories(account.local);
  fs::create_directories(account.cloud);
  wrenharbor_testing::write_file(
      program.settings_dir() / "settings.toml",
      "check_updates = false\nsync_interval_minutes = 10\nrclone_path = \"" + rclone.string() +
          "\"\n\n[[accounts]]\nid = \"a1\"\nname = \"Account 1\"\nprovider = \"onedrive\"\nlocal_dir = \"" +
          account.local.string() + "\"\nremote_path = \"" + account.cloud.string().substr(1) + "\"\n");
  wrenharbor_testing::write_file(program.settings_dir() / "rclone.conf", wrenharbor_testing::local_remotes_config({"a1"}));
  return account;
}

// The real rclone, its transfers held to 400 kB/s, so that a sync of a few megabytes lasts
// some seconds.
fs::path slow_rclone(const Program& program) {
  const fs::path wrapper = program.home() / "slow-rclone";
  wrenharbor_testing::write_file(wrapper, "#!/bin/sh\nexec '" + wrenharbor_testing::rclone_program().string() +
                                              "' \"$@\" --bwlimit 400k\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  return wrapper;
}

std::map<std::string, std::uintmax_t> files_in(const fs::path& folder) {
  std::map<std::string, std::uintmax_t> files;
  std::error_code code;
  // rclone renames its partial files while the folder is read: a file gone meanwhile is left out.
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    std::error_code gone;
    if (!it->is_regular_file(gone)) continue;
    const std::uintmax_t size = it->file_size(gone);
    if (!gone) files[it->path().filename()] = size;
  }
  return files;
}

// Whether the folder holds each of the files, whole. (A transfer that the end of rclone cut
// short can leave rclone's own partial file beside them, which a full sync copies as any
// file.)
bool holds_all(const fs::path& folder, const std::map<std::string, std::uintmax_t>& files) {
  const auto there = files_in(folder);
  return std::all_of(files.begin(), files.end(), [&](const auto& file) {
    const auto found = there.find(file.first);
    return found != there.end() && found->second == file.second;
  });
}

std::string text_after(const fs::path& file, std::uintmax_t offset) {
  const std::string text = fs::exists(file) ? wrenharbor_testing::read_file(file) : "";
  return offset < text.size() ? text.substr(offset) : "";
}

// The X server ends in the middle of a sync, with no signal to the program first: the
// program ends as "Quit Wrenharbor" ends it, with status 0: the job stopped, the
// preferences saved, rclone stopped and its session file gone.
TEST(ProgramEnds, ALostDisplayQuitsAsQuitDoesAndStopsRclone) {
  Program program;
  const Account account = add_account(program, slow_rclone(program));
  for (int i = 0; i < 20; ++i)
    wrenharbor_testing::write_file(account.local / ("f" + std::to_string(i) + ".bin"), std::string(100000, 'x'));
  const fs::path prefs = program.state_dir() / "ui.json";
  wrenharbor_testing::write_file(prefs, R"({"appearance": "Dark", "language": "de"})");
  const pid_t pid = program.start();
  ASSERT_TRUE(program.visible_window()) << program.log();
  const auto daemons = program.wait_for_rclone(pid);
  ASSERT_FALSE(daemons.empty()) << program.log();
  ASSERT_TRUE(wait_until([&] { return !files_in(account.cloud).empty(); }, 20s))
      << program.log() << text_after(program.settings_dir() / "rclone.log", 0);

  program.kill_screen();
  EXPECT_EQ(wait_exit(pid, 20s), 0) << program.log();
  EXPECT_TRUE(all_ended(daemons, 5s));
  EXPECT_FALSE(fs::exists(program.settings_dir() / "rclone-session.json"));
  EXPECT_LT(files_in(account.cloud).size(), 20u) << "the sync was not stopped";
  const std::string saved = wrenharbor_testing::read_file(prefs);
  EXPECT_NE(saved.find(R"("appearance": "system")"), std::string::npos) << saved;
  EXPECT_TRUE(fs::exists(program.state_dir() / "imgui.ini"));
  EXPECT_NE(program.log().find("the connection to the display is lost"), std::string::npos) << program.log();
  EXPECT_EQ(program.log().find("X connection to"), std::string::npos) << program.log();
}

// The program is killed (SIGKILL: none of its code runs any more) in the middle of a sync:
// its rclone ends within 2 s, and the next start's first run is a full sync that keeps
// every file on both sides.
TEST(ProgramEnds, KilledMidSyncItsRcloneEndsAndTheNextStartKeepsEveryFile) {
  Program program;
  const Account account = add_account(program, slow_rclone(program));
  const fs::path mark = program.settings_dir() / "sync-under-way-a1";
  const fs::path rclone_log = program.settings_dir() / "rclone.log";
  wrenharbor_testing::write_file(account.local / "keep.txt", "k");

  // A first start syncs the one file and quits: the lists of that sync are the last ones.
  pid_t pid = program.start();
  ASSERT_TRUE(wait_until([&] { return files_in(account.cloud).contains("keep.txt") && !fs::exists(mark); }, 30s))
      << program.log();
  ::kill(pid, SIGTERM);
  ASSERT_EQ(wait_exit(pid, 20s), 0) << program.log();

  std::map<std::string, std::uintmax_t> files = {{"keep.txt", 1}};
  for (int i = 0; i < 40; ++i) {
    const std::string name = "new-" + std::to_string(i) + ".bin";
    wrenharbor_testing::write_file(account.local / name, std::string(100000, 'y'));
    files[name] = 100000;
  }
  pid = program.start();
  const auto daemons = program.wait_for_rclone(pid);
  ASSERT_FALSE(daemons.empty()) << program.log();
  ASSERT_TRUE(wait_until([&] { return files_in(account.cloud).size() > 2; }, 30s)) << program.log();
  ASSERT_LT(files_in(account.cloud).size(), files.size()) << "the sync ended before the kill";
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(wait_exit(pid, 5s));
  EXPECT_TRUE(all_ended(daemons, 2s)) << "rclone outlived the program";
  EXPECT_TRUE(fs::exists(mark));

  const std::uintmax_t log_start = fs::file_size(rclone_log);
  pid = program.start();
  ASSERT_TRUE(wait_until([&] { return holds_all(account.cloud, files) && !fs::exists(mark); }, 60s))
      << program.log() << text_after(rclone_log, log_start);
  EXPECT_NE(text_after(rclone_log, log_start).find("Resync is copying files to"), std::string::npos)
      << text_after(rclone_log, log_start);
  EXPECT_TRUE(holds_all(account.local, files)) << text_after(rclone_log, log_start);
}

}  // namespace
