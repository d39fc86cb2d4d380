// The overview: what matters most now, the answers waiting, the accounts and the latest activity.

#include "pages/overview.hpp"

#include "pages/layout.hpp"
#include "pages/notices.hpp"
#include "pages/pages.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

namespace w = wrenharbor::widgets;
using wrenharbor_core::i18n::t;

// The space after every card but the last.
constexpr float card_gap = 14;

// The appearance button's glyph: follow the system, light, dark.
std::string_view appearance_glyph(std::uint8_t appearance) {
  if (appearance == 1) return icons::SUN;
  if (appearance == 2) return icons::MOON;
  return icons::SUN_MOON;
}

// Each account's cards, account by account: its new folders, its deleted placeholders, its
// conflicts. The cards get copies of the records, taken before any is drawn.
void account_notices(App& app, const std::vector<Account>& accounts) {
  for (const Account& account : accounts) {
    ImGui::PushID(account.id.c_str());
    if (const auto found = app.new_folders.find(account.id); found != app.new_folders.end() && !found->second.empty()) {
      const std::vector<std::string> folders = found->second;
      new_folders_card(app, account, folders);
      ui::space(card_gap);
    }
    if (!account.pending_deletes.empty()) {
      deletes_card(app, account);
      ui::space(card_gap);
    }
    if (!account.conflicts.empty()) {
      conflicts_card(app, account);
      ui::space(card_gap);
    }
    ImGui::PopID();
  }
}

void cards(App& app) {
  status_card(app, app.status());
  ui::space(card_gap);
  if (!app.downloads.empty()) {
    downloads_card(app);
    ui::space(card_gap);
  }
  if (app.update) {
    update_card(app);
    ui::space(card_gap);
  }
  const std::vector<Account> accounts = app.settings ? app.settings->accounts : std::vector<Account>();
  account_notices(app, accounts);
  // Here, while `conflicts_for` names an account of `accounts`: the conflicts dialog over the
  // page (pages::conflicts_dialog), which takes no space in it.
  conflicts_dialog(app);
  accounts_card(app, accounts);
  ui::space(card_gap);
  recent_activity_card(app);
}

}  // namespace

void overview(App& app) {
  bool cycle = false;
  w::page_header(t("Overview"), t("Your accounts on this computer."), [&] {
    cycle = w::icon_button(appearance_glyph(app.appearance), t("Change the appearance")).clicked;
  });
  // System, light, dark, system: the window host follows the new value from the next frame.
  if (cycle) app.appearance = static_cast<std::uint8_t>((app.appearance + 1) % 3);
  scroll_area("overview", 0, [&] { cards(app); });
}

}  // namespace wrenharbor::pages
