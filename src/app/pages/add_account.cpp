// The add-account page: the provider picker with the step or form that replaces it, and the card
// about leaving a provider's own sync app.
#include "pages/add_account.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "pages/form_frame.hpp"
#include "pages/layout.hpp"
#include "pages/pages.hpp"
#include "pages/sign_in_forms.hpp"
#include "pages/sign_in_step.hpp"
#include "shell/app.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::signin::SignInStep;
namespace providers = wrenharbor_core::providers;
using Kind = providers::SignInKind;

// Space between tiles, across and down. picker_grid subtracts the same value when it computes the
// tile width, so drawing and arithmetic must both use this constant.
constexpr float GAP = 10;

// A step of a new account's sign-in: running, and without an account id.
bool new_account_step(const SignInStep& step) {
  // Two levels of absence are told apart: a null pointer means no sign-in is running, while a
  // pointer to an empty optional means one runs for an account that does not exist yet. A filled
  // optional is an existing account signing in again.
  const std::optional<std::string>* account = signing_in(step);
  return account != nullptr && !account->has_value();
}

// A form that carries an account id belongs to that account's own page and must not hide the
// picker here.
bool new_account_form(const std::optional<PasswordForm>& form) { return form && !form->account; }

void picker(App& app) {
  const std::vector<const providers::Provider*> all = providers::picker_order();
  const PickerGrid grid = picker_grid(ui::available_width(), all.size());
  const providers::Provider* chosen = nullptr;
  const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
  // Each pass draws one row and the last may be short: seven providers in three columns give rows
  // of three, three and one. The grid has at least one column, so the loop always advances.
  for (std::size_t start = 0; start < all.size(); start += grid.columns) {
    // Only the horizontal spacing changes; the vertical value was read before the loop and is
    // passed back unchanged.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(GAP, spacing_y));
    ui::begin_row(ui::rtl());
    for (std::size_t i = start; i < std::min(all.size(), start + grid.columns); ++i) {
      if (widgets::provider_button(all[i]->label, grid.tile_width).clicked) chosen = all[i];
    }
    ui::end_scope();
    ImGui::PopStyleVar();
    ui::space(GAP);
  }
  if (app.add_error) error_line(*app.add_error);
  // Applied after the tiles and the error line are drawn, because choosing clears that error and
  // can open a form that replaces the picker.
  if (chosen != nullptr) choose_provider(app, *chosen);
}

// Nextcloud's server address before its login flow.
void field_form(App& app) {
  const providers::Provider* provider = providers::provider(app.field_form->first);
  // Without a known provider that asks for a server there is nothing to label the field with, so
  // no form is drawn.
  if (provider == nullptr || !provider->server) return;
  FieldAnswer answer;
  form_frame([&] {
    answer = provider_field(*app.field_form, providers::provider_label(provider->id), *provider->server);
  });
  if (answer.accepted) {
    // Copied before the reset below, which destroys the pair that holds the id.
    const std::string id = app.field_form->first;
    app.field_form.reset();
    app.adding = true;
    app.add_error.reset();
    app.engine.send(engine::Command{engine::Command::ConnectAccount{id, std::move(*answer.accepted)}});
  } else if (answer.cancelled) {
    app.field_form.reset();
  }
}

}  // namespace

// Finds how many tiles of at least 150 points fit, then evens out the rows. With width 640 and 5
// providers, 650 / 160 allows 4 columns, which needs 2 rows; 5 tiles over 2 rows need only 3
// columns, so the rows hold 3 and 2 instead of 4 and 1. Each tile is then (640 - 20) / 3, floored
// to 206.
PickerGrid picker_grid(float width, std::size_t count) {
  PickerGrid grid;
  // Counting at least one tile keeps the divisions below away from zero; the row count for an
  // empty list is corrected at the end.
  const std::size_t n = std::max<std::size_t>(count, 1);
  const double quotient = std::floor((static_cast<double>(width) + GAP) / 160.0);
  std::size_t c0 = 0;
  // Converting a double that does not fit the integer type is undefined in C++, so very large
  // quotients are capped before the cast.
  if (quotient >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    c0 = std::numeric_limits<std::size_t>::max();
  } else if (quotient > 0) {  // a negative or not-a-number quotient gives none
    c0 = static_cast<std::size_t>(quotient);
  }
  // A window too narrow for one full tile still gets one column, and there are never more columns
  // than providers.
  const std::size_t c1 = c0 == 0 ? 1 : std::min(c0, n);
  grid.rows = (n + c1 - 1) / c1;
  grid.columns = (n + grid.rows - 1) / grid.rows;
  // Rounded down so that the tiles and their gaps together cannot exceed the width.
  grid.tile_width = std::floor((width - static_cast<float>(grid.columns - 1) * GAP) / static_cast<float>(grid.columns));
  if (count == 0) grid.rows = 0;
  return grid;
}

bool picker_shown(const App& app) {
  return !new_account_step(app.sign_in) && !new_account_form(app.password_form) && !app.field_form &&
         !new_account_form(app.keys_form);
}

// Clears the last error and whatever was open first, so a choice never leaves two forms of a new
// account side by side. Some kinds then open a form and wait for the user; the others send
// ConnectAccount to the engine at once.
void choose_provider(App& app, const providers::Provider& provider) {
  app.add_error.reset();
  app.field_form.reset();
  close_form(app.password_form);
  close_form(app.keys_form);
  auto empty_form = [&] {
    PasswordForm form;
    form.provider = std::string(provider.id);
    return form;
  };
  // The case numbers are positions in the list of sign-in kinds, so reordering that list or
  // inserting a kind in the middle would silently send providers to the wrong form.
  switch (provider.kind.index()) {
    case 1:  // Password
    case 3: {  // SshKey
      PasswordForm form = empty_form();
      if (provider.kind.is<Kind::SshKey>()) form.folder = "Wrenharbor";
      app.password_form = std::move(form);
      break;
    }
    case 0:  // Browser
    case 2:  // LoginFlow
      if (provider.server) {
        // A provider with a server needs its address first. The pair holds the provider's id and
        // the still empty text; field_form sends ConnectAccount once an address is accepted.
        app.field_form = std::pair(std::string(provider.id), std::string());
      } else {
        app.adding = true;
        app.add_error.reset();
        app.engine.send(engine::Command{engine::Command::ConnectAccount{std::string(provider.id), std::nullopt}});
      }
      break;
    default:  // AccessKeys, ApiKey, GoogleApp
      app.keys_form = empty_form();
      break;
  }
}

void sign_in(App& app) {
  // A running sign-in takes precedence over any form. The picker comes next, and the forms are
  // reached only when it is hidden, which means at least one of them is open.
  if (new_account_step(app.sign_in)) {
    sign_in_step(app);
    return;
  }
  if (picker_shown(app)) {
    picker(app);
    return;
  }
  if (app.field_form) field_form(app);
  if (new_account_form(app.password_form)) password_form(app);
  if (new_account_form(app.keys_form)) keys_form(app);
}

void official_app_steps(App&) {
  const auto& p = theme::palette();
  widgets::card([&] {
    bidi::column([&] {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
      widgets::label(t("Do you use the official app of your cloud?"), {theme::Family::Semibold, 13.5f}, p.text);
      const std::string_view steps[] = {t("Wait until the app shows that your files are up to date."),
                                        t("In its settings, sign out, or unlink this computer."),
                                        t("Uninstall the app.")};
      for (std::size_t i = 0; i < std::size(steps); ++i) {
        // The number is added here, so the translated steps hold only their sentences and follow
        // the order of the array.
        const std::string line = std::to_string(i + 1) + ". " + std::string(steps[i]);
        widgets::label(line, {theme::Family::Proportional, 12.5f}, p.text_secondary);
      }
      widgets::label(t("Do not copy or move files from the folder of that app. Wrenharbor downloads your files from "
                       "the cloud."),
                     {theme::Family::Medium, 12.5f}, p.text);
      ImGui::PopStyleVar();
    });
  });
}

void add_account(App& app) {
  widgets::page_header(t("Add account"), t("Each account syncs to a folder of its own in ~/Wrenharbor."), [] {});
  scroll_area("add-account", 0, [&] {
    widgets::card([&] {
      // Tested before sign_in runs, since a click handled there can change the answer. The title
      // goes with the picker only, while the card itself also holds the sign-in step and the
      // forms.
      if (picker_shown(app)) {
        widgets::card_title(icons::CLOUD, t("Select your cloud"), "");
        ui::space(12);
      }
      sign_in(app);
    });
    ui::space(14);
    official_app_steps(app);
  });
}

}  // namespace wrenharbor::pages
