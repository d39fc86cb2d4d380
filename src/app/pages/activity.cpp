// The Activity page: the sync that runs now with its transfers, and the whole activity list.

#include "pages/activity.hpp"

#include <algorithm>
#include <cmath>

#include "pages/layout.hpp"
#include "pages/overview.hpp"
#include "pages/pages.hpp"
#include "shell/open.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tf;
using theme::Family;

// How an entry's kind is shown: glyph, colour and the action text of a file change.
struct KindLook {
  std::string_view glyph;
  ImU32 colour;
  // Empty for Synced, Info and Error, which are not changes to a file and have no action to name.
  std::string_view action;
};

KindLook look_of(EntryKind kind, const theme::Palette& p) {
  switch (kind) {
    case EntryKind::Downloaded: return {icons::DOWNLOAD, p.accent, t("Downloaded")};
    case EntryKind::Uploaded: return {icons::UPLOAD, p.accent, t("Uploaded")};
    case EntryKind::DeletedHere:
      return {icons::TRASH_2, p.text_secondary, t("Deleted on this computer (deleted online)")};
    case EntryKind::DeletedOnline:
      return {icons::TRASH_2, p.text_secondary, t("Deleted online (deleted on this computer)")};
    case EntryKind::Conflicted: return {icons::COPY, p.warning, t("Conflict copy (changed on both sides)")};
    case EntryKind::Synced: return {icons::CIRCLE_CHECK, p.success, {}};
    case EntryKind::Info: return {icons::INFO, p.text_faint, {}};
    // Leaves the switch for the return below, which also catches a value outside the enumerators.
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // new kind.
    case EntryKind::Error: break;
  }
  return {icons::TRIANGLE_ALERT, p.danger, {}};
}

}  // namespace

// Each of the four combinations is a complete translatable text instead of pieces joined here, so
// a translation can reorder its parts. For example, "Uploaded", "Work" and "Docs/2024" give
// "Uploaded · Work · in Docs/2024"; with no account and an empty folder the result is "Uploaded ·
// in the root".
std::string place(std::string_view action, std::optional<std::string_view> account, std::string_view folder) {
  if (account) {
    if (folder.empty()) return tf("{action} · {account} · in the root", {{"action", action}, {"account", *account}});
    return tf("{action} · {account} · in {folder}", {{"action", action}, {"account", *account}, {"folder", folder}});
  }
  if (folder.empty()) return tf("{action} · in the root", {{"action", action}});
  return tf("{action} · in {folder}", {{"action", action}, {"folder", folder}});
}

std::string percent(float fraction) {
  // Clamping comes before the conversion, since a negative value cast to an unsigned type would
  // wrap to a huge number. 0.456 becomes 45.6 and then 46, 1.2 becomes 100, and 0.996 already
  // reads 100 although the transfer is not quite done.
  const auto number = static_cast<std::uint64_t>(std::lround(std::clamp(fraction, 0.0f, 1.0f) * 100));
  // The sign comes as a prefix and a suffix because some regions write it before the number and
  // others after it.
  const auto format = wrenharbor_core::i18n::object().format();
  return format->percent_prefix() + wrenharbor_core::i18n::integer(number) + format->percent_suffix();
}

void activity_row(const Entry& entry, const AccountNames& names) {
  const auto& p = theme::palette();
  const KindLook look = look_of(entry.kind, p);
  std::optional<std::string_view> account;
  if (entry.account) {
    const auto found = names.find(*entry.account);
    // A view into either the names map or the entry itself; both outlive this call, so nothing is
    // copied per row.
    account = found != names.end() ? std::string_view(found->second) : std::string_view(*entry.account);
  }
  std::optional<std::string> second;
  // A missing detail and an empty one differ: an empty string is a file change in the root folder,
  // while no value means the entry is not about a place at all. In that case only the account's
  // name, if there is one, fills the second line.
  if (entry.detail) {
    second = place(look.action, account, *entry.detail);
  } else if (account) {
    second = std::string(*account);
  }
  const widgets::RowLine main{entry.text, {entry.detail ? Family::Medium : Family::Proportional, 13}, p.text};
  std::optional<widgets::RowLine> second_line;
  if (second) second_line = widgets::RowLine{*second, {Family::Proportional, 11.5f}, p.text_faint};
  const widgets::RowLine time{entry.time, {Family::Proportional, 12}, p.text_faint};
  // The taller row is for entries with a second line. The condition has to match the one that
  // fills `second` above, or the two lines would be given the height of one.
  widgets::list_row(look.glyph, look.colour, main, second_line, time, entry.detail || account ? 40.0f : 28.0f);
}

void transfer_row(const engine::Transfer& transfer) {
  const auto& p = theme::palette();
  const std::string_view action = transfer.upload ? t("Uploading") : t("Downloading");
  const std::string_view glyph = transfer.upload ? icons::UPLOAD : icons::DOWNLOAD;
  const std::string_view name = transfer.name;
  // The last slash splits the path: "Docs/2024/a.txt" gives the file "a.txt" and the folder
  // "Docs/2024". A name without a slash is all file, and its empty folder is shown as the root.
  const std::size_t slash = name.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
  const std::string second = folder.empty() ? tf("{action} · in the root", {{"action", action}})
                                            : tf("{action} · in {folder}", {{"action", action}, {"folder", folder}});
  std::optional<std::string> share;
  // The engine may not know the share done; the row then has no trailing text rather than a
  // misleading 0%.
  if (transfer.fraction) share = percent(*transfer.fraction);
  std::optional<widgets::RowLine> trailing;
  if (share) trailing = widgets::RowLine{*share, {Family::Proportional, 12}, p.text_faint};
  widgets::list_row(glyph, p.accent, {file, {Family::Medium, 13}, p.text},
                    widgets::RowLine{second, {Family::Proportional, 11.5f}, p.text_faint}, trailing, 40);
}

void syncing_now_card(std::string_view name, const Syncing& syncing) {
  const auto& p = theme::palette();
  widgets::card([&] {
    ui::begin_row(ui::rtl());
    widgets::spinner(15, p.accent);
    widgets::label(tf("Syncing {name} now", {{"name", name}}), {Family::Semibold, 14}, p.text);
    ui::end_scope();
    ui::space(2);
    widgets::label(syncing.text, {Family::Proportional, 12.5f}, p.text_secondary);
    ui::space(8);
    widgets::progress(syncing.fraction);
    // Leaves only the content callback, so the card is still closed by widgets::card.
    if (syncing.transfers.empty()) return;
    ui::space(6);
    const std::size_t count = std::min(syncing.transfers.size(), shown_transfers);
    for (std::size_t i = 0; i < count; ++i) {
      // Rows are told apart by position, as names need not be unique; the pop belongs to the same
      // pass of the loop.
      ImGui::PushID(static_cast<int>(i));
      transfer_row(syncing.transfers[i]);
      ImGui::PopID();
    }
  });
}

void activity(App& app) {
  const auto& p = theme::palette();
  // Set by the header's button and acted on at the end of the page, after all drawing is finished.
  bool open_log = false;
  widgets::page_header(t("Activity"), t("What Wrenharbor did recently."), [&] {
    if (widgets::icon_button(icons::EXTERNAL_LINK, t("Open the rclone log")).clicked) open_log = true;
  });
  // Built once per frame, not per row.
  const AccountNames names = account_names(app);
  scroll_area("activity", 0, [&] {
    if (app.syncing) {
      const auto found = names.find(app.syncing->account);
      syncing_now_card(found != names.end() ? std::string_view(found->second) : std::string_view(), *app.syncing);
      ui::space(14);
    }
    widgets::card([&] {
      if (app.activity.empty()) {
        widgets::label(t("Nothing yet."), {Family::Proportional, 13}, p.text_faint);
        // Returns before the style push below, so the push and its pop are either both run or both
        // skipped.
        return;
      }
      // The rows sit close, a separator between two.
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
      for (std::size_t i = 0; i < app.activity.size(); ++i) {
        if (i > 0) widgets::separator();
        // The position serves as the id, because two entries can have the same text and time.
        ImGui::PushID(static_cast<int>(i));
        activity_row(app.activity[i], names);
        ImGui::PopID();
      }
      ImGui::PopStyleVar();
    });
  });
  // rclone's log opens in the user's application for it; the file need not exist yet.
  if (open_log) open_in_file_manager(app, wrenharbor_core::settings::Settings::log_file().string());
}

}  // namespace wrenharbor::pages
