// The steps of a running sign-in, and the numbered steps on a provider's own pages.
#include "pages/sign_in_step.hpp"

#include <imgui.h>

#include <map>
#include <type_traits>
#include <variant>

#include "pages/form_frame.hpp"
#include "pages/sign_in_forms.hpp"
#include "shell/app.hpp"
#include "shell/open.hpp"
#include "ui/fields.hpp"
#include "ui/record.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tf;
using wrenharbor_core::signin::SignInStep;
using engine::Command;

constexpr theme::Font WAIT_FONT{theme::Family::Medium, 13.5f};

// The spinner beside what the window waits for.
void waiting(std::string_view text) {
  const auto& p = theme::palette();
  ui::begin_row(ui::rtl());
  widgets::spinner(18, p.accent);
  widgets::label(text, WAIT_FONT, p.text_secondary);
  ui::end_scope();
}

}  // namespace

// Draws one alternative of the step: `get` gives null for every alternative but the one held, so
// one branch at most runs, and an idle step passes them all and draws nothing. The local copy also
// owns the address, the question and the drive list that the helpers below take by reference, so
// these stay valid to the end of the frame whatever happens to `app.sign_in` meanwhile.
void sign_in_step(App& app) {
  // The step as it was when the frame began: a click below never changes what is drawn.
  const SignInStep step = app.sign_in;
  if (step.get<SignInStep::Working>() != nullptr) {
    waiting(t("Wrenharbor signs in…"));
  } else if (const auto* browser = step.get<SignInStep::InBrowser>()) {
    // An address means that the page can be opened again or copied by hand, so its own step with
    // three buttons is drawn. Without one the user can only wait or cancel.
    if (browser->url) {
      login_page_step(app, *browser->url);
    } else {
      waiting(t("Finish the sign-in in your browser…"));
      ui::space(6);
      if (widgets::secondary(true, t("Cancel")).clicked) app.engine.send(Command{Command::CancelSignIn{}});
    }
  } else if (const auto* question = step.get<SignInStep::Question>()) {
    form_frame([&] { sign_in_question(app, *question); });
  } else if (const auto* pick = step.get<SignInStep::PickDrive>()) {
    form_frame([&] { choose_drive(app, *pick); });
  }
}

// The clicks are gathered while the row is laid out and acted on after `end_scope`, so the row is
// complete before the browser, the clipboard or the engine is called. Opening or copying leaves
// the sign-in running; only "Cancel" sends a command.
void login_page_step(App& app, const std::string& url) {
  waiting(t("Sign in and approve Wrenharbor in your browser…"));
  ui::space(6);
  ui::begin_row(ui::rtl());
  const bool open = widgets::secondary(true, t("Open the page again")).clicked;
  const bool copy = widgets::secondary(true, t("Copy the address")).clicked;
  const bool cancel = widgets::secondary(true, t("Cancel")).clicked;
  ui::end_scope();
  // The opener refuses an address that is not http(s), with an activity entry.
  if (open) open_url(app, url);
  if (copy) ImGui::SetClipboardText(url.c_str());
  if (cancel) app.engine.send(Command{Command::CancelSignIn{}});
}

// Draws one question and keeps the half-typed answer in `app.answer` between frames. The answer
// may be a one-time code, so both ways out, "Continue" and "Cancel", wipe it and then the
// toolkit's own copy of the edited text. A new way out of this form needs the same two calls.
void sign_in_question(App& app, const SignInStep::Question& question) {
  const auto& p = theme::palette();
  // The two-factor question is known by its name and gets a text of its own, which can be
  // translated. Any other question shows the help text that came with it, without the white space
  // around it.
  if (question.name == "config_2fa") {
    widgets::setting_label(t("Type the code"),
                           t("Apple shows a code on your iPhone, iPad, or Mac. Type the code here. If you have no "
                             "device, type sms to get the code in a text message."));
  } else {
    widgets::setting_label(t("Answer the question"), trimmed(question.help));
  }
  // The error belongs to the question itself, for example after an answer that was refused, and
  // stands above the field so that the user reads it before typing again.
  if (!question.error.empty()) widgets::label(question.error, {theme::Family::Proportional, 12.5f}, p.danger);
  const bool entered = labelled_field(t("Answer"), app.answer, false).entered;
  ui::space(2);
  // Worked out after the field is drawn, so a character typed in this frame already enables the
  // button. An answer of spaces only counts as blank.
  const bool answerable = !blank(app.answer);
  ui::begin_row(ui::rtl());
  const bool go_on = widgets::primary(answerable, t("Continue")).clicked;
  const bool cancel = widgets::secondary(true, t("Cancel")).clicked;
  ui::end_scope();
  // Enter in the field does the same as the button, but it does not pass through the button's
  // enabled state, so `answerable` is tested again here. With a blank answer Enter sends nothing
  // and the question stays.
  if (answerable && (go_on || entered)) {
    // Sent as typed: the engine trims it.
    Command command{Command::AnswerConfig{app.answer}};
    widgets::wipe(app.answer);
    widgets::forget_edited_text();
    app.engine.send(std::move(command));
  } else if (cancel) {
    widgets::wipe(app.answer);
    widgets::forget_edited_text();
    app.engine.send(Command{Command::CancelSignIn{}});
  }
}

// Makes two passes: the first counts each name, the second adds the id where the count is above
// one. Drives Docs (a1), Docs (b2) and Team (c3) give "Docs (a1)", "Docs (b2)" and "Team". There
// is one label for each drive at the same index, which `choose_drive` needs to get from a button
// back to its drive.
std::vector<std::string> drive_labels(const std::vector<wrenharbor_core::signin::Drive>& drives) {
  // The keys are views into the names in `drives`, which outlives the map, so no name is copied.
  std::map<std::string_view, int> named;
  for (const auto& drive : drives) ++named[drive.name];
  std::vector<std::string> labels;
  for (const auto& drive : drives)
    labels.push_back(named[drive.name] > 1 ? drive.name + " (" + drive.id + ")" : drive.name);
  return labels;
}

// Draws a button for each drive, in as many rows as the width needs, and sends at most one command
// after all of them are drawn. A chosen drive wins over "Cancel".
void choose_drive(App& app, const SignInStep::PickDrive& pick) {
  widgets::setting_label(t("Choose a drive"),
                         tf("Your {provider} account has more than one drive. Choose the drive that syncs with this "
                            "computer. To sync one more drive, add the account again.",
                            {{"provider", wrenharbor_core::providers::provider_label(pick.provider)}}));
  ui::space(2);
  const std::vector<std::string> labels = drive_labels(pick.drives);
  std::optional<std::string> chosen;
  // The buttons wrap to a new row when the next one does not fit.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Both loops share this index: the inner one fills a row and the outer one opens the next row at
  // the button that did not fit.
  std::size_t i = 0;
  while (i < labels.size()) {
    ui::begin_row(ui::rtl());
    float used = 0;
    bool first = true;
    while (i < labels.size()) {
      // The width the button will take, text plus padding on both sides, has to be known before it
      // is drawn, because a row cannot give a button back. The font here must match the one the
      // button draws with, or the rows break at the wrong place.
      const float wanted = ui::text_size({theme::Family::Medium, 13}, labels[i]).x + 2 * theme::current().button_padding.x;
      // With 320 available, a spacing of 8 and buttons of 100, the row grows to 100, 208 and 316;
      // a fourth would need 424 and starts a new row. The first button of a row is never refused,
      // so a label wider than the region still gets drawn and the loop always moves on.
      if (!first && used + spacing + wanted > ui::region_right() - ui::region_left()) break;
      // The index keeps the buttons apart for ImGui even when two labels are the same text.
      ImGui::PushID(static_cast<int>(i));
      if (widgets::secondary(true, labels[i]).clicked) chosen = pick.drives[i].id;
      ImGui::PopID();
      used += (first ? 0 : spacing) + wanted;
      first = false;
      ++i;
    }
    ui::end_scope();
  }
  ui::space(2);
  const bool cancel = widgets::secondary(true, t("Cancel")).clicked;
  if (chosen) {
    app.engine.send(Command{Command::ChooseDrive{*chosen}});
  } else if (cancel) {
    app.engine.send(Command{Command::CancelSignIn{}});
  }
}

// Draws each step as a row with the number in a fixed box and the text with its link in a column
// beside it. A clicked address is kept until the loop ends, so the page opens once all rows are
// drawn.
void outside_steps(App& app, std::span<const OutsideStep> steps) {
  const auto& p = theme::palette();
  ui::space(2);
  std::optional<std::string_view> open;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    ui::begin_row(ui::rtl());
    const ImRect box = ui::allocate(ImVec2(18, 18));
    const std::string number = std::to_string(i + 1) + ".";
    constexpr theme::Font number_font{theme::Family::Medium, 13};
    const ImVec2 size = ui::text_size(number_font, number);
    // Centres the number in the box: a text 10 wide in the box of 18 starts 4 from its left edge.
    ui::draw_text(ImGui::GetWindowDrawList(), number_font, p.text,
                  ImVec2(box.GetCenter().x - size.x / 2, box.GetCenter().y - size.y / 2), number);
    ui::record("text", number, "", box.Min, box.Max);
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // The column takes what the number box leaves of the region. In right to left the box stands
    // at the right, so the column runs from the region's left edge to one gap before the box.
    const float left = ui::rtl() ? ui::region_left() : box.Max.x + gap;
    const float right = ui::rtl() ? box.Min.x - gap : ui::region_right();
    // In a very narrow window the right edge can fall left of the left one; the column then gets
    // no width instead of a negative one.
    ui::begin_column(left, right > left ? right : left, ui::rtl());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    widgets::label(t(steps[i].text), {theme::Family::Proportional, 13}, p.text);
    if (steps[i].link && widgets::link(t("Open the page")).clicked) open = steps[i].link;
    ImGui::PopStyleVar();
    ui::end_scope();
    ui::end_scope();
    ImGui::PopID();
    ui::space(4);
  }
  if (open) open_url(app, *open);
}

// The result has three meanings: null for an idle step, a pointer to an empty optional for a new
// account, and a pointer to an id for an existing one. It points into `step`, so it must not be
// kept after that step is replaced or destroyed.
const std::optional<std::string>* signing_in(const SignInStep& step) {
  return std::visit(
      [](const auto& s) -> const std::optional<std::string>* {
        // Every alternative except `Idle` must have an `account` member; a new one without it does
        // not compile until it gets a case here.
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, SignInStep::Idle>) {
          return nullptr;
        } else {
          return &s.account;
        }
      },
      step.value);
}

}  // namespace wrenharbor::pages
