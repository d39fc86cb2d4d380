// The overview's last card: the four newest activity entries and the way to the whole list.

#include "pages/layout.hpp"
#include "pages/overview.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

namespace w = wrenharbor::widgets;
using wrenharbor_core::i18n::t;

// How many entries the overview shows.
constexpr std::size_t recent = 4;

// One entry: its text with the time at the far end, and the account it is about. The Activity
// page's row takes this one's place when it is built.
void entry_row(const Entry& entry, const std::map<std::string, std::string>& names) {
  const auto& p = theme::palette();
  w::text_and_actions(
      [&] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
        w::line(entry.text, {theme::Family::Medium, 13}, entry.kind == EntryKind::Error ? p.danger : p.text);
        std::string second;
        if (entry.account) {
          const auto name = names.find(*entry.account);
          second = name != names.end() ? name->second : *entry.account;
        }
        if (entry.detail && !entry.detail->empty()) second += (second.empty() ? "" : " \u00B7 ") + *entry.detail;
        if (!second.empty()) w::line(second, {theme::Family::Proportional, 12}, p.text_secondary);
        ImGui::PopStyleVar();
      },
      [&] { plain_text(entry.time, {theme::Family::Proportional, 12}, p.text_faint); });
}

}  // namespace

void recent_activity_card(App& app) {
  const auto& p = theme::palette();
  bool view_all = false;
  // Its own id scope: the two-sided rows of one card share the width of their actions.
  ImGui::PushID("activity-card");
  w::card([&] {
    w::text_and_actions([&] { w::card_title(icons::ACTIVITY, t("Recent activity"), ""); },
                        [&] { view_all = w::link(t("View all")).clicked; });
    ui::space(4);
    if (app.activity.empty()) {
      w::label(t("Nothing yet."), {theme::Family::Proportional, 12.5f}, p.text_faint);
      return;
    }
    const auto names = account_names(app);
    for (std::size_t i = 0; i < app.activity.size() && i < recent; ++i) {
      ImGui::PushID(static_cast<int>(i));
      entry_row(app.activity[i], names);
      ImGui::PopID();
    }
  });
  ImGui::PopID();
  if (view_all) app.page = Page{Page::Activity, {}};
}

}  // namespace wrenharbor::pages
