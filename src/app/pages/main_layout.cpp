// The main layout: the side panel at the reading direction's start edge, with the pages and the
// accounts, and the central panel with the page of `App.page`.

#include <glib.h>

#include <memory>
#include <string>

#include "pages/layout.hpp"
#include "pages/pages.hpp"
#include "shell/app.hpp"
#include "ui/bidi.hpp"
#include "ui/icons.hpp"
#include "ui/record.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

namespace w = wrenharbor::widgets;
using wrenharbor_core::i18n::t;

// The application's icon and name, in the reading direction.
void header(App& app, Viewport& viewport) {
  constexpr theme::Font name_font{theme::Family::Semibold, 16};
  constexpr std::string_view name = "Wrenharbor";  // the product's name, never translated
  const float left = ui::region_left();
  const float right = ui::region_right();
  const ImRect row = ui::allocate(ImVec2(right - left, 30));
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Without an icon the name still starts 32 points in and the row keeps its 30 points, so nothing
  // shifts if the icon appears later.
  if (const auto icon = app.app_icon(viewport)) {
    const float x = ui::start_anchored(left, right, 0, 30);
    list->AddImage(*icon, ImVec2(x, row.Min.y), ImVec2(x + 30, row.Max.y));
  }
  const ImVec2 size = ui::text_size(name_font, name);
  // The offset of 32 is the icon's 30 points and a gap of 2.
  const ImVec2 at(ui::start_anchored(left, right, 32, size.x), row.GetCenter().y - ui::line_height(name_font) / 2);
  ui::draw_text(list, name_font, theme::palette().text, at, name);
  ui::record("heading", name, "", at, ImVec2(at.x + size.x, at.y + size.y));
}

// "Accounts" in capitals, 14 from the start edge.
void section_heading(std::string_view text) {
  constexpr theme::Font font{theme::Family::Medium, 10.5f};
  // g_utf8_strup takes the length, so the view needs no null byte at its end, and returns a new
  // buffer that has to be released with g_free.
  const std::unique_ptr<char, decltype(&g_free)> upper(g_utf8_strup(text.data(), static_cast<gssize>(text.size())),
                                                      &g_free);
  const std::string shown = upper ? std::string(upper.get()) : std::string(text);
  const float left = ui::region_left();
  const float right = ui::region_right();
  const ImRect row = ui::allocate(ImVec2(right - left, ui::line_height(font)));
  // Measured on the capitals, since they can differ in width and even in length from the original
  // text.
  const float width = ui::text_size(font, shown).x;
  const ImVec2 at(ui::start_anchored(left, right, 14, width), row.Min.y);
  ui::draw_text(ImGui::GetWindowDrawList(), font, theme::palette().text_faint, at, shown);
  // The record keeps the text as passed in, not the capitals that are drawn.
  ui::record("heading", text, "", at, ImVec2(at.x + width, row.Max.y));
}

// The account rows and "Add account"; a click is applied after the panel is drawn.
void accounts(App& app) {
  // Holding the click back until the loop ends lets every row of this pass compare against the
  // same `app.page`.
  std::optional<Page> chosen;
  // Before there are settings, the list holds only "Add account".
  if (app.settings) {
    for (const auto& account : app.settings->accounts) {
      // Stays empty for an account with no entry in `app.storage`, and the row is then drawn
      // without figures.
      std::optional<w::StorageUse> storage;
      if (const auto use = app.storage.find(account.id); use != app.storage.end())
        storage = w::StorageUse{use->second.first, use->second.second};
      const bool selected = app.page.kind == Page::Account && app.page.account == account.id;
      // The account's id scopes the row, so two accounts with the same name do not share a widget
      // id.
      ImGui::PushID(account.id.c_str());
      if (w::account_item(account.name, status_colour(app.account_status(account.id).kind), storage, selected).clicked)
        chosen = Page::of_account(account.id);
      ImGui::PopID();
    }
  }
  if (w::nav_item(icons::PLUS, t("Add account"), app.page.kind == Page::AddAccount).clicked)
    chosen = Page{Page::AddAccount, {}};
  if (chosen) app.page = *chosen;
}

// The account of an account page, when the settings still hold it.
const wrenharbor_core::settings::Account* shown_account(const App& app) {
  // Null in two cases: there are no settings yet, or the page names an account they no longer
  // hold.
  return app.settings ? app.settings->account(app.page.account) : nullptr;
}

}  // namespace

void sidebar(App& app, Viewport& viewport) {
  header(app, viewport);
  ui::space(22);
  // The 2 point spacing stays in force through the scroll area, so page rows and account rows sit
  // equally close.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
  struct Entry {
    std::string_view glyph;
    std::string_view label;
    Page::Kind page;
  };
  const Entry pages[] = {{icons::HOUSE, t("Overview"), Page::Overview},
                         {icons::ACTIVITY, t("Activity"), Page::Activity},
                         {icons::SETTINGS, t("Settings"), Page::Settings}};
  std::optional<Page::Kind> chosen;
  for (const Entry& entry : pages) {
    if (w::nav_item(entry.glyph, entry.label, app.page.kind == entry.page).clicked) chosen = entry.page;
  }
  ui::space(22);
  section_heading(t("Accounts"));
  ui::space(4);
  // Height 0 gives the list the rest of the panel, so the header and the page entries stay in
  // place while the accounts scroll.
  scroll_area("accounts", 0, [&] { accounts(app); });
  ImGui::PopStyleVar();
  // Applied after `accounts` has run, so the page rows and the account rows are drawn against the
  // same page unless an account row was clicked. The empty account id drops the one from an
  // earlier account page.
  if (chosen) app.page = Page{*chosen, {}};
}

// One line per page. Pages that are not built yet show the overview in their place.
void route_page(App& app) {
  switch (app.page.kind) {
    case Page::Overview: return overview(app);
    case Page::Activity: return activity(app);
    case Page::Settings: return settings(app);
    case Page::Account:
      if (shown_account(app) != nullptr) return overview(app);  // account_page(app, *shown_account(app))
      return overview(app);
    case Page::AddAccount: return overview(app);
  }
}

void main_layout(App& app, Viewport& viewport) {
  const auto& p = theme::palette();
  const ImVec2 origin = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const bool rtl = ui::rtl();
  // In a window 1000 wide at x 0, the side panel spans 0 to 232 and the central one 232 to 1000.
  // In right to left they span 768 to 1000 and 0 to 768.
  const float side_left = rtl ? origin.x + size.x - side_panel_width : origin.x;
  const float central_left = rtl ? origin.x : origin.x + side_panel_width;
  const ImRect side(side_left, origin.y, side_left + side_panel_width, origin.y + size.y);
  // A window narrower than the side panel gives the central panel a width of 0, not a negative
  // one.
  const ImRect central(central_left, origin.y, central_left + std::max(0.0f, size.x - side_panel_width), origin.y + size.y);
  // The side panel comes first because a click in it changes `app.page`, which `route_page` then
  // reads for the central panel. Swapping the two would show the new page one frame later.
  panel("sidebar", side, p.side_panel, {14, 14, 18, 16}, [&] { bidi::page([&] { sidebar(app, viewport); }); });
  panel("central", central, p.background, {32, 32, 26, 20}, [&] { bidi::page([&] { route_page(app); }); });
}

}  // namespace wrenharbor::pages
