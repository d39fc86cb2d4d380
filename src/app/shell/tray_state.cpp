// The menu-bar icon's state and text for the overall status.

#include "shell/app.hpp"
#include "shell/tray.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::tray {

std::pair<TrayState, std::string> state_for(const Status& status, std::size_t downloads, bool fatal) {
  using wrenharbor_core::i18n::t;
  using wrenharbor_core::i18n::tn;
  // Value-initialised, so it starts as UpToDate with an empty text; a kind that matches none of
  // the cases below would return that.
  std::pair<TrayState, std::string> shown;
  // While nothing more pressing is shown, running downloads make the icon busy.
  auto or_downloads = [&](TrayState state, std::string_view text) -> std::pair<TrayState, std::string> {
    if (downloads == 0) return {state, std::string(text)};
    return {TrayState::Busy, tn(downloads, "Downloading {n} file", "Downloading {n} files")};
  };
  // Only the cases that go through or_downloads give way to running downloads. With three
  // downloads, UpToDate becomes Busy with the downloading text, while Error keeps Problem and
  // "Sync problem".
  switch (status.kind) {
    case Status::Starting: shown = or_downloads(TrayState::Neutral, t("Starting…")); break;
    case Status::Syncing: shown = {TrayState::Busy, std::string(t("Syncing…"))}; break;
    case Status::Error: shown = {TrayState::Problem, std::string(t("Sync problem"))}; break;
    case Status::ChooseFolders: shown = or_downloads(TrayState::Neutral, t("Choose your folders")); break;
    case Status::SignInAgain: shown = {TrayState::Problem, std::string(t("Sign in again"))}; break;
    case Status::UpToDate: shown = or_downloads(TrayState::UpToDate, t("Up to date")); break;
  }
  // Comes after the switch so that it also overrides Busy. UpToDate with two downloads and a fatal
  // error ends as Problem, still with the downloading text.
  if (fatal) shown.first = TrayState::Problem;
  return shown;
}

}  // namespace wrenharbor::tray
