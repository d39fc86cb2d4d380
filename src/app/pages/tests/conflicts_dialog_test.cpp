// The conflicts dialog in headless frames: against a real engine and real files (one version
// kept, then all kept), and with events fed into the App (busy while the account syncs, the
// side of each version, opening a version, closing, right to left).

#include "pages/conflicts_dialog.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "pages/pages.hpp"
#include "page_frames.hpp"
#include "shell/tests/shell_fixture.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

using namespace shell_test;
using namespace page_frames;
using wrenharbor::ui::Drawn;
using wrenharbor_core::conflicts::Conflict;
using wrenharbor_core::conflicts::ConflictCopy;
using wrenharbor_core::conflicts::Side;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;
namespace i18n = wrenharbor_core::i18n;

void draw_dialog(wrenharbor::App& app) { wrenharbor::pages::conflicts_dialog(app); }

// An account of the OneDrive provider whose folder is `local`.
wrenharbor_core::settings::Account conflicted(const fs::path& local, std::vector<Conflict> conflicts) {
  auto made = account("a1", "Work files");
  made.provider = "onedrive";
  made.local_dir = local;
  made.needs_resync = false;
  made.conflicts = std::move(conflicts);
  return made;
}

// The side texts of the version rows, in drawing order.
std::vector<std::string> sides() {
  std::vector<std::string> found;
  for (const auto& d : all("text"))
    if (d.label == "From this computer" || d.label == "From OneDrive" || d.label == "Version") found.push_back(d.label);
  return found;
}

class ConflictsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::set_language("en");
    write_file(local / "report.txt", "mine");
    write_file(local / "report.conflict1.txt", "theirs");
  }
  void TearDown() override { i18n::set_language("en"); }

  Home home;
  fs::path local = home.dir / "sync" / "a1";
  Wired wired;
  PageFrames page{*wired.app, draw_dialog};
  const Conflict report{"report.txt", {ConflictCopy{"report.conflict1.txt", Side::Online}}};
};

TEST_F(ConflictsDialog, WhileTheAccountSyncsNothingCanBeKeptButAVersionOpens) {
  StandInOpener opener;
  wired.feed(settings_event({conflicted(local, {report})}));
  wired.feed(engine::Event{engine::Event::SyncProgress{"a1", "Syncing", {}, std::nullopt}});
  wired.app->conflicts_for = "a1";
  page.frames(4);
  const auto keeps = all("button", "Keep this version");
  ASSERT_EQ(keeps.size(), 2u);
  for (const auto& keep : keeps) EXPECT_TRUE(has_word(&keep, "disabled"));
  EXPECT_TRUE(has_word(find("button", "Keep all"), "disabled"));
  EXPECT_NE(find("text", "This account syncs now. Wait until the sync is complete."), nullptr);
  page.click(keeps[1]);
  page.click(*find("button", "Keep all"));
  EXPECT_TRUE(wired.sent().empty());

  // Open stays enabled: it opens the version's file and leaves the dialog open.
  const auto opens = all("button", "Open");
  ASSERT_EQ(opens.size(), 2u);
  page.click(opens[1]);
  EXPECT_EQ(opener.wait_for(1), (std::vector<std::string>{(local / "report.conflict1.txt").string() + "|"}));
  EXPECT_EQ(wired.app->conflicts_for, "a1");

  // Once the sync ends, the versions can be kept.
  wired.feed(engine::Event{engine::Event::SyncEnded{"a1", "Done.", true}});
  page.frames(2);
  EXPECT_FALSE(has_word(find("button", "Keep all"), "disabled"));
  EXPECT_EQ(find("text", "This account syncs now. Wait until the sync is complete."), nullptr);
}

TEST_F(ConflictsDialog, EachVersionSaysWhereItCameFromWhenItChangedAndItsSize) {
  write_file(local / "a.txt", "1");
  write_file(local / "a.conflict1.txt", "22");
  write_file(local / "b.txt", "1");
  write_file(local / "b.conflict1.txt", "22");
  write_file(local / "c.conflict1.txt", "22");
  write_file(local / "c.conflict2.txt", "333");
  write_file(local / "c.txt", "1");
  const std::vector<Conflict> conflicts = {
      report,                                                          // a copy from online
      Conflict{"a.txt", {ConflictCopy{"a.conflict1.txt", Side::Here}}},  // a copy from here
      Conflict{"b.txt", {ConflictCopy{"b.conflict1.txt", std::nullopt}}},
      Conflict{"c.txt", {ConflictCopy{"c.conflict1.txt", Side::Here}, ConflictCopy{"c.conflict2.txt", Side::Online}}},
  };
  wired.feed(settings_event({conflicted(local, conflicts)}));
  wired.app->conflicts_for = "a1";
  page.frames(3);
  EXPECT_NE(find("text", "These files changed on this computer and in OneDrive between two syncs. Wrenharbor moves the "
                         "other versions to the Trash, and the next sync deletes them online."),
            nullptr);
  // The conflicting file first: the other side of its only copy, else not known.
  EXPECT_EQ(sides(), (std::vector<std::string>{"From this computer", "From OneDrive", "From OneDrive",
                                               "From this computer", "Version", "Version", "Version",
                                               "From this computer", "From OneDrive"}));
  EXPECT_EQ(all("separator").size(), conflicts.size() - 1);
  // The second line: the file's name, when it changed, its size.
  const std::string changed = "report.conflict1.txt · Changed ";
  const auto texts = all("text");
  const auto line = std::ranges::find_if(texts, [&](const Drawn& d) { return d.label.starts_with(changed); });
  ASSERT_NE(line, texts.end());
  EXPECT_TRUE(line->label.ends_with(" · " + i18n::bytes(6))) << line->label;
  EXPECT_EQ(line->label.size(),
            changed.size() + std::string("2027-01-01 00:00").size() + std::string(" · ").size() + i18n::bytes(6).size());
  // A version that goes away outside the program leaves the dialog at the next frame.
  fs::remove(local / "c.conflict2.txt");
  page.frame();
  EXPECT_EQ(sides().size(), 8u);
  EXPECT_TRUE(wired.sent().empty());
}

TEST_F(ConflictsDialog, CloseAndAClickBesideTheDialogCloseIt) {
  wired.feed(settings_event({conflicted(local, {report})}));
  page.frames(2);
  EXPECT_TRUE(all("dialog").empty()) << "closed: nothing drawn";
  // The dialog takes its size over the first frames after it opens.
  wired.app->conflicts_for = "a1";
  page.frames(4);
  ASSERT_EQ(all("dialog").size(), 1u);
  page.click(*find("button", "Close"));
  EXPECT_FALSE(wired.app->conflicts_for);
  page.frames(2);
  EXPECT_TRUE(all("dialog").empty());

  wired.app->conflicts_for = "a1";
  page.frames(4);
  const Drawn dialog = all("dialog").front();
  page.click(Drawn{"backdrop", "", "", ImVec2(2, 2), ImVec2(4, 4)});
  EXPECT_FALSE(wired.app->conflicts_for);
  EXPECT_GT(dialog.min.x, 4);
  EXPECT_TRUE(wired.sent().empty());
}

TEST_F(ConflictsDialog, AnAccountThatIsGoneDrawsNothingAndOneWithoutConflictsAnEmptyList) {
  wired.feed(settings_event({conflicted(local, {})}));
  wired.app->conflicts_for = "gone";
  page.frames(2);
  EXPECT_TRUE(all("dialog").empty());
  EXPECT_EQ(wired.app->conflicts_for, "gone");
  wired.app->conflicts_for = "a1";
  page.frames(2);
  EXPECT_NE(find("text", "Choose the version to keep"), nullptr);
  EXPECT_TRUE(all("button", "Keep all").empty());
  EXPECT_NE(find("button", "Close"), nullptr);
}

TEST_F(ConflictsDialog, RightToLeftPutsCloseAtTheLeftAndMarksEachSecondLine) {
  wired.feed(settings_event({conflicted(local, {report})}));
  wired.app->conflicts_for = "a1";
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    i18n::set_language(rtl ? "ar" : "en");
    page.frames(3);
    const Drawn dialog = all("dialog").front();
    const Drawn* close = find("button", i18n::t("Close"));
    ASSERT_NE(close, nullptr);
    if (rtl) {
      EXPECT_LT(close->min.x, dialog.min.x + 40);
    } else {
      EXPECT_GT(close->max.x, dialog.max.x - 40);
    }
    const auto texts = all("text");
    const auto line = std::ranges::find_if(texts, [](const Drawn& d) {
      return d.label.find("report.conflict1.txt · ") != std::string::npos;
    });
    ASSERT_NE(line, texts.end());
    EXPECT_EQ(line->label.starts_with("\u200F"), rtl);
  }
}

// A real engine with its rclone daemon and a `type = local` remote: the dialog keeps one version
// of a file (the others go to the Trash), then keeps all versions of the last conflict.
TEST(ConflictsDialogWithEngine, KeepsOneVersionThenAllVersionsOfRealFiles) {
  using namespace std::chrono_literals;
  i18n::set_language("en");
  Home home;
  home.env.set("XDG_DATA_HOME", (home.dir / "data").string());
  const fs::path local = home.dir / "sync" / "a1";
  const fs::path cloud = home.dir / "cloud" / "a1";
  fs::create_directories(cloud);
  // The remote's path is relative to the working folder, as in every test of a local remote.
  ASSERT_EQ(::chdir("/"), 0);
  write_file(local / "report.txt", "mine");
  write_file(local / "report.conflict1.txt", "theirs");
  write_file(local / "Docs" / "plan.txt", "plan here");
  write_file(local / "Docs" / "plan.conflict1.txt", "plan online");
  wrenharbor_core::settings::Settings settings;
  settings.check_updates = false;
  settings.start_at_login = false;
  auto made = account("a1", "Work files");
  made.local_dir = local;
  made.remote_path = cloud.string().substr(1);
  made.pinned = {"Docs"};
  made.conflicts = {Conflict{"report.txt", {ConflictCopy{"report.conflict1.txt", Side::Online}}},
                    Conflict{"Docs/plan.txt", {ConflictCopy{"Docs/plan.conflict1.txt", Side::Online}}}};
  settings.accounts = {made};
  ASSERT_TRUE(settings.save_to(home.settings_dir()));
  write_file(home.settings_dir() / "rclone.conf", wrenharbor_testing::local_remotes_config({"a1"}));

  auto wake = std::make_shared<wrenharbor::wake::Wake>();
  wrenharbor::App app(engine::spawn(wrenharbor::wake::Wake::callback(wake), wrenharbor_testing::rclone_program(),
                                    wrenharbor_testing::loopback_env()),
                      wake);
  app.shown = true;
  PageFrames page(app, draw_dialog);
  auto until = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      page.frame();
      std::this_thread::sleep_for(20ms);
    }
    return done();
  };
  auto conflicts = [&] { return app.settings ? app.settings->accounts.front().conflicts.size() : 99u; };
  // The first sync of the account ends before anything can be kept.
  ASSERT_TRUE(until([&] { return app.last_sync.contains("a1") || app.errors.contains("a1") || app.fatal; }));
  ASSERT_FALSE(app.fatal) << *app.fatal;
  ASSERT_FALSE(app.errors.contains("a1")) << app.errors["a1"] << "\n"
                                          << read_file(home.settings_dir() / "rclone.log");
  ASSERT_EQ(conflicts(), 2u);

  app.conflicts_for = "a1";
  page.frames(4);
  const auto keeps = all("button", "Keep this version");
  ASSERT_EQ(keeps.size(), 4u);
  // The second version of "report.txt": the copy from online.
  app.last_sync.erase("a1");
  page.click(keeps[1]);
  EXPECT_EQ(app.conflicts_for, "a1") << "another conflict is left: the dialog stays";
  ASSERT_TRUE(until([&] { return conflicts() == 1; }));
  EXPECT_EQ(read_file(local / "report.txt"), "theirs");
  EXPECT_FALSE(fs::exists(local / "report.conflict1.txt"));
  EXPECT_EQ(read_file(home.dir / "data" / "Trash" / "files" / "report.txt"), "mine");
  // The engine's word on it is in the activity (the sync that follows may already be above it).
  auto said = [&](std::string_view text) {
    return std::ranges::any_of(app.activity, [&](const wrenharbor::Entry& entry) { return entry.text == text; });
  };
  EXPECT_TRUE(said("Wrenharbor keeps one version of \"report.txt\". The other versions are in the Trash. The next "
                   "sync sends the change online."));

  // The kept version makes the account sync; until that sync ends, nothing more is kept.
  ASSERT_TRUE(until([&] { return app.last_sync.contains("a1") && !app.syncing; }));
  EXPECT_FALSE(app.errors.contains("a1"));
  // Keep all on the last conflict closes the dialog in the frame that sends it.
  page.frames(4);
  const auto keep_all = all("button", "Keep all");
  ASSERT_EQ(keep_all.size(), 1u);
  page.click(keep_all.front());
  EXPECT_FALSE(app.conflicts_for);
  ASSERT_TRUE(until([&] { return conflicts() == 0; }));
  EXPECT_EQ(read_file(local / "Docs" / "plan.txt"), "plan here");
  EXPECT_EQ(read_file(local / "Docs" / "plan.conflict1.txt"), "plan online");
  EXPECT_TRUE(said("Wrenharbor keeps all versions of \"Docs/plan.txt\"."));
  page.frames(2);
  EXPECT_TRUE(all("dialog").empty());
  wake->set_window(std::nullopt);
  app.engine.shutdown();
}

}  // namespace
