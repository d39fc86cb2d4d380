// The Settings page in headless frames with the engine's events fed into the App: the interval
// field with Apply and Cancel, the switches and the command each sends, the blocked files'
// count, appearance, the language menu with the window laid out right to left, and the footer.

#include "pages/settings.hpp"

#include <gtest/gtest.h>

#include "desktop/autostart.hpp"
#include "pages/pages.hpp"
#include "page_frames.hpp"
#include "shell/tests/shell_fixture.hpp"
#include "ui/theme.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace {

using namespace shell_test;
using namespace page_frames;
using wrenharbor::ui::Drawn;
using Options = engine::Command::SetOptions;
namespace i18n = wrenharbor_core::i18n;

class SettingsPage : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_language("en"); }
  void TearDown() override { i18n::set_language("en"); }

  // The settings of the engine with these options and accounts.
  static engine::Event settings(Options options, std::vector<wrenharbor_core::settings::Account> accounts = {account("a1")}) {
    wrenharbor_core::settings::Settings made;
    made.sync_interval_minutes = options.sync_interval_minutes;
    made.download_blocked_files = options.download_blocked_files;
    made.start_at_login = options.start_at_login;
    made.check_updates = options.check_updates;
    made.accounts = std::move(accounts);
    return engine::Event{engine::Event::SettingsChanged{std::move(made)}};
  }
  // The options of every command sent since the last call.
  std::vector<Options> sent_options() {
    std::vector<Options> options;
    for (const auto& command : wired.sent()) {
      const auto* set = command.get<Options>();
      EXPECT_NE(set, nullptr) << "another command than SetOptions";
      if (set) options.push_back(*set);
    }
    return options;
  }
  static bool same(const Options& a, const Options& b) {
    return a.sync_interval_minutes == b.sync_interval_minutes && a.download_blocked_files == b.download_blocked_files &&
           a.start_at_login == b.start_at_login && a.check_updates == b.check_updates;
  }
  const Drawn& field() {
    const Drawn* found = find("spin button", "Sync every");
    EXPECT_NE(found, nullptr);
    static const Drawn none;
    return found ? *found : none;
  }
  // Drags the interval field by `dx` points, a tenth of it a frame; a second press comes a
  // second after the first, so that it is no double click.
  void drag_field(float dx) {
    const Drawn at = field();
    ImVec2 pointer = wrenharbor::ui::testing::centre(at);
    page.kit.move_to(pointer);
    page.kit.advance(1);
    page.frame();
    page.kit.press();
    page.frame();
    for (int i = 0; i < 10; ++i) {
      pointer.x += dx / 10;
      page.kit.move_to(pointer);
      page.frame();
    }
    page.kit.release();
    page.frames(2);
  }

  Wired wired;
  PageFrames page{*wired.app, [](wrenharbor::App& app) { wrenharbor::pages::settings(app); }};
  const Options saved{10, false, true, true};
};

TEST_F(SettingsPage, BeforeTheFirstSettingsOnlyTheHeaderShows) {
  page.frames(2);
  EXPECT_NE(find("text", "Sync, appearance, and language, for all accounts."), nullptr);
  EXPECT_EQ(find("spin button", "Sync every"), nullptr);
  EXPECT_TRUE(all("switch").empty());
  EXPECT_TRUE(all("card").empty());
}

TEST_F(SettingsPage, DraggingTheIntervalIsHeldToItsRangeAndApplySendsIt) {
  wired.feed(settings(saved));
  page.frames(2);
  EXPECT_EQ(wired.app->interval, 10u);
  EXPECT_EQ(field().state, "10");
  EXPECT_EQ(find("button", "Apply"), nullptr);

  drag_field(20000);
  EXPECT_EQ(wired.app->interval, 1440u);
  EXPECT_EQ(field().state, "1440");
  drag_field(-20000);
  EXPECT_EQ(wired.app->interval, 1u);
  drag_field(20000);
  ASSERT_EQ(wired.app->interval, 1440u);
  EXPECT_TRUE(wired.sent().empty()) << "dragging sends nothing";

  // Apply sends the edited value with the saved flags; the row stays until the settings come.
  const Drawn* apply = find("button", "Apply");
  ASSERT_NE(apply, nullptr);
  page.click(*apply);
  const auto options = sent_options();
  ASSERT_EQ(options.size(), 1u);
  EXPECT_TRUE(same(options[0], Options{1440, false, true, true}));
  EXPECT_NE(find("button", "Apply"), nullptr);
  wired.feed(settings(Options{1440, false, true, true}));
  page.frames(2);
  EXPECT_EQ(find("button", "Apply"), nullptr);
  EXPECT_EQ(wired.app->interval, 1440u);
}

TEST_F(SettingsPage, CancelPutsTheSavedIntervalBackAndSendsNothing) {
  wired.feed(settings(saved));
  page.frames(2);
  drag_field(400);
  ASSERT_NE(wired.app->interval, 10u);
  const Drawn* cancel = find("button", "Cancel");
  ASSERT_NE(cancel, nullptr);
  page.click(*cancel);
  page.frame();
  EXPECT_EQ(wired.app->interval, 10u);
  EXPECT_EQ(find("button", "Apply"), nullptr);
  EXPECT_TRUE(wired.sent().empty());
}

// Typed after a Ctrl-click: only digits count, a number outside the range is held to it, and any
// other text leaves the value as it was.
TEST_F(SettingsPage, TheIntervalFieldRefusesWhatIsNoNumberOfMinutes) {
  wired.feed(settings(saved));
  page.frames(2);
  struct Case {
    std::string typed;
    std::uint64_t interval;
  };
  const Case cases[] = {{"abc", 10}, {"-5", 10}, {"+", 10}, {"30", 30}, {"0", 1}, {"5000", 1440},
                        {"99999999999999999999999", 1440}, {"1.5", 1}, {"007", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    wired.app->interval = 10;
    page.frames(2);
    page.ctrl_click(field());
    ASSERT_TRUE(has_word(&field(), "editing"));
    page.type(c.typed);
    EXPECT_EQ(wired.app->interval, c.interval);
    // Done typing: a click elsewhere ends it, and the value stays.
    page.kit.move_to(ImVec2(5, 640));
    page.kit.press();
    page.frame();
    page.kit.release();
    page.frames(2);
    EXPECT_FALSE(has_word(&field(), "editing"));
    EXPECT_EQ(wired.app->interval, c.interval);
    EXPECT_EQ(find("button", "Apply") != nullptr, c.interval != 10);
  }
  EXPECT_TRUE(wired.sent().empty());
}

TEST_F(SettingsPage, EachSwitchSendsTheSavedOptionsWithItsFlagFlipped) {
  wired.feed(settings(Options{25, false, true, false}));
  page.frames(2);
  // The interval sent by a switch is the saved one, not an unapplied edit.
  wired.app->interval = 99;
  page.frames(2);
  struct Case {
    std::string label;
    Options sent;
  };
  const Case cases[] = {
      {"Download blocked files", Options{25, true, true, false}},
      {"Check for updates", Options{25, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Drawn* toggle = find("switch", c.label);
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(has_word(toggle, "off"));
    page.click(*toggle);
    const auto options = sent_options();
    ASSERT_EQ(options.size(), 1u);
    EXPECT_TRUE(same(options[0], c.sent));
    // The switch shows the settings copy until the engine's next settings event.
    page.frames(2);
    EXPECT_TRUE(has_word(find("switch", c.label), "off"));
  }
  wired.feed(settings(Options{25, true, true, false}));
  page.frames(2);
  EXPECT_TRUE(has_word(find("switch", "Download blocked files"), "on"));
  EXPECT_EQ(wired.app->interval, 99u);
}

// Start at login is offered only by a program that an autostart entry can start; a test
// program is none.
TEST_F(SettingsPage, StartAtLoginShowsOnlyForAProgramAnAutostartEntryCanStart) {
  wired.feed(settings(saved));
  page.frames(2);
  ASSERT_FALSE(wrenharbor::autostart::program());
  EXPECT_EQ(find("switch", "Start at login"), nullptr);
  EXPECT_EQ(all("switch").size(), 2u);
  // Three rows in the Sync card, two separators between them.
  EXPECT_EQ(all("separator").size(), 2u);
}

TEST_F(SettingsPage, TheBlockedFilesOfAllAccountsAreCounted) {
  auto first = account("a1");
  auto second = account("a2");
  wired.feed(settings(saved, {first, second}));
  page.frames(2);
  const std::string sentence = wrenharbor::pages::blocked_description(0);
  EXPECT_NE(find("text", sentence), nullptr);
  EXPECT_EQ(sentence.find("blocked now"), std::string::npos);

  first.blocked_files = {"virus.exe"};
  second.blocked_files = {"Docs/a.exe", "Docs/b.exe"};
  wired.feed(settings(saved, {first, second}));
  page.frames(2);
  EXPECT_NE(find("text", sentence + " 3 files are blocked now."), nullptr);
  second.blocked_files.clear();
  wired.feed(settings(saved, {first, second}));
  page.frames(2);
  EXPECT_NE(find("text", sentence + " 1 file is blocked now."), nullptr);
}

TEST_F(SettingsPage, TheThemeSwitchesThePaletteAtOnceAndSendsNothing) {
  wired.feed(settings(saved));
  page.frames(2);
  wrenharbor::theme::set_dark(false);
  struct Case {
    std::string label;
    std::uint8_t appearance;
  };
  for (const Case& c : {Case{"Dark", 2}, Case{"Light", 1}, Case{"Dark", 2}, Case{"System", 0}}) {
    SCOPED_TRACE(c.label);
    const Drawn* segment = find("button", c.label);
    ASSERT_NE(segment, nullptr);
    page.click(*segment);
    EXPECT_EQ(wired.app->appearance, c.appearance);
    page.frame();
    EXPECT_TRUE(has_word(find("button", c.label), "selected"));
    if (c.appearance != 0) {
      EXPECT_EQ(wrenharbor::theme::current().dark, c.appearance == 2);
    }
  }
  EXPECT_TRUE(wired.sent().empty());
  wrenharbor::theme::set_dark(false);
}

// Opens the language menu and scrolls its list until the item (the system entry for an empty
// name) is in view; none when it has no such item.
std::optional<Drawn> open_language_menu(PageFrames& page, std::string_view name) {
  const Drawn* box = find("combo box", i18n::t("Language of Wrenharbor"));
  if (box == nullptr) return std::nullopt;
  page.click(*box);
  page.frames(2);
  for (int turn = 0; turn < 40; ++turn) {
    const Drawn* menu = find("menu", i18n::t("Language of Wrenharbor"));
    const auto items = all("menu item");
    if (menu == nullptr || items.empty()) return std::nullopt;
    const auto item = name.empty() ? items.begin() : std::ranges::find(items, std::string(name), &Drawn::label);
    if (item == items.end()) return std::nullopt;
    if (item->min.y >= menu->min.y && item->max.y <= menu->max.y) return *item;
    page.kit.move_to(wrenharbor::ui::testing::centre(*menu));
    ImGui::GetIO().MouseWheel = item->min.y < menu->min.y ? 1.0f : -1.0f;
    page.frame();
  }
  return std::nullopt;
}

TEST_F(SettingsPage, TheLanguageMenuOffersTheSystemAndSeventeenLanguagesByTheirOwnNames) {
  wired.feed(settings(saved));
  page.frames(2);
  ASSERT_TRUE(open_language_menu(page, "English"));
  EXPECT_TRUE(has_word(find("combo box", "Language of Wrenharbor"), "expanded"));
  const auto items = all("menu item");
  ASSERT_EQ(items.size(), 18u);
  EXPECT_EQ(items[0].label, i18n::tf("System ({language})", {{"language", i18n::name(i18n::system_language())}}));
  const std::vector<std::string> names = {"English", "العربية", "Čeština", "Dansk", "Deutsch", "Español",
                                          "Suomi", "Français", "Italiano", "Norsk bokmål", "Nederlands",
                                          "Polski", "Português (Brasil)", "Svenska", "Türkçe", "Українська",
                                          "Tiếng Việt"};
  for (const std::string& name : names) EXPECT_NE(find("menu item", name), nullptr) << name;
  // English is chosen (the test chose it), so it is the one marked.
  EXPECT_TRUE(has_word(find("menu item", "English"), "selected"));
  EXPECT_FALSE(has_word(&items[0], "selected"));
  // The list fits the window: it opens above the box when the room below is short.
  const Drawn* menu = find("menu", "Language of Wrenharbor");
  ASSERT_NE(menu, nullptr);
  EXPECT_GE(menu->min.y, 0);
  EXPECT_LE(menu->max.y, 660);
}

TEST_F(SettingsPage, ChoosingArabicLaysTheWindowOutRightToLeft) {
  wired.feed(settings(saved));
  page.frames(2);
  const Drawn english_title = *find("text", "Settings");
  const Drawn english_field = *find("spin button", "Sync every");
  auto arabic = open_language_menu(page, "العربية");
  ASSERT_TRUE(arabic);
  page.click(*arabic);
  EXPECT_EQ(i18n::selected(), "ar");
  page.frames(2);
  EXPECT_TRUE(wrenharbor::theme::current().rtl);
  // The header reads from the right edge, in Arabic.
  const std::string title(i18n::t("Settings"));
  EXPECT_NE(title, "Settings");
  const Drawn* heading = find("text", title);
  ASSERT_NE(heading, nullptr);
  EXPECT_NEAR(heading->max.x, 980 - english_title.min.x, 1);
  // Each row's sides swap: the interval field is at the left; its unit stands before the number.
  const Drawn* number = find("spin button", i18n::t("Sync every"));
  const Drawn* unit = find("text", i18n::t("min"));
  ASSERT_NE(number, nullptr);
  ASSERT_NE(unit, nullptr);
  EXPECT_LT(number->max.x, 490);
  EXPECT_GT(english_field.min.x, 490);
  EXPECT_NEAR(unit->max.x + 4, number->min.x, 0.5f);
  // The menu shows the language chosen.
  const auto& record = wrenharbor::ui::recorded();
  const auto box = std::ranges::find_if(record, [](const Drawn& d) { return d.role == "combo box"; });
  ASSERT_NE(box, record.end());
  EXPECT_EQ((box + 1)->label, "العربية");

  // Back to English: laid out left to right again.
  auto english = open_language_menu(page, "English");
  ASSERT_TRUE(english);
  page.click(*english);
  page.frames(2);
  EXPECT_FALSE(wrenharbor::theme::current().rtl);
  EXPECT_NEAR(find("text", "Settings")->min.x, english_title.min.x, 0.5f);
  EXPECT_TRUE(wired.sent().empty());
}

TEST_F(SettingsPage, TheSystemEntryChoosesTheEmptyCodeEvenWhenTheSystemIsFollowedAlready) {
  wired.feed(settings(saved));
  page.frames(2);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto system = open_language_menu(page, "");
    ASSERT_TRUE(system);
    EXPECT_EQ(has_word(&*system, "selected"), round == 1);
    page.click(*system);
    EXPECT_EQ(i18n::selected(), "");
    page.frames(2);
    EXPECT_EQ(find("menu", "Language of Wrenharbor"), nullptr) << "the list closes";
  }
}

TEST_F(SettingsPage, TheFooterNamesBothVersionsAndTheRendererOnceKnown) {
  wired.feed(settings(saved));
  page.frames(2);
  for (const auto& d : wrenharbor::ui::recorded()) EXPECT_EQ(d.label.find("bundled rclone"), std::string::npos);
  wired.feed(engine::Event{engine::Event::RcloneVersion{"v1.75.0", "/usr/bin/rclone"}});
  page.frames(2);
  EXPECT_NE(find("text", "Wrenharbor 0.28.0 · bundled rclone v1.75.0"), nullptr);
  wired.app->gpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
  page.frames(2);
  EXPECT_NE(find("text", "Wrenharbor 0.28.0 · bundled rclone v1.75.0 · llvmpipe (LLVM 15.0.6, 256 bits)"), nullptr);
}

}  // namespace
