// Scenes of adding an account: the provider picker with an error under it, each sign-in form,
// and each step of a running sign-in, on the add-account page beside one existing account.

#include "scenes.hpp"

namespace {

using pages_screens::Stage;
using wrenharbor::PasswordForm;
using wrenharbor_core::signin::SignInStep;
namespace engine = wrenharbor_core::engine;

// The add-account page of a window with one account.
void add_account_page(Stage& stage) {
  // This page does not use populate: the window holds a single account, with no transfers or
  // notices fed to it.
  auto work = shell_test::account("a1", "Work");
  work.provider = "onedrive";
  stage.wired.feed(shell_test::settings_event({work}));
  // Let the controller take in the account first; the page is then set directly on the App.
  stage.wired.frame();
  stage.app.page = wrenharbor::Page{wrenharbor::Page::AddAccount, {}};
}

// Only the provider is filled in; the other fields keep their defaults until a scene sets them.
// The same type serves both password_form and keys_form, so the scene decides which form is drawn
// by the member it assigns.
PasswordForm form(std::string provider) {
  PasswordForm made;
  made.provider = std::move(provider);
  return made;
}

const bool picker = pages_screens::add_scene("add-account", [](Stage& stage) {
  add_account_page(stage);
  // The error is set directly on the App, with no failed sign-in behind it. As a literal, it stays
  // English in the Arabic shots.
  stage.app.add_error = "Cannot connect the account: You stopped the sign-in.";
});

const bool password = pages_screens::add_scene("sign-in-password", [](Stage& stage) {
  add_account_page(stage);
  PasswordForm mega = form("mega");
  mega.user = "marta@example.com";
  mega.password = "correct horse";
  // The form is stored in the App already filled in, so no typing has to be simulated.
  stage.app.password_form = mega;
});

const bool sftp = pages_screens::add_scene("sign-in-sftp", [](Stage& stage) {
  add_account_page(stage);
  PasswordForm made = form("sftp");
  // The port is part of the server text; the form gets no separate value for it.
  made.server = "files.example.com:2222";
  made.user = "marta";
  made.folder = "Wrenharbor";
  stage.app.password_form = made;
});

const bool sftp_lower = pages_screens::add_scene("sign-in-sftp-lower", [](Stage& stage) {
  add_account_page(stage);
  PasswordForm made = form("sftp");
  made.folder = "Wrenharbor";
  stage.app.password_form = made;
  // 6 notches make 11 frames, which brings the lower part of the form into the shot. Server and
  // user are left at their defaults here.
  stage.wheel = 6;
});

const bool s3 = pages_screens::add_scene("sign-in-s3", [](Stage& stage) {
  add_account_page(stage);
  PasswordForm made = form("s3");
  made.server = "https://s3.eu-central-1.amazonaws.com";
  made.folder = "eu central";  // not a region: its message shows
  made.user = "photos/2024";
  // This goes to keys_form although it is a PasswordForm like the SFTP one; here the folder field
  // carries the region.
  stage.app.keys_form = made;
  stage.wheel = 3;
});

const bool api_key = pages_screens::add_scene("sign-in-api-key", [](Stage& stage) {
  add_account_page(stage);
  // Nothing but the provider is set, so the form shows as it first opens.
  stage.app.keys_form = form("pixeldrain");
});

const bool google = pages_screens::add_scene("sign-in-google", [](Stage& stage) {
  add_account_page(stage);
  stage.app.keys_form = form("drive");
});

const bool google_lower = pages_screens::add_scene("sign-in-google-lower", [](Stage& stage) {
  add_account_page(stage);
  stage.app.keys_form = form("drive");
  // 8 notches make 13 frames, the longest run among the sign-in scenes.
  stage.wheel = 8;
});

const bool nextcloud = pages_screens::add_scene("sign-in-nextcloud", [](Stage& stage) {
  add_account_page(stage);
  // This form is a plain pair: the provider first, then the text in its one field.
  stage.app.field_form = std::pair(std::string("nextcloud"), std::string("cloud.example.com"));
});

// The steps are set as the controller keeps them (an address is then not opened).
const bool browser = pages_screens::add_scene("sign-in-browser", [](Stage& stage) {
  add_account_page(stage);
  // Both optional values are empty, so this step has no address to show; the next scene is the
  // same step with one.
  stage.app.sign_in = SignInStep{SignInStep::InBrowser{std::nullopt, std::nullopt}};
});

const bool login_page = pages_screens::add_scene("sign-in-login-page", [](Stage& stage) {
  add_account_page(stage);
  stage.app.sign_in =
      SignInStep{SignInStep::InBrowser{std::nullopt, std::string("https://cloud.example.com/login/v2/flow/abc")}};
});

const bool working = pages_screens::add_scene("sign-in-working", [](Stage& stage) {
  add_account_page(stage);
  // Steps are put straight into the App and no engine event is fed for them, so the step stays as
  // set for the whole shot.
  stage.app.sign_in = SignInStep{SignInStep::Working{std::nullopt}};
});

const bool code = pages_screens::add_scene("sign-in-code", [](Stage& stage) {
  add_account_page(stage);
  stage.app.sign_in = SignInStep{SignInStep::Question{"config_2fa", "Two-factor code", "", std::nullopt}};
  // The typed answer is kept in the App, apart from the question, so it is set on its own.
  stage.app.answer = "417302";
});

const bool question = pages_screens::add_scene("sign-in-question", [](Stage& stage) {
  add_account_page(stage);
  // The third text is the message about a refused answer, shown together with the question it
  // belongs to.
  stage.app.sign_in = SignInStep{SignInStep::Question{
      "config_type", "Type of account: personal or business.", "This value is not one of the choices.", std::nullopt}};
});

const bool drives = pages_screens::add_scene("sign-in-drives", [](Stage& stage) {
  add_account_page(stage);
  // Two drives share the name "Team" and differ only by id, d2 and d3, so the list has to cope
  // with equal labels.
  stage.app.sign_in = SignInStep{SignInStep::PickDrive{
      "onedrive", {{"d1", "Your OneDrive"}, {"d2", "Team"}, {"d3", "Team"}, {"d4", "Archive"}}, std::nullopt}};
});

}  // namespace
