// The Folders tab against a real engine and daemon: folders opened level by level, the keep
// choices and what the engine makes of them, free-up and the "Keep only online" offer.
#include <gtest/gtest.h>

#include "account_fixture.hpp"

namespace account_test {
namespace {

using wrenharbor_core::settings::KeepState;

TEST(FolderTree, OpensThreeLevelsOneListingAtATime) {
  // The online folders exist before the engine starts: the tab lists the root in its first frame.
  AccountPage fx({{"a1", "Account 1", ""}}, [](const AccountPage& page) {
    for (const char* folder : {"Work/Plans/2027", "Work/Notes", "Photos"}) fs::create_directories(page.cloud("a1") / folder);
    wrenharbor_testing::write_file(page.cloud("a1") / "Work/Plans/2027/q1.txt", "q1");
  });
  ASSERT_TRUE(fx.until([&] { return fx.app().last_sync.contains("a1"); }, 60s));

  // The root is listed the first time the tab is drawn; its folders come in the engine's order.
  fx.wait_for("tree item", "Work");
  EXPECT_TRUE(find("tree item", "Photos"));
  EXPECT_TRUE(has_word(find("tree item", "Work"), "collapsed"));
  EXPECT_FALSE(find("tree item", "Plans"));

  fx.click("tree item", "Work");
  fx.wait_for("tree item", "Plans");
  EXPECT_TRUE(has_word(find("tree item", "Work"), "expanded"));
  fx.click("tree item", "Plans");
  fx.wait_for("tree item", "2027");
  // A folder without sub-folders opens once, is listed and then is a leaf: no arrow.
  fx.click("tree item", "2027");
  ASSERT_TRUE(fx.until([&] { return fx.app().trees["a1"].nodes.contains("Work/Plans/2027"); }));
  ASSERT_TRUE(fx.until([&] {
    const auto* d = find("tree item", "2027");
    return d && d->state.find("collapsed") == std::string::npos && d->state.find("expanded") == std::string::npos;
  }));
  const auto& tree = fx.app().trees["a1"];
  using wrenharbor::DirNode;
  const std::vector<std::string> work = {"Notes", "Plans"};
  EXPECT_TRUE(tree.nodes.at("Work") == DirNode{DirNode::Listed{work}});
  EXPECT_TRUE(tree.nodes.at("Work/Plans/2027") == DirNode{DirNode::Listed{}});
  // Its row no longer takes clicks: it stays as it is.
  ASSERT_TRUE(tree.expanded.contains("Work/Plans/2027"));
  fx.click("tree item", "2027");
  EXPECT_TRUE(fx.app().trees["a1"].expanded.contains("Work/Plans/2027"));

  // Closing keeps the listing; opening again shows it without a new request.
  fx.click("tree item", "Work");
  ASSERT_TRUE(fx.until([&] { return find("tree item", "Plans") == nullptr; }));
  fx.click("tree item", "Work");
  fx.frame();
  EXPECT_TRUE(find("tree item", "Plans"));
  EXPECT_FALSE(find("text", "Loading…"));
}

TEST(FolderTree, AFailedListingIsShownInPlaceAndTheReloadListsAgain) {
  AccountPage fx({{"a1", "Account 1", ""}},
                 [](const AccountPage& page) { fs::create_directories(page.cloud("a1") / "Gone"); });
  fx.wait_for("tree item", "Gone");
  fs::remove_all(fx.cloud("a1") / "Gone");
  fx.click("tree item", "Gone");
  const Drawn error = [&] {
    EXPECT_TRUE(fx.until([&] {
      for (const auto& d : wrenharbor::ui::recorded())
        if (d.role == "text" && d.state == "error") return true;
      return false;
    }));
    for (const auto& d : wrenharbor::ui::recorded())
      if (d.role == "text" && d.state == "error") return d;
    return Drawn{};
  }();
  EXPECT_FALSE(error.label.empty());
  EXPECT_TRUE(has_word(find("tree item", "Gone"), "expanded"));  // it stays open

  // The header's reload drops the tree; the root is listed again and the folder is gone.
  fx.click("button", "Reload the folder list");
  ASSERT_TRUE(fx.until([&] { return find("tree item", "Gone") == nullptr && find("text", "This account has no folders."); }));
}

// A folder named with a line break: its row shows the name on one line (rclone's symbol for
// the line break), and the choice keeps the folder under its real name, whose file comes down.
TEST(FolderTree, AFolderNamedWithALineBreakIsShownOnOneLineAndKept) {
  const std::string name = "subdir with\nwhite space.txt";
  const std::string shown = "subdir with\xE2\x90\x8Awhite space.txt";
  AccountPage fx({{"a1", "Account 1", ""}}, [&](const AccountPage& page) {
    wrenharbor_testing::write_file(page.cloud("a1") / name / "f.txt", "online");
  });
  ASSERT_TRUE(fx.until([&] { return fx.app().last_sync.contains("a1"); }, 60s));
  fx.wait_for("tree item", shown);
  fx.click("radio button", shown + ": On");
  ASSERT_TRUE(fx.until([&] { return fx.account("a1")->keep_state(name) == KeepState{KeepState::On}; }, 60s));
  ASSERT_TRUE(fx.until([&] { return fs::exists(fx.local("a1") / name / "f.txt"); }, 60s));
  EXPECT_EQ(wrenharbor_testing::read_file(fx.local("a1") / name / "f.txt"), "online");
}

TEST(FolderTree, EachKeepChoiceSendsItsCommandAndTheRowFollowsTheSettings) {
  AccountPage fx({{"a1", "Account 1", ""}}, [](const AccountPage& page) {
    for (const char* folder : {"Docs", "Music", "Work/Plans"}) fs::create_directories(page.cloud("a1") / folder);
    wrenharbor_testing::write_file(page.cloud("a1") / "Docs/a.txt", "a");
  });
  ASSERT_TRUE(fx.until([&] { return fx.app().last_sync.contains("a1"); }, 60s));
  fx.wait_for("tree item", "Docs");
  auto state = [&](const char* path) { return fx.account("a1")->keep_state(path); };
  auto selected = [&](const char* name) { return has_word(find("radio button", name), "selected"); };

  // On: the folder waits to be pinned until the next sync, which the engine starts at once.
  EXPECT_TRUE(selected("Docs: Off"));
  fx.click("radio button", "Docs: On");
  ASSERT_TRUE(fx.until([&] { return state("Docs") == KeepState{KeepState::On}; }, 60s));
  ASSERT_TRUE(fx.until([&] { return fs::exists(fx.local("a1") / "Docs/a.txt"); }, 60s));
  EXPECT_EQ(wrenharbor_testing::read_file(fx.local("a1") / "Docs/a.txt"), "a");
  fx.frame();
  EXPECT_TRUE(selected("Docs: On"));

  // On demand of a folder that is off.
  fx.click("radio button", "Music: On demand");
  ASSERT_TRUE(fx.until([&] { return state("Music") == KeepState{KeepState::OnDemand, false}; }));
  fx.frame();
  EXPECT_TRUE(selected("Music: On demand"));

  // Off again.
  fx.click("radio button", "Music: Off");
  ASSERT_TRUE(fx.until([&] { return state("Music") == KeepState{KeepState::Off}; }));

  // The root's two: the files in the root on demand and back.
  EXPECT_FALSE(find("radio button", "Files in the root: Off"));
  fx.click("radio button", "Files in the root: On demand");
  ASSERT_TRUE(fx.until([&] { return fx.account("a1")->root_on_demand; }));
  fx.frame();
  EXPECT_TRUE(selected("Files in the root: On demand"));
  fx.click("radio button", "Files in the root: On");
  ASSERT_TRUE(fx.until([&] { return !fx.account("a1")->root_on_demand; }));

  // A folder below a kept one shows the parent's reason and takes no choice.
  fx.click("radio button", "Work: On");
  ASSERT_TRUE(fx.until([&] { return state("Work").kind == KeepState::Pending || state("Work").kind == KeepState::On; }));
  fx.click("tree item", "Work");
  fx.wait_for("tree item", "Plans");
  fx.frame();
  EXPECT_TRUE(selected("Plans: On"));
  for (const char* segment : {"Plans: Off", "Plans: On demand", "Plans: On"})
    EXPECT_TRUE(has_word(find("radio button", segment), "disabled")) << segment;
  // Choosing a segment of an open folder leaves it open.
  fx.click("radio button", "Work: Off");
  ASSERT_TRUE(fx.until([&] { return state("Work") == KeepState{KeepState::Off}; }, 60s));
  fx.frame();
  EXPECT_TRUE(find("tree item", "Plans"));
}

TEST(FolderTree, KeepOnlyOnlineAppearsForARealFileAndFreeUpMakesPlaceholdersAtTheNextSync) {
  AccountPage fx({{"a1", "Account 1", "online_only = [\"Docs\"]\n"}}, [](const AccountPage& page) {
    wrenharbor_testing::write_file(page.cloud("a1") / "Docs/a.txt", "alpha");
  });
  ASSERT_TRUE(fx.until([&] { return fx.app().last_sync.contains("a1"); }, 60s));
  const fs::path placeholder = fx.local("a1") / "Docs/a.txt.wrenharbor";
  ASSERT_TRUE(fs::exists(placeholder));
  fx.wait_for("tree item", "Docs");
  EXPECT_TRUE(has_word(find("radio button", "Docs: On demand"), "selected"));
  const Drawn short_row = *find("tree item", "Docs");
  EXPECT_FLOAT_EQ(short_row.max.y - short_row.min.y, 40);
  EXPECT_FALSE(find("link", "Keep the files of Docs only online"));

  // A placeholder downloaded becomes a real file; the row offers to free it within 5 s.
  fx.app().engine.send(engine::Command{engine::Command::DownloadFiles{{placeholder}}});
  ASSERT_TRUE(fx.until([&] { return fs::exists(fx.local("a1") / "Docs/a.txt"); }));
  const auto arrived = Clock::now();
  ASSERT_TRUE(fx.until([&] { return find("link", "Keep the files of Docs only online") != nullptr; }, 6s));
  EXPECT_LE(Clock::now() - arrived, 5200ms);
  const Drawn tall_row = *find("tree item", "Docs");
  EXPECT_FLOAT_EQ(tall_row.max.y - tall_row.min.y, 52);

  // The link queues the free-up; the engine's next sync (started at once) makes the files
  // placeholders again.
  fx.click("link", "Keep the files of Docs only online");
  ASSERT_TRUE(fx.until([&] { return !fs::exists(fx.local("a1") / "Docs/a.txt") && fs::exists(placeholder); }, 60s));
  EXPECT_EQ(wrenharbor_testing::read_file(fx.cloud("a1") / "Docs/a.txt"), "alpha");
  ASSERT_TRUE(fx.until([&] { return !fx.account("a1")->frees_up("Docs"); }));
  // Once the answer of the disk is older than 5 s, the row is short again.
  fx.advance(5.1f);
  ASSERT_TRUE(fx.until([&] { return find("link", "Keep the files of Docs only online") == nullptr && !find("text", "Frees space at next sync"); }, 3s));
}

}  // namespace
}  // namespace account_test
