#pragma once
// The step of the running sign-in as the window shows it (`App.sign_in`, a copy of the engine's
// last sign-in event): a spinner while rclone or the browser works, the login page's address
// with its buttons, a question of rclone's configuration, the choice of a drive. Its buttons
// send `AnswerConfig`, `ChooseDrive` or `CancelSignIn`; the step stays until the engine's next
// sign-in event replaces it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wrenharbor_core/signin.hpp"

namespace wrenharbor {
struct App;
}

namespace wrenharbor::pages {

// Draws `App.sign_in`; nothing while it is idle.
void sign_in_step(App& app);

// Whom the step's sign-in is for: null while it is idle, else the account's id, which a new
// account's sign-in does not have yet.
const std::optional<std::string>* signing_in(const wrenharbor_core::signin::SignInStep& step);

// The browser step of a login flow with its page address.
void login_page_step(App& app, const std::string& url);
// The bodies of the question and the drive forms (each in a form frame).
void sign_in_question(App& app, const wrenharbor_core::signin::SignInStep::Question& question);
void choose_drive(App& app, const wrenharbor_core::signin::SignInStep::PickDrive& pick);

// One step done on a provider's own web pages: an English source text, and the page's address.
struct OutsideStep {
  std::string_view text;
  std::optional<std::string_view> link;
};
// The steps numbered from 1, each with a link "Open the page" when it has an address.
void outside_steps(App& app, std::span<const OutsideStep> steps);

// The buttons' texts of a drive choice, in the list's order: the name, or "name (id)" for every
// drive whose name another drive of the list shares.
std::vector<std::string> drive_labels(const std::vector<wrenharbor_core::signin::Drive>& drives);

}  // namespace wrenharbor::pages
