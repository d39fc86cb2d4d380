// The Settings page: the engine's options (sync interval, blocked files, start at login,
// release checks), sent as one `SetOptions` command, and the window's own preferences
// (appearance, language), which change at once.

#include "pages/settings.hpp"

#include <optional>
#include <vector>

#include "desktop/autostart.hpp"
#include "pages/layout.hpp"
#include "pages/pages.hpp"
#include "ui/icons.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/update.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tc;
using wrenharbor_core::i18n::tf;
using theme::Family;
using Options = engine::Command::SetOptions;

// The options as the settings copy holds them; a switch flips one of them, Apply sets the interval.
Options options_of(const wrenharbor_core::settings::Settings& settings) {
  return Options{settings.sync_interval_minutes, settings.download_blocked_files, settings.start_at_login,
                 settings.check_updates};
}

// A switch of 34 × 20 at the end of a setting row; true when it was clicked.
bool switch_control(const char* id, bool on, std::string_view label) {
  // The id is hashed with ImGui's id stack, on which setting_row has pushed the row's title, so
  // the same id string in two differently titled rows gives two ids.
  const ImRect rect = ui::allocate(ImVec2(34, 20));
  return widgets::toggle_at(rect, ImGui::GetID(id), on, label).clicked;
}

// What the user did in one pass of the page, applied after it in click order.
struct Clicks {
  // Each entry is a complete set of options, because the command carries all four values and not
  // just the changed one.
  std::vector<Options> sends;
  bool cancel = false;
  // Empty when no segment was clicked. Otherwise 0 follows the system, 1 is light and 2 is dark.
  std::optional<std::uint8_t> appearance;
};

void sync_card(App& app, const wrenharbor_core::settings::Settings& copy, Clicks& clicks) {
  // Each command below starts from the saved options. If the interval is edited from 15 to 30 but
  // not applied, flipping a switch still sends 15.
  const Options saved = options_of(copy);
  widgets::card_title(icons::REFRESH_CW, tc("heading", "Sync"), "");
  ui::space(6);
  setting_row(t("Sync every"), t("How often Wrenharbor checks each account for changes."), [&] {
    widgets::number_field("sync-interval", t("Sync every"), app.interval, 1, 1440, t("min"));
  });
  // app.interval is the edited value and copy holds the saved one. The buttons show only while the
  // two differ, so they go away once the settings hold the applied value or Cancel has restored
  // the field.
  if (app.interval != copy.sync_interval_minutes) {
    ui::space(8);
    ui::begin_row(ui::rtl());
    if (widgets::primary(true, t("Apply")).clicked) {
      Options applied = saved;
      applied.sync_interval_minutes = app.interval;
      clicks.sends.push_back(applied);
    }
    if (widgets::secondary(true, t("Cancel")).clicked) clicks.cancel = true;
    ui::end_scope();
  }
  widgets::separator();

  const std::string blocked = blocked_description(blocked_count(copy));
  setting_row(t("Download blocked files"), blocked, [&] {
    if (switch_control("download-blocked-files", copy.download_blocked_files, t("Download blocked files"))) {
      Options flipped = saved;
      flipped.download_blocked_files = !flipped.download_blocked_files;
      clicks.sends.push_back(flipped);
    }
  });

  // Only a program that an autostart entry can start offers it.
  if (autostart::program()) {
    widgets::separator();
    setting_row(t("Start at login"), t("Wrenharbor starts when you sign in to this computer, so your files stay in sync."),
                [&] {
                  if (switch_control("start-at-login", copy.start_at_login, t("Start at login"))) {
                    Options flipped = saved;
                    flipped.start_at_login = !flipped.start_at_login;
                    clicks.sends.push_back(flipped);
                  }
                });
  }

  widgets::separator();
  setting_row(t("Check for updates"),
              t("Once a day, Wrenharbor asks GitHub for a new version. It sends no data about you. Homebrew, Scoop, "
                "Flatpak, and the AUR update Wrenharbor themselves."),
              [&] {
                if (switch_control("check-updates", copy.check_updates, t("Check for updates"))) {
                  Options flipped = saved;
                  flipped.check_updates = !flipped.check_updates;
                  clicks.sends.push_back(flipped);
                }
              });
}

void appearance_card(const App& app, Clicks& clicks) {
  widgets::card_title(icons::SUN_MOON, t("Appearance"), "");
  ui::space(6);
  setting_row(t("Theme"), t("Follow the system, or select light or dark."), [&] {
    // The order of the items is the meaning of app.appearance: the chosen index is stored as it
    // is, and settings() tests for 0 and 2. A reordering here must be matched there.
    const std::pair<std::string_view, std::string_view> items[] = {
        {icons::SUN_MOON, t("System")}, {icons::SUN, t("Light")}, {icons::MOON, t("Dark")}};
    if (auto chosen = widgets::segmented(items, app.appearance)) clicks.appearance = static_cast<std::uint8_t>(*chosen);
  });
}

void language_card() {
  widgets::card_title(icons::LANGUAGES, t("Language"), "");
  ui::space(6);
  setting_row(t("Language of Wrenharbor"),
              t("The default is the language of the system. Messages that Wrenharbor showed before do not change."),
              [&] { language_menu(t("Language of Wrenharbor")); });
}

}  // namespace

std::size_t blocked_count(const wrenharbor_core::settings::Settings& settings) {
  // Sums over the accounts, so a file name that is blocked in two accounts counts twice.
  std::size_t count = 0;
  for (const auto& account : settings.accounts) count += account.blocked_files.size();
  return count;
}

std::string blocked_description(std::size_t blocked) {
  std::string text(t("Cloud providers can block files that they mark as infected with a virus. Turn this on to "
                     "download them anyway. Scan such files before you open them."));
  // With nothing blocked the sentence is left out. Otherwise tn picks the singular or plural form
  // from the count, so 1 gives "1 file is blocked now."
  if (blocked > 0) {
    text += ' ';
    text += wrenharbor_core::i18n::tn(blocked, "{n} file is blocked now.", "{n} files are blocked now.");
  }
  return text;
}

std::string footer_text(std::string_view rclone, const std::optional<std::string>& renderer) {
  std::string text = tf("Wrenharbor {version} · bundled rclone {rclone}",
                        {{"version", wrenharbor_core::update::current_version}, {"rclone", rclone}});
  if (renderer) {
    text += " · ";
    text += *renderer;
  }
  return text;
}

void language_menu(std::string_view label) {
  namespace i18n = wrenharbor_core::i18n;
  const std::string chosen = i18n::selected();
  // Kept in a local of its own because `current` may view this string until the combo box has been
  // drawn.
  const std::string system_entry = tf("System ({language})", {{"language", i18n::name(i18n::system_language())}});
  const auto languages = i18n::languages();
  std::vector<std::string> items{system_entry};
  // Stays empty when the stored code matches no listed language. No entry is then marked, and the
  // box shows the system entry's text.
  std::optional<std::size_t> selected;
  std::string_view current = system_entry;
  if (chosen.empty()) selected = 0;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    items.push_back(languages[i].second);
    // Entry 0 is the system's language, so language i sits at entry i + 1, and a click on entry 3
    // maps back to languages[2] below.
    if (!chosen.empty() && languages[i].first == chosen) {
      selected = i + 1;
      current = languages[i].second;
    }
  }
  if (const auto clicked = widgets::combo("language", label, current, items, selected, 190)) {
    // The empty code follows the system's language.
    i18n::set_language(*clicked == 0 ? std::string_view() : std::string_view(languages[*clicked - 1].first));
    ui::request_repaint();
  }
}

void settings(App& app) {
  widgets::page_header(t("Settings"), t("Sync, appearance, and language, for all accounts."), [] {});
  // Without a settings copy there is nothing to show or to flip, so the page ends after its
  // header.
  if (!app.settings) return;
  // This frame's copy: what the page shows and what a switch flips.
  const wrenharbor_core::settings::Settings copy = *app.settings;
  const auto& p = theme::palette();
  // The cards only fill this in while they draw. Commands and changes of state wait until the pass
  // is over, so that every card in one frame is drawn from the same values.
  Clicks clicks;
  scroll_area("settings", 0, [&] {
    widgets::card([&] { sync_card(app, copy, clicks); });
    ui::space(14);
    widgets::card([&] { appearance_card(app, clicks); });
    ui::space(14);
    widgets::card([&] { language_card(); });
    if (app.rclone) {
      ui::space(10);
      widgets::label(footer_text(app.rclone->first, app.gpu), {Family::Proportional, 11.5f}, p.text_faint);
    }
  });

  // The switches do not change the copy themselves. They show the new state once app.settings
  // holds it in a later frame.
  for (const Options& options : clicks.sends) app.engine.send(engine::Command{options});
  // Goes back to the interval this frame was drawn with, which also hides Apply and Cancel in the
  // next frame.
  if (clicks.cancel) app.interval = copy.sync_interval_minutes;
  if (clicks.appearance) {
    app.appearance = *clicks.appearance;
    // Light and dark take effect at once; following the system is settled by the window, which
    // knows the desktop's look, before the next frame.
    if (app.appearance != 0) theme::set_dark(app.appearance == 2);
    ui::request_repaint();
  }
}

}  // namespace wrenharbor::pages
