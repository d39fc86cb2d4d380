/*
 * Draws one page built from the kit's widgets and writes what the user does with them back into
 * the caller's PageState. draw_page splits the current window into two child windows and hands
 * them to side_panel and main_page, which read the texts and the state. Nothing is kept here
 * between frames, so a click handled in one frame shows fully in the next. It has to run between
 * Begin and End of a window, whose position and size it takes.
 */
#include "test_page.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <array>

#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::ui::testing {

namespace w = wrenharbor::widgets;

// The screenshot test looks up "Overview", "Activity" and "Sync now" by these words, and their
// Arabic counterparts below, so a change here has to be made there too.
PageTexts english() {
  PageTexts t;
  t.overview = "Overview";
  t.activity = "Activity";
  t.settings = "Settings";
  t.account_a = "Work Drive";
  t.account_b = "Photos";
  t.title = "Overview";
  t.subtitle = "Everything is up to date.";
  t.sync_now = "Sync now";
  t.change_appearance = "Change the appearance";
  t.card_title = "Accounts on this computer";
  t.card_subtitle = "Each account keeps one folder in sync with its cloud storage.";
  t.setting_title = "Start at login";
  t.setting_description = "Open Wrenharbor in the tray when you log in.";
  t.system = "System";
  t.light = "Light";
  t.dark = "Dark";
  t.keep = "Keep";
  t.online = "Online only";
  t.excluded = "Excluded";
  t.keep_hint = "Keep a copy of this folder on this computer";
  t.open_log = "Open the rclone log";
  t.remove = "Remove";
  t.sign_out = "Sign out";
  t.choose = "Choose folders";
  t.option_a = "Keep the files on this computer";
  t.option_a_text = "The folder stays where it is, with all its files.";
  t.option_b = "Delete the files from this computer";
  t.option_b_text = "Files that are only on this computer go to the Trash.";
  t.provider_a = "Google Drive";
  t.provider_b = "Nextcloud";
  t.long_line =
      "Downloaded to /home/user/Wrenharbor/Work Drive/Projects/2026/Quarterly reports/Final version "
      "(approved by the board on the second review).pdf from the work account two minutes ago";
  t.folder_row = "Projects";
  return t;
}

PageTexts arabic() {
  PageTexts t;
  t.overview = "نظرة عامة";
  t.activity = "النشاط";
  t.settings = "الإعدادات";
  t.account_a = "Work Drive";
  t.account_b = "صوري";
  t.title = "نظرة عامة";
  t.subtitle = "كل شيء محدّث.";
  t.sync_now = "زامن الآن";
  t.change_appearance = "تغيير المظهر";
  t.card_title = "الحسابات على هذا الحاسوب";
  t.card_subtitle = "يبقي كل حساب مجلدًا واحدًا متزامنًا مع تخزينه السحابي.";
  t.setting_title = "البدء عند تسجيل الدخول";
  t.setting_description = "افتح \u2068Wrenharbor\u2069 في شريط النظام عند تسجيل الدخول.";
  t.system = "النظام";
  t.light = "فاتح";
  t.dark = "داكن";
  t.keep = "احتفظ";
  t.online = "على الإنترنت فقط";
  t.excluded = "مستبعد";
  t.keep_hint = "احتفظ بنسخة من هذا المجلد على هذا الحاسوب";
  t.open_log = "افتح سجل \u2068rclone\u2069";
  t.remove = "إزالة";
  t.sign_out = "تسجيل الخروج";
  t.choose = "اختر المجلدات";
  t.option_a = "احتفظ بالملفات على هذا الحاسوب";
  t.option_a_text = "يبقى المجلد في مكانه مع كل ملفاته.";
  t.option_b = "احذف الملفات من هذا الحاسوب";
  t.option_b_text = "الملفات الموجودة على هذا الحاسوب فقط تذهب إلى سلة المهملات.";
  t.provider_a = "Google Drive";
  t.provider_b = "Nextcloud";
  // The path begins with the neutral characters "~/". Without the isolate marks U+2068 and U+2069
  // they would take the direction of the Arabic before them and end up at the right of the path
  // instead of its left.
  t.long_line =
      "تم تنزيل 12 ملفًا إلى \u2068~/Wrenharbor/Work Drive/Projects/2026/Quarterly reports\u2069 من حساب "
      "العمل قبل دقيقتين، وبقيت الملفات الأخرى على الإنترنت فقط حتى تفتحها على هذا الحاسوب";
  t.folder_row = "المشاريع";
  return t;
}

namespace {

// The name is passed apart from the response because a drawn label can start with an icon: the
// sync button's label is icon, two spaces and text, but it is logged as plain "Sync now".
void clicked(PageState& state, const w::Response& r, const std::string& name) {
  if (r.clicked) state.clicked.push_back(name);
}

// A text field of the toolkit in the kit's layout, recorded for the keyboard and the readers.
void field(const char* name, std::string& text, bool hidden) {
  // The kit's layout reserves the place first. The toolkit's field is then drawn into it by moving
  // the cursor back to its corner, and the saved position is restored at the end so that the next
  // widget follows the kit's layout.
  const ImRect rect = ui::allocate(ImVec2(200, 32));
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::SetNextItemWidth(rect.GetWidth());
  ImGui::PushID(name);
  // "##field" shows no label and is the same for both fields, so the pushed name keeps their IDs
  // apart. This overload resizes the std::string as the user types, so edits land directly in
  // PageState.
  ImGui::InputText("##field", &text, hidden ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None);
  ImGui::PopID();
  w::last_item(hidden ? "password text" : "entry", name, text);
  ImGui::SetCursorScreenPos(after);
}

void side_panel(PageState& state, const PageTexts& t) {
  const auto& p = theme::palette();
  bidi::page([&] {
    ui::space(8);
    const std::array<std::pair<std::string_view, const std::string*>, 3> pages{
        {{icons::HOUSE, &t.overview}, {icons::ACTIVITY, &t.activity}, {icons::SETTINGS, &t.settings}}};
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // The comparison is made before the click is handled. With page 2 selected, a click on row 0
      // sets page to 0, so row 2 is already drawn unselected in this frame and row 0 shows as
      // selected from the next.
      if (w::nav_item(pages[i].first, *pages[i].second, state.page == i).clicked) state.page = i;
    }
    w::separator();
    clicked(state, w::account_item(t.account_a, p.success, w::StorageUse{3'500'000'000ULL, 15'000'000'000ULL}, true),
            t.account_a);
    clicked(state, w::account_item(t.account_b, p.warning, std::nullopt, false), t.account_b);
  });
}

void main_page(PageState& state, const PageTexts& t) {
  const auto& p = theme::palette();
  bidi::page([&] {
    w::page_header(t.title, t.subtitle, [&] {
      std::string sync(icons::REFRESH_CW);
      sync += "  ";
      sync += t.sync_now;
      clicked(state, w::primary(state.primary_enabled, sync), t.sync_now);
      clicked(state, w::icon_button(icons::SUN_MOON, t.change_appearance), t.change_appearance);
    });
    w::card([&] {
      w::card_title(icons::LAPTOP, t.card_title, t.card_subtitle);
      ui::space(4);
      w::text_and_actions([&] { w::setting_label(t.setting_title, t.setting_description); },
                          [&] {
                            const ImRect rect = ui::allocate(ImVec2(34, 20));
                            // The flip comes after the switch has been drawn with the old value,
                            // so the new position shows from the next frame.
                            if (w::toggle_at(rect, ImGui::GetID("login-switch"), state.switch_on, t.setting_title).clicked) {
                              state.switch_on = !state.switch_on;
                            }
                          });
      w::separator();
      const std::array<std::pair<std::string_view, std::string_view>, 3> appearance{
          {{icons::SUN_MOON, t.system}, {icons::SUN, t.light}, {icons::MOON, t.dark}}};
      if (auto i = w::segmented(appearance, state.appearance)) state.appearance = *i;
      w::progress(0.4f);
      w::progress(std::nullopt);
      w::line(t.long_line, {theme::Family::Proportional, 12}, p.text_secondary);
      clicked(state, w::link(t.open_log), t.open_log);
      if (state.with_fields) {
        w::label("Name", {theme::Family::Medium, 13}, p.text);
        field("Name", state.name, false);
        w::label("Password", {theme::Family::Medium, 13}, p.text);
        field("Password", state.secret, true);
      }
    });
    w::list_card([&] {
      for (int row = 0; row < 1 + state.extra_rows; ++row) {
        // The rows reuse the names "keep" and "row-switch", so the row number on the ID stack is
        // needed to keep their widgets apart. They still share keep_state: a choice made in one
        // row moves the others too.
        ImGui::PushID(row);
        w::text_and_actions(
            [&] { w::label(t.folder_row, {theme::Family::Medium, 13}, p.text); },
            [&] {
              const std::array<w::Segment, 3> segments{{{t.keep, t.keep, t.keep_hint, true},
                                                        {t.online, t.online, "", true},
                                                        {t.excluded, t.excluded, "", false}}};
              std::vector<std::string> labels{t.keep, t.online, t.excluded};
              const float width = w::segmented_width(labels);
              const ImRect rect = ui::allocate(ImVec2(width, 36));
              // The control is placed by its end edge: for a rectangle from 600 to 900 that is 900
              // left to right and 600 right to left.
              const float end = ui::rtl() ? rect.Min.x : rect.Max.x;
              if (auto i = w::segmented_at("keep", segments, state.keep_state, state.keep_enabled, end,
                                           rect.GetCenter().y)) {
                state.keep_state = *i;
              }
            });
        if (row > 0) {
          w::text_and_actions([&] { w::setting_label(t.setting_title, t.setting_description); },
                              [&] {
                                clicked(state, w::secondary(true, t.remove), t.remove);
                                const ImRect rect = ui::allocate(ImVec2(34, 20));
                                // The value follows from the row number, off in row 1 and on in
                                // row 2, and the response is dropped, so a click does not change
                                // it.
                                w::toggle_at(rect, ImGui::GetID("row-switch"), row % 2 == 0, t.setting_title);
                              });
          w::line(t.long_line, {theme::Family::Proportional, 12}, p.text_secondary);
        }
        ImGui::PopID();
      }
    });
    w::card([&] {
      w::text_and_actions([&] { w::label(t.card_subtitle, {theme::Family::Proportional, 13}, p.text); },
                          [&] {
                            clicked(state, w::danger(true, t.sign_out), t.sign_out);
                            std::string choose(icons::FOLDER);
                            choose += "  ";
                            choose += t.choose;
                            clicked(state, w::secondary(true, choose), t.choose);
                            // The extra rows have a button with this same label. They are drawn
                            // earlier, so a search by label that returns the first match finds
                            // theirs when extra_rows is above 0.
                            clicked(state, w::secondary(false, t.remove), t.remove);
                          });
      if (w::choice(state.option == 0, t.option_a, t.option_a_text).clicked) state.option = 0;
      if (w::choice(state.option == 1, t.option_b, t.option_b_text).clicked) state.option = 1;
      ui::begin_row(ui::rtl());
      clicked(state, w::provider_button(t.provider_a, 200), t.provider_a);
      clicked(state, w::provider_button(t.provider_b, 200), t.provider_b);
      w::icon_circle(icons::CLOUD_CHECK, p.success, p.success_soft, 56);
      w::icon_circle(icons::TRIANGLE_ALERT, p.danger, p.danger_soft, 40);
      ui::end_scope();
    });
  });
}

}  // namespace

void draw_page(PageState& state, const PageTexts& texts) {
  const auto& p = theme::palette();
  const ImVec2 origin = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  // The page gets the rest of the width. In a window 1100 wide that is 868: left to right the page
  // starts at 232, right to left it starts at 0 and the panel at 868.
  constexpr float SIDE = 232;
  const bool rtl = ui::rtl();
  // The side panel at the start edge, the page beside it.
  const float side_x = rtl ? size.x - SIDE : 0;
  // Painted in the parent window's draw list, which the toolkit draws before its children, so the
  // colour lies under the panel's widgets.
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(origin.x + side_x, origin.y),
                                            ImVec2(origin.x + side_x + SIDE, origin.y + size.y), p.side_panel);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + side_x, origin.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
  // A child without a border ignores WindowPadding unless AlwaysUseWindowPadding is given.
  // BeginChild reads the padding as it opens, so the style can be popped right after it, before
  // any widget is drawn.
  ImGui::BeginChild("side", ImVec2(SIDE, size.y), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  side_panel(state, texts);
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(ImVec2(origin.x + (rtl ? 0 : SIDE), origin.y));
  ImGui::BeginChild("main", ImVec2(size.x - SIDE, size.y), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  main_page(state, texts);
  ImGui::EndChild();
}

}  // namespace wrenharbor::ui::testing
