// The deleted-placeholders card: placeholders the user deleted on this computer, whose files are
// still online. Deleting them online too is the user's choice, never the sync's.

#include <optional>

#include "pages/notices.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor::pages {

namespace {

namespace w = wrenharbor::widgets;
namespace i18n = wrenharbor_core::i18n;
namespace providers = wrenharbor_core::providers;

// How many of the paths are listed by name.
constexpr std::size_t listed = 5;

// Whether the provider keeps deleted files in an online trash (by its rclone type).
bool online_trash(const Account& account) {
  const auto* provider = providers::provider(account.provider);
  return wrenharbor_core::ondemand::has_online_trash(provider != nullptr ? provider->rclone_type : std::string_view());
}

}  // namespace

void deletes_card(App& app, const Account& account) {
  const auto& p = theme::palette();
  std::optional<bool> delete_online;
  const std::size_t n = account.pending_deletes.size();
  const std::string label(providers::provider_label(account.provider));
  // Its own id scope: the two-sided rows of one card share the width of their actions.
  ImGui::PushID("deletes-card");
  w::card([&] {
    const std::string subtitle =
        online_trash(account)
            ? i18n::tf("The files are still online. Do you want to delete them online too? {provider} keeps deleted "
                       "files in its trash for some days.",
                       {{"provider", label}})
            : i18n::tf("The files are still online. Do you want to delete them online too? {provider} has no trash: "
                       "you cannot get the files back.",
                       {{"provider", label}});
    w::card_title(icons::TRASH_2,
                  i18n::tnf(n, "{n} placeholder deleted in {name}", "{n} placeholders deleted in {name}",
                            {{"name", account.name}}),
                  subtitle);
    ui::space(6);
    std::size_t shown = 0;
    for (const auto& path : account.pending_deletes) {
      if (shown++ == listed) break;
      w::line(path, {theme::Family::Proportional, 13}, p.text);
    }
    if (n > listed) w::label(i18n::tn(n - listed, "and {n} more", "and {n} more"), {theme::Family::Proportional, 13}, p.text_secondary);
    ui::space(8);
    ui::begin_row(ui::rtl());
    if (w::danger(true, i18n::t("Delete online")).clicked) delete_online = true;
    const w::Response keep = w::secondary(true, i18n::t("Keep online"));
    w::tooltip(keep, i18n::t("The placeholders come back at the next sync."));
    if (keep.clicked) delete_online = false;
    ui::end_scope();
  });
  ImGui::PopID();
  // The card stays until the engine's settings bring the account without these deletions.
  if (delete_online)
    app.engine.send(engine::Command{engine::Command::DecideDeletes{account.id, *delete_online}});
}

}  // namespace wrenharbor::pages
