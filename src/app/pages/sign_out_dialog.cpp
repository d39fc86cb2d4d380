// The sign-out dialog's body.
#include "pages/sign_out_dialog.hpp"

#include "pages/layout.hpp"
#include "pages/paths.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tf;

// Draws the body for one frame and reports through its references. `trash` goes in as the current
// choice and comes out changed by a click. `confirmed` and `cancelled` are only ever set to true
// here, so the caller must pass them in as false.
void sign_out_dialog(const wrenharbor_core::settings::Account& account, std::string_view provider, bool& trash,
                     const std::vector<std::string>& folders, bool syncing, bool& confirmed, bool& cancelled) {
  const auto& p = theme::palette();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
  widgets::label(tf("Sign out of {name}?", {{"name", account.name}}), {theme::Family::Semibold, 18}, p.text);
  widgets::label(tf("Wrenharbor stops syncing this account. Your files stay in {provider}.", {{"provider", provider}}),
                 {theme::Family::Proportional, 13}, p.text_secondary);
  ui::space(6);
  const std::string folder = short_path(account.local_dir);
  if (widgets::choice(!trash, t("Keep the folder on this computer"),
                      tf("{folder} and its files stay as they are. They do not sync any more.", {{"folder", folder}}))
          .clicked) {
    trash = false;
  }
  if (widgets::choice(trash, t("Move the folder to the Trash"),
                      t("Wrenharbor syncs one last time, then moves the folder to the Trash. If the sync fails, the account and the folder stay."))
          .clicked) {
    trash = true;
  }
  // `trash` may have changed just above, so the warning appears in the same frame as the click
  // that makes it true. Keeping the folder touches no files, so nothing is listed then.
  if (trash && !folders.empty()) {
    ui::space(2);
    std::string joined;
    for (const auto& name : folders) {
      // The separator goes in before every name but the first: "Photos" and "Work" become "Photos,
      // Work".
      if (!joined.empty()) joined += ", ";
      joined += name;
    }
    widgets::Frame frame{p.warning_soft, 0, 8, 12, {}, {}};
    widgets::begin_frame(frame);
    widgets::label(tf("These folders are only on this computer. They go to the Trash too: {folders}.",
                      {{"folders", joined}}),
                   {theme::Family::Proportional, 12.5f}, p.text);
    widgets::end_frame(frame);
  }
  // Only keeping the folder has to wait for a running sync. Moving it to the Trash includes a last
  // sync, so that choice can be confirmed at any time, and switching to it lifts the block at
  // once.
  const bool blocked = syncing && !trash;
  if (blocked) {
    widgets::label(t("This account syncs now. Wait until the sync is complete."), {theme::Family::Proportional, 12.5f},
                   p.text_secondary);
  }
  ui::space(10);
  // From the row's far end: the right edge in left to right, the left edge in right to left.
  ui::begin_row(!ui::rtl());
  const std::string sign_out = with_icon(icons::LOG_OUT, t("Sign out"));
  // The flag depends on `blocked` itself as well as on the button's disabled look, so a blocked
  // sign-out cannot be confirmed.
  if (widgets::danger(!blocked, sign_out).clicked && !blocked) confirmed = true;
  if (widgets::secondary(true, t("Cancel")).clicked) cancelled = true;
  ui::end_scope();
  // Pairs with the push at the top; a return added in between would leave the spacing of 8 on
  // ImGui's stack for whatever is drawn next.
  ImGui::PopStyleVar();
}

}  // namespace wrenharbor::pages
