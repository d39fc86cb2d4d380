// The Activity page in headless frames with the engine's events fed into the App: the rows of
// every kind of entry, the whole list of a thousand entries, the running sync with its
// transfers, and the button that opens rclone's log.

#include "pages/activity.hpp"

#include <gtest/gtest.h>

#include "pages/pages.hpp"
#include "page_frames.hpp"
#include "shell/tests/shell_fixture.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace {

using namespace shell_test;
using namespace page_frames;
using wrenharbor::ui::Drawn;
using wrenharbor_core::snapshot::ChangeKind;
using wrenharbor_core::snapshot::FileChange;
namespace i18n = wrenharbor_core::i18n;

class ActivityPage : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_language("en"); }
  void TearDown() override { i18n::set_language("en"); }

  Wired wired;
  PageFrames page{*wired.app, [](wrenharbor::App& app) { wrenharbor::pages::activity(app); }};
};

// The recorded texts of the list item of `main` after the main text itself (its second line,
// then its time).
std::vector<std::string> row_texts(std::string_view main) {
  std::vector<std::string> texts;
  const auto& record = wrenharbor::ui::recorded();
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (record[i].role != "list item" || record[i].label != main) continue;
    for (std::size_t j = i + 2; j < record.size() && record[j].role == "text"; ++j) texts.push_back(record[j].label);
    break;
  }
  return texts;
}

TEST_F(ActivityPage, EachKindOfEntryShowsItsPlaceAndAGoneAccountShowsItsId) {
  wired.feed(settings_event({account("a1", "Work files")}));
  wired.feed(engine::Event{engine::Event::SyncChanges{
      "a1",
      {FileChange{"report.pdf", ChangeKind::Downloaded}, FileChange{"Docs/Plans/q3.txt", ChangeKind::Uploaded},
       FileChange{"old.txt", ChangeKind::DeletedHere}, FileChange{"Docs/gone.txt", ChangeKind::DeletedOnline},
       FileChange{"a.conflict1.txt", ChangeKind::Conflicted}}}});
  wired.feed(engine::Event{engine::Event::SyncEnded{"a1", "Work files is in sync.", true}});
  wired.feed(engine::Event{engine::Event::Info{"Checked the folders.", std::string("a1")}});
  wired.feed(engine::Event{engine::Event::Info{"Wrenharbor started.", std::nullopt}});
  wired.feed(engine::Event{engine::Event::Error{"The account was signed out.", std::string("old-account")}});
  page.frames(2);

  const std::string time = wired.app->activity.front().time;
  struct Case {
    std::string main;
    std::vector<std::string> texts;  // second line (when any), then the time
  };
  const Case cases[] = {
      {"report.pdf", {"Downloaded · Work files · in the root", time}},
      {"q3.txt", {"Uploaded · Work files · in Docs/Plans", time}},
      {"old.txt", {"Deleted on this computer (deleted online) · Work files · in the root", time}},
      {"gone.txt", {"Deleted online (deleted on this computer) · Work files · in Docs", time}},
      {"a.conflict1.txt", {"Conflict copy (changed on both sides) · Work files · in the root", time}},
      {"Work files is in sync.", {"Work files", time}},
      {"Checked the folders.", {"Work files", time}},
      {"Wrenharbor started.", {time}},
      {"The account was signed out.", {"old-account", time}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main);
    EXPECT_EQ(row_texts(c.main), c.texts);
  }
  // Newest first: the last error on top; the changes of one sync in the sync's order.
  const auto rows = all("list item");
  ASSERT_EQ(rows.size(), std::size(cases));
  EXPECT_EQ(rows.front().label, "The account was signed out.");
  EXPECT_EQ(rows[3].label, "Work files is in sync.");
  EXPECT_EQ(rows[4].label, "report.pdf");
  EXPECT_EQ(rows.back().label, "a.conflict1.txt");
  // A row with a second line is 40 high, a single line 28.
  EXPECT_FLOAT_EQ(find("list item", "Checked the folders.")->max.y - find("list item", "Checked the folders.")->min.y, 40);
  EXPECT_FLOAT_EQ(find("list item", "Wrenharbor started.")->max.y - find("list item", "Wrenharbor started.")->min.y, 28);
  // Rows are parted by separators, none after the last.
  EXPECT_EQ(all("separator").size(), std::size(cases) - 1);
  EXPECT_EQ(find("text", "Nothing yet."), nullptr);
}

TEST_F(ActivityPage, AnEmptyListSaysSoAndNoSyncCardShows) {
  wired.feed(settings_event({account("a1")}));
  page.frames(2);
  EXPECT_NE(find("text", "Nothing yet."), nullptr);
  EXPECT_TRUE(all("list item").empty());
  EXPECT_TRUE(all("progress bar").empty());
  EXPECT_TRUE(all("spinner").empty());
  EXPECT_NE(find("text", "What Wrenharbor did recently."), nullptr);
}

TEST_F(ActivityPage, TheWholeListOfAThousandEntriesIsInTheRecordNewestFirst) {
  wired.feed(settings_event({account("a1", "Work files")}));
  for (int i = 0; i < 1005; ++i) {
    wired.feed(engine::Event{engine::Event::Info{"Message " + std::to_string(i), std::string("a1")}});
  }
  page.frames(2);
  ASSERT_EQ(wired.app->activity.size(), wrenharbor::activity_limit);
  const auto rows = all("list item");
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows.front().label, "Message 1004");
  EXPECT_EQ(rows.back().label, "Message 5");
  EXPECT_EQ(all("separator").size(), 999u);
  // The rows run down the scroll area in order, each below the one before, most of them past
  // the window's bottom.
  for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_GT(rows[i].min.y, rows[i - 1].max.y) << i;
  EXPECT_LT(rows.front().max.y, 660);
  EXPECT_GT(rows[20].min.y, 660);
}

TEST_F(ActivityPage, ARunningSyncShowsItsFirstEightTransfersWithTheirShares) {
  wired.feed(settings_event({account("a1", "Work files")}));
  std::vector<engine::Transfer> transfers;
  transfers.push_back({"Docs/Plans/q3.txt", true, 0.5f});
  transfers.push_back({"photo.jpg", false, 1.0f});
  transfers.push_back({"Music/song.mp3", false, std::nullopt});
  for (int i = 3; i < 12; ++i) transfers.push_back({"Docs/file-" + std::to_string(i) + ".txt", true, 0.25f});
  wired.feed(engine::Event{engine::Event::SyncProgress{"a1", "3 of 12 files · 2 MB of 9 MB", transfers, 0.3f}});
  page.frames(2);

  EXPECT_NE(find("text", "Syncing Work files now"), nullptr);
  EXPECT_NE(find("text", "3 of 12 files · 2 MB of 9 MB"), nullptr);
  EXPECT_EQ(all("spinner").size(), 1u);
  const auto bars = all("progress bar");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].state, "30%");
  // Eight transfer rows: the ninth and later are not shown.
  for (int i = 3; i < 12; ++i) {
    const std::string name = "file-" + std::to_string(i) + ".txt";
    EXPECT_EQ(find("list item", name) != nullptr, i < 8) << name;
  }
  EXPECT_EQ(all("list item").size(), 8u);

  EXPECT_EQ(row_texts("q3.txt"), (std::vector<std::string>{"Uploading · in Docs/Plans", wrenharbor::pages::percent(0.5f)}));
  EXPECT_EQ(row_texts("photo.jpg"), (std::vector<std::string>{"Downloading · in the root", wrenharbor::pages::percent(1)}));
  // No share from rclone: no number.
  EXPECT_EQ(row_texts("song.mp3"), (std::vector<std::string>{"Downloading · in Music"}));
  // The shares in the region's digits: 50 and 100 with the percent sign.
  EXPECT_NE(wrenharbor::pages::percent(0.5f).find(i18n::integer(50)), std::string::npos);
  EXPECT_NE(wrenharbor::pages::percent(1.0f).find(i18n::integer(100)), std::string::npos);
  EXPECT_EQ(wrenharbor::pages::percent(1.0f), wrenharbor::pages::percent(3.0f));  // held to 100
  EXPECT_NE(wrenharbor::pages::percent(0.5f), wrenharbor::pages::percent(0.51f));

  // The sync's end takes the card away.
  wired.feed(engine::Event{engine::Event::SyncEnded{"a1", "Work files is in sync.", true}});
  page.frames(2);
  EXPECT_EQ(find("text", "Syncing Work files now"), nullptr);
  EXPECT_EQ(find("list item", "q3.txt"), nullptr);
  EXPECT_NE(find("list item", "Work files is in sync."), nullptr);
}

TEST_F(ActivityPage, TheSyncCardOfAnAccountThatIsGoneHasAnEmptyName) {
  wired.feed(settings_event({account("a1", "Work files")}));
  wired.feed(engine::Event{engine::Event::SyncProgress{"a9", "Starting", {}, std::nullopt}});
  page.frames(2);
  EXPECT_NE(find("text", "Syncing  now"), nullptr);
}

TEST_F(ActivityPage, TheLogButtonOpensTheLogOfTheSettingsFolder) {
  Home home;
  StandInOpener opener;
  wired.feed(settings_event({account("a1")}));
  page.frames(2);
  const Drawn* button = find("button", "Open the rclone log");
  ASSERT_NE(button, nullptr);
  page.click(*button);
  EXPECT_EQ(opener.wait_for(1), (std::vector<std::string>{(home.settings_dir() / "rclone.log").string() + "|"}));
  EXPECT_TRUE(wired.sent().empty());
}

// Right to left: the glyph at the start (right) and the time at the far end (left) of a row.
TEST_F(ActivityPage, RowsMirrorInRightToLeft) {
  wired.feed(settings_event({account("a1", "Work files")}));
  wired.feed(engine::Event{engine::Event::SyncChanges{"a1", {FileChange{"Docs/report.pdf", ChangeKind::Downloaded}}}});
  wired.feed(engine::Event{
      engine::Event::SyncProgress{"a1", "Syncing", {engine::Transfer{"Docs/q3.txt", true, 0.5f}}, std::nullopt}});
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    i18n::set_language(rtl ? "ar" : "en");
    page.frames(3);
    for (const std::string_view main : {"report.pdf", "q3.txt"}) {
      const auto& record = wrenharbor::ui::recorded();
      const auto row = std::ranges::find_if(record, [&](const Drawn& d) { return d.role == "list item" && d.label == main; });
      ASSERT_NE(row, record.end()) << main;
      const Drawn& name = *(row + 1);
      const Drawn& second = *(row + 2);
      const Drawn& far = *(row + 3);
      if (rtl) {
        EXPECT_NEAR(far.min.x, row->min.x, 0.5f);
        EXPECT_LT(name.max.x, row->max.x - 15);  // the glyph before it
        EXPECT_GT(name.min.x, far.max.x);
        EXPECT_NEAR(second.max.x, name.max.x, 0.5f);
      } else {
        EXPECT_NEAR(far.max.x, row->max.x, 0.5f);
        EXPECT_GT(name.min.x, row->min.x + 15);
        EXPECT_LT(name.max.x, far.min.x);
        EXPECT_NEAR(second.min.x, name.min.x, 0.5f);
      }
    }
  }
}

}  // namespace
