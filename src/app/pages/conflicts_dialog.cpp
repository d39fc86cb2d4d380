// The conflicts dialog: for each conflicting file of one account, the user keeps one version
// present on disk, or all of them; each version can be opened first.

#include "pages/conflicts_dialog.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "pages/layout.hpp"
#include "pages/pages.hpp"
#include "shell/app.hpp"
#include "shell/open.hpp"
#include "ui/areas.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tf;
using theme::Family;
namespace conflicts = wrenharbor_core::conflicts;

// An invisible right-to-left mark. In a right-to-left layout it goes in front of a version's file
// name, so that the line's first strong character is right-to-left even when the name starts with
// Latin letters.
constexpr std::string_view RLM = "\u200F";

// "%Y-%m-%d %H:%M" in the system's time zone (UTC when it cannot be determined); none when the
// time cannot be written as a date.
std::optional<std::string> local_time(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  // The UTC conversion runs only when the local one fails; both fail for a time whose year does
  // not fit in std::tm.
  if (::localtime_r(&seconds, &parts) == nullptr && ::gmtime_r(&seconds, &parts) == nullptr) return std::nullopt;
  char text[32];
  // A four-digit year takes 16 characters and the terminator. strftime returns 0 when the text
  // does not fit, and the buffer must not be read then.
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts) == 0) return std::nullopt;
  return std::string(text);
}

// The version's row: side and details at the start, "Keep this version" and "Open" at the end.
void version_row(const wrenharbor_core::settings::Account& account, const conflicts::Conflict& conflict,
                 const conflicts::Version& version, std::string_view provider, bool busy,
                 std::optional<ConflictAction>& action) {
  const auto& p = theme::palette();
  const std::string side = version_side(version.from, provider);
  const std::string_view path = version.path;
  const std::size_t slash = path.rfind('/');
  std::string second(ui::rtl() ? RLM : "");
  // Only the name after the last slash is shown: "docs/a.txt" gives "a.txt", and a path without a
  // slash is shown whole.
  second.append(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (const std::string& detail : version_details(version)) {
    second += " · ";
    second += detail;
  }
  widgets::Frame frame{p.control, IM_COL32(0, 0, 0, 0), 8, 12, {}, {}, 8};
  widgets::begin_frame(frame);
  widgets::text_and_actions(
      [&] {
        // Pushed and popped inside this callback, so that the tighter spacing holds for these two
        // lines and not for the buttons.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
        widgets::line(side, {Family::Medium, 13}, p.text);
        widgets::line(second, {Family::Proportional, 12}, p.text_secondary);
        ImGui::PopStyleVar();
      },
      [&] {
        if (widgets::primary(!busy, t("Keep this version")).clicked) {
          action = ConflictAction{ConflictAction::Keep, conflict.path, version.path};
        }
        // Unlike the keep button, this one stays enabled during a sync, since opening a version
        // resolves nothing.
        if (widgets::secondary(true, t("Open")).clicked) {
          // The path is made absolute here because the dialog hands it to open_url as it is; the
          // conflict stays empty, as opening does not need it.
          action = ConflictAction{ConflictAction::Open, {}, (account.local_dir / version.path).string()};
        }
      });
  widgets::end_frame(frame);
}

}  // namespace

std::string version_side(std::optional<conflicts::Side> from, std::string_view provider) {
  // An unknown side gets a neutral name; below, every side other than Here is named after the
  // provider.
  if (!from) return std::string(t("Version"));
  if (*from == conflicts::Side::Here) return std::string(t("From this computer"));
  return tf("From {provider}", {{"provider", provider}});
}

std::vector<std::string> version_details(const conflicts::Version& version) {
  std::vector<std::string> details;
  if (version.modified) {
    // A time that cannot be written as a date is left out, and the size is then the only detail.
    if (auto when = local_time(*version.modified)) details.push_back(tf("Changed {time}", {{"time", *when}}));
  }
  details.push_back(wrenharbor_core::i18n::bytes(version.size));
  return details;
}

// A height of 900 gives 640; from 420 down the result stays at 160.
float conflicts_list_height(float height) { return std::max(height - 260, 160.0f); }

void conflict_entry(const wrenharbor_core::settings::Account& account, const conflicts::Conflict& conflict,
                    std::string_view provider, bool busy, std::optional<ConflictAction>& action) {
  const auto& p = theme::palette();
  const std::string_view path = conflict.path;
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  ui::space(4);
  widgets::text_and_actions(
      [&] {
        widgets::line(name, {Family::Semibold, 14}, p.text);
        // A file at the top of the account's folder has no folder line; "a/b/c.txt" shows "c.txt"
        // above "a/b".
        if (slash != std::string_view::npos) widgets::line(path.substr(0, slash), {Family::Proportional, 12}, p.text_faint);
      },
      [&] {
        const auto keep_all = widgets::secondary(!busy, t("Keep all"));
        widgets::tooltip(keep_all, t("All versions stay, each with its own name."));
        if (keep_all.clicked) action = ConflictAction{ConflictAction::KeepAll, conflict.path, {}};
      });
  // Read from disk at every frame: a version deleted or renamed meanwhile leaves at once.
  const std::vector<conflicts::Version> versions = conflict.versions(account.local_dir);
  for (std::size_t i = 0; i < versions.size(); ++i) {
    // The rows repeat the same button labels, so each row needs its own id scope.
    ImGui::PushID(static_cast<int>(i));
    version_row(account, conflict, versions[i], provider, busy, action);
    ImGui::PopID();
  }
  ui::space(4);
}

void conflicts_dialog(App& app) {
  if (!app.conflicts_for || !app.settings) return;
  const auto* found = app.settings->account(*app.conflicts_for);
  if (found == nullptr) return;
  // The account as this frame shows it.
  const wrenharbor_core::settings::Account account = *found;
  const auto& p = theme::palette();
  // A sync of another account does not block the choices here.
  const bool busy = app.syncing && app.syncing->account == account.id;
  const std::string_view provider = wrenharbor_core::providers::provider_label(account.provider);
  // Drawing only records the choice; it is carried out after the modal has ended, so the entries
  // are drawn from unchanged state.
  std::optional<ConflictAction> action;
  bool close = false;

  ui::begin_modal("##conflicts", 620);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
  widgets::label(t("Choose the version to keep"), {Family::Semibold, 18}, p.text);
  widgets::label(tf("These files changed on this computer and in {provider} between two syncs. Wrenharbor moves the "
                    "other versions to the Trash, and the next sync deletes them online.",
                    {{"provider", provider}}),
                 {Family::Proportional, 13}, p.text_secondary);
  ui::space(4);
  // The list is as high as its entries were last frame, up to the most the window gives it.
  const ImGuiID content_key = ImGui::GetID("conflicts-height");
  const float most = conflicts_list_height(ImGui::GetMainViewport()->WorkSize.y);
  // The first frame has no stored height and starts from the most allowed.
  const float drawn = ImGui::GetStateStorage()->GetFloat(content_key, most);
  float content = 0;
  // std::clamp needs its lower bound not above its upper one; this holds because
  // conflicts_list_height never returns less than 160.
  scroll_area("conflicts", std::clamp(drawn, 1.0f, most), [&] {
    const float top = ui::next_y();
    for (std::size_t i = 0; i < account.conflicts.size(); ++i) {
      if (i > 0) widgets::separator();
      ImGui::PushID(static_cast<int>(i));
      conflict_entry(account, account.conflicts[i], provider, busy, action);
      ImGui::PopID();
    }
    // The next item's place includes the spacing after the last entry, which is not part of the
    // content: from 100 to 408 with a spacing of 8 makes 300.
    content = ui::next_y() - top - ImGui::GetStyle().ItemSpacing.y;
  });
  // Compares heights before the clamp. With 900 of content and room for 640, 900 is stored and the
  // next frame finds no difference; a comparison with the clamped 640 would ask for a repaint at
  // every frame. The half pixel absorbs rounding.
  if (std::fabs(content - drawn) > 0.5f) {
    ImGui::GetStateStorage()->SetFloat(content_key, content);
    ui::request_repaint();
  }
  if (busy) {
    widgets::label(t("This account syncs now. Wait until the sync is complete."), {Family::Proportional, 12.5f},
                   p.text_secondary);
  }
  ui::space(6);
  ui::begin_row(!ui::rtl());
  if (widgets::secondary(true, t("Close")).clicked) close = true;
  ui::end_scope();
  // Matches the push after begin_modal; ImGui expects a window's style stack to be balanced when
  // the window ends.
  ImGui::PopStyleVar();
  const bool asked_to_close = ui::end_modal().close_requested;

  // Opening leaves the dialog up, so that the user can look at several versions before choosing.
  if (action && action->kind == ConflictAction::Open) {
    open_url(app, action->path);
  } else if (action) {
    // Stays empty for "Keep all"; a value names the one version to keep.
    std::optional<std::string> keep;
    if (action->kind == ConflictAction::Keep) keep = action->path;
    app.engine.send(engine::Command{engine::Command::ResolveConflict{account.id, action->conflict, keep}});
    // The dialog closes with its last conflict; a refused resolve leaves the conflict's card.
    if (account.conflicts.size() == 1) app.conflicts_for.reset();
  }
  // Comes last, so that a choice made in the same frame is still sent.
  if (close || asked_to_close) app.conflicts_for.reset();
}

}  // namespace wrenharbor::pages
