// The new-folders card: top-level folders made on this computer, each to sync or to keep here.

#include "pages/layout.hpp"
#include "pages/notices.hpp"
#include "pages/short_path.hpp"
#include "ui/icons.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor::pages {

namespace {

namespace w = wrenharbor::widgets;
namespace i18n = wrenharbor_core::i18n;

// The folder's glyph and name on one line, at least 40 high.
void folder_text(const std::string& folder) {
  const auto& p = theme::palette();
  constexpr theme::Font glyph_font{theme::Family::Icons, 16};
  const float glyph_width = ui::text_size(glyph_font, icons::FOLDER).x;
  beside(
      glyph_width, 8, 40,
      [&](const ImRect& rect) {
        const float height = ui::line_height(glyph_font);
        ui::draw_text(ImGui::GetWindowDrawList(), glyph_font, p.icon_tint,
                      ImVec2(rect.Min.x, rect.GetCenter().y - height / 2), icons::FOLDER);
      },
      [&] {
        // The name's line sits in the middle of the row's 40 points.
        constexpr theme::Font name_font{theme::Family::Medium, 13.5f};
        ui::space((40 - ui::line_height(name_font)) / 2);
        w::line(folder, name_font, p.text);
      });
}

}  // namespace

void new_folders_card(App& app, const Account& account, const std::vector<std::string>& folders) {
  std::vector<engine::Command> commands;
  // Its own id scope: the two-sided rows of one card share the width of their actions.
  ImGui::PushID("new-folders-card");
  w::card([&] {
    const std::string provider(wrenharbor_core::providers::provider_label(account.provider));
    w::card_title(icons::FOLDER_PLUS,
                  i18n::tnf(folders.size(), "{n} new folder in {name}", "{n} new folders in {name}", {{"name", account.name}}),
                  i18n::tf("You made these folders in {folder}. They do not sync yet. Select \"Sync\" to upload a folder "
                           "to {provider}.",
                           {{"folder", short_path(account.local_dir)}, {"provider", provider}}));
    ui::space(6);
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const std::string& folder = folders[i];
      ImGui::PushID(static_cast<int>(i));
      w::text_and_actions([&] { folder_text(folder); },
                          [&] {
                            const std::string sync = with_icon(icons::UPLOAD, i18n::tc("button", "Sync"));
                            const w::Response synced = w::primary(true, sync);
                            w::tooltip(synced, i18n::t("Upload this folder and keep it in sync"));
                            if (synced.clicked)
                              commands.push_back(engine::Command{engine::Command::SetKeep{account.id, folder, true}});
                            const w::Response kept = w::secondary(true, i18n::t("Do not sync"));
                            w::tooltip(kept, i18n::t("Keep this folder only on this computer"));
                            if (kept.clicked)
                              commands.push_back(engine::Command{engine::Command::KeepLocalOnly{account.id, folder}});
                          });
      if (i + 1 < folders.size()) w::separator();
      ImGui::PopID();
    }
  });
  ImGui::PopID();
  // The rows stay until the engine's next list of new folders replaces them.
  for (auto& command : commands) app.engine.send(std::move(command));
}

}  // namespace wrenharbor::pages
