// The file manager's name as the desktop's default for folders gives it: looked up once on a
// thread, "the file manager" until then. A stand-in xdg-mime names a desktop entry of the test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "desktop/file_manager.hpp"
#include "shell/tests/shell_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using wrenharbor_testing::write_file;

TEST(FileManagerName, IsTheNameOfTheDesktopEntryThatOpensFolders) {
  wrenharbor_testing::TempDir dir("wrenharbor-file-manager");
  shell_test::Env env;
  write_file(dir / "bin" / "xdg-mime",
             "#!/bin/sh\n[ \"$*\" = 'query default inode/directory' ] && echo org.example.Files.desktop\n");
  ::chmod((dir / "bin" / "xdg-mime").c_str(), 0755);
  const char* path = std::getenv("PATH");
  env.set("PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  write_file(dir / "data" / "applications" / "org.example.Files.desktop",
             "[Desktop Entry]\nType=Application\nName=Example Files\nExec=true %U\n");
  env.set("XDG_DATA_HOME", (dir / "data").string());
  env.set("XDG_DATA_DIRS", (dir / "none").string());

  // The first call starts the look-up and never waits for it.
  const auto start = std::chrono::steady_clock::now();
  std::string name = wrenharbor::desktop::file_manager_name();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
  const auto deadline = start + 10s;
  while (name == "the file manager" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    name = wrenharbor::desktop::file_manager_name();
  }
  EXPECT_EQ(name, "Example Files");
  // Kept: a later change of the desktop's default is not read again.
  write_file(dir / "data" / "applications" / "org.example.Files.desktop",
             "[Desktop Entry]\nType=Application\nName=Other Files\nExec=true %U\n");
  EXPECT_EQ(wrenharbor::desktop::file_manager_name(), "Example Files");
}

}  // namespace
