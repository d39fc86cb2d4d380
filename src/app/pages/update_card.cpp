// The release card: a newer release, with the way to its page or away from the offer.

#include "pages/layout.hpp"
#include "pages/notices.hpp"
#include "shell/open.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/update.hpp"

namespace wrenharbor::pages {

namespace w = wrenharbor::widgets;
namespace i18n = wrenharbor_core::i18n;

void update_card(App& app) {
  if (!app.update) return;
  const std::string version = app.update->version;
  const std::string url = app.update->url;
  bool not_now = false;
  bool download = false;
  // Its own id scope: the two-sided rows of one card share the width of their actions.
  ImGui::PushID("update-card");
  w::card([&] {
    w::text_and_actions(
        [&] {
          w::card_title(icons::DOWNLOAD, i18n::tf("Wrenharbor {version} is available", {{"version", version}}),
                        i18n::tf("You have version {version}. Download the new version and install it as the first "
                                 "time. Your accounts and settings stay.",
                                 {{"version", wrenharbor_core::update::current_version}}));
        },
        [&] {
          not_now = w::secondary(true, i18n::t("Not now")).clicked;
          const std::string label = with_icon(icons::DOWNLOAD, i18n::t("Download"));
          download = w::primary(true, label).clicked;
        });
  });
  ImGui::PopID();
  // The release page opens only when it is a web address (the opener refuses anything else, with
  // an activity entry); the offer stays until "Not now".
  if (download) open_url(app, url);
  if (not_now) app.update.reset();
}

}  // namespace wrenharbor::pages
