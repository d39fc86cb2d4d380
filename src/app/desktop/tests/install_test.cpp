// A user-level install of this build into a folder of the test's own: the files the desktop
// reads are valid for its own tools, name the installed program, and make the desktop know a
// placeholder's type and the program that opens it.

#include <gtest/gtest.h>

#include "desktop/autostart.hpp"
#include "shell/tests/program/program_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using program_test::spawn;
using program_test::wait_exit;
using namespace std::chrono_literals;

// Runs a tool to its end; its exit code and what it wrote.
std::pair<std::optional<int>, std::string> run(const std::vector<std::string>& argv, const program_test::Env& env,
                                               const fs::path& dir) {
  static int runs = 0;
  const fs::path log = dir / ("tool-" + std::to_string(runs++) + ".log");
  const pid_t pid = spawn(argv, env, log);
  auto code = wait_exit(pid, 60s);
  if (!code) program_test::stop(pid);
  return {code, fs::exists(log) ? wrenharbor_testing::read_file(log) : ""};
}

TEST(Install, PlacesValidDesktopFilesAndTheDesktopKnowsThePlaceholdersType) {
  wrenharbor_testing::TempDir dir("wrenharbor-install");
  const fs::path prefix = dir / "local";
  const program_test::Env env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path().string(),
                                 "XDG_DATA_HOME=" + (prefix / "share").string(), "XDG_DATA_DIRS=/usr/share",
                                 "XDG_CURRENT_DESKTOP=GNOME"};
  auto [installed, install_log] = run({"cmake", "--install", WRENHARBOR_BUILD_DIR, "--prefix", prefix.string()}, env, dir.path());
  ASSERT_EQ(installed, 0) << install_log;

  const fs::path share = prefix / "share";
  const std::string program = (prefix / "bin" / "wrenharbor").string();
  EXPECT_TRUE(fs::is_regular_file(program));
  const fs::path desktop_file = share / "applications" / "com.wrenharbor.Wrenharbor.desktop";
  auto [valid, validate_log] = run({"desktop-file-validate", desktop_file.string()}, env, dir.path());
  EXPECT_EQ(valid, 0) << validate_log;
  EXPECT_EQ(validate_log, "");
  const std::string entry = wrenharbor_testing::read_file(desktop_file);
  EXPECT_NE(entry.find("\nExec=" + program + " --open %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=" + program + " --free-up %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=" + program + " --download %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nDBusActivatable=true\n"), std::string::npos);
  // In the languages of the catalogs, as the desktop shows its menus.
  EXPECT_NE(entry.find("\nName=Free up space\nName[ar]="), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nName[de]=Speicherplatz freigeben\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nComment[pt_BR]="), std::string::npos) << entry;
  // The bus starts the same program when the desktop calls it by its name.
  EXPECT_EQ(wrenharbor_testing::read_file(share / "dbus-1" / "services" / "com.wrenharbor.Wrenharbor.service"),
            "[D-BUS Service]\nName=com.wrenharbor.Wrenharbor\nExec=" + program + " --dbus-activated\n");
  // The file managers' context entries start it too.
  for (const fs::path& extra : {share / "kio" / "servicemenus" / "com.wrenharbor.Wrenharbor.desktop",
                                share / "nemo" / "actions" / "wrenharbor-free-up.nemo_action",
                                share / "nemo" / "actions" / "wrenharbor-download.nemo_action"}) {
    ASSERT_TRUE(fs::exists(extra)) << extra;
    EXPECT_NE(wrenharbor_testing::read_file(extra).find("Exec=" + program + " --"), std::string::npos) << extra;
  }
  EXPECT_NE(fs::status(share / "kio" / "servicemenus" / "com.wrenharbor.Wrenharbor.desktop").permissions() &
                fs::perms::owner_exec,
            fs::perms::none);

  const fs::path mime_xml = share / "mime" / "packages" / "com.wrenharbor.Wrenharbor.xml";
  auto [well_formed, xml_log] = run({"xmllint", "--noout", mime_xml.string()}, env, dir.path());
  EXPECT_EQ(well_formed, 0) << xml_log;

  // The autostart entry the program writes passes the same validator.
  const fs::path autostart = dir / "autostart.desktop";
  wrenharbor_testing::write_file(autostart, wrenharbor::autostart::entry_content("/opt/my apps/100%/wrenharbor").value());
  auto [autostart_valid, autostart_log] = run({"desktop-file-validate", autostart.string()}, env, dir.path());
  EXPECT_EQ(autostart_valid, 0) << autostart_log;
  EXPECT_EQ(autostart_log, "");

  // The icon in the theme's sizes, rendered from our drawing.
  for (int edge : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string size = std::to_string(edge) + "x" + std::to_string(edge);
    const fs::path png = share / "icons" / "hicolor" / size / "apps" / "com.wrenharbor.Wrenharbor.png";
    auto [identified, identity] = run({"identify", "-format", "%wx%h", png.string()}, env, dir.path());
    EXPECT_EQ(identified, 0) << identity;
    EXPECT_EQ(identity, size) << png;
  }
  EXPECT_TRUE(fs::exists(share / "icons" / "hicolor" / "scalable" / "apps" / "com.wrenharbor.Wrenharbor.svg"));

  // The desktop's own tools: a placeholder has our type, and our program opens it.
  const fs::path placeholder = dir / "Report.pdf.wrenharbor";
  wrenharbor_testing::write_file(placeholder, "{}\n");
  auto [typed, type] = run({"xdg-mime", "query", "filetype", placeholder.string()}, env, dir.path());
  EXPECT_EQ(typed, 0) << type;
  EXPECT_EQ(type, "application/x-wrenharbor-placeholder\n");
  auto [found, handler] = run({"xdg-mime", "query", "default", "application/x-wrenharbor-placeholder"}, env, dir.path());
  EXPECT_EQ(found, 0) << handler;
  EXPECT_EQ(handler, "com.wrenharbor.Wrenharbor.desktop\n");
}

}  // namespace
