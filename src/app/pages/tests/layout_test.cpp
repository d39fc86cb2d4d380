// The main layout in headless frames: the side panel's place, width and rows, the page router,
// and the choice between the fatal page, the welcome page and the main layout.

#include <gtest/gtest.h>

#include <string>

#include "pages_fixture.hpp"

namespace {

using namespace shell_test;
using namespace pages_test;
using wrenharbor::Page;
namespace i18n = wrenharbor_core::i18n;

TEST(MainLayout, TheSidePanelSitsAtTheStartEdge232PointsWideAndMirrorsInArabic) {
  struct Case {
    const char* language;
    bool right;
  };
  for (const Case& c : {Case{"en", false}, Case{"ar", true}}) {
    SCOPED_TRACE(c.language);
    Language language(c.language);
    const std::string overview(i18n::t("Overview"));
    for (float width : {980.0f, 780.0f}) {
      HeadlessFrame headless(ImVec2(width, 660));
      Wired wired;
      wired.feed(settings_event({account("a", "Work"), account("b", "Photos")}));
      headless.run(*wired.app);
      headless.run(*wired.app);
      // The side panel's rows fill it inside its 14-point margins; the page takes the rest.
      const Drawn& nav = find("button", overview);
      EXPECT_FLOAT_EQ(nav.max.x - nav.min.x, 232 - 28);
      EXPECT_FLOAT_EQ(nav.min.x, c.right ? width - 232 + 14 : 14);
      const Drawn& row = find("button", "Photos");
      EXPECT_FLOAT_EQ(row.min.x, nav.min.x);
      EXPECT_FLOAT_EQ(row.max.x, nav.max.x);
      // The page's title is in the central panel, at its start edge inside its 32-point margins.
      const Drawn& title = find("text", overview);
      if (c.right) {
        EXPECT_FLOAT_EQ(title.max.x, width - 232 - 32);
      } else {
        EXPECT_FLOAT_EQ(title.min.x, 232 + 32);
      }
      EXPECT_FLOAT_EQ(title.min.y, 26);
    }
  }
}

TEST(MainLayout, BeforeTheFirstSettingsThePanelHasNoAccountRows) {
  HeadlessFrame headless;
  Wired wired;
  headless.run(*wired.app);
  for (const char* label : {"Overview", "Activity", "Settings", "Add account"})
    EXPECT_NE(wrenharbor::ui::find_recorded("button", label), nullptr) << label;
  EXPECT_NE(wrenharbor::ui::find_recorded("heading", "Wrenharbor"), nullptr);
  EXPECT_NE(wrenharbor::ui::find_recorded("heading", "Accounts"), nullptr);
  int buttons = 0;
  for (const auto& d : wrenharbor::ui::recorded())
    if (d.role == "button" && d.min.x < 232) ++buttons;
  EXPECT_EQ(buttons, 4);
}

TEST(MainLayout, ThePanelsRowsChooseThePageAndShowWhichIsChosen) {
  HeadlessFrame headless;
  Wired wired;
  App& app = *wired.app;
  wired.feed(settings_event({account("a", "Work"), account("b", "Photos")}));
  headless.run(app);
  app.account_tab = 1;
  click(headless, app, find("button", "Activity"));
  EXPECT_EQ(app.page, Page{Page::Activity});
  EXPECT_TRUE(find("button", "Activity").state.contains("selected"));
  click(headless, app, find("button", "Photos"));
  EXPECT_EQ(app.page, Page::of_account("b"));
  EXPECT_EQ(app.account_tab, 1);  // the tab shown last stays
  EXPECT_TRUE(find("button", "Photos").state.contains("selected"));
  EXPECT_FALSE(find("button", "Work").state.contains("selected"));
  click(headless, app, find("button", "Add account"));
  EXPECT_EQ(app.page, Page{Page::AddAccount});
  click(headless, app, find("button", "Settings"));
  EXPECT_EQ(app.page, Page{Page::Settings});
  click(headless, app, find("button", "Overview"));
  EXPECT_EQ(app.page, Page{Page::Overview});
}

}  // namespace
