// The add-account page, the sign-in forms and steps and the sign-in-again card in headless
// frames, with the engine's side played by events fed into the App; what the pages send is read
// back from the command channel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../shell/tests/headless_frame.hpp"
#include "../../shell/tests/shell_fixture.hpp"
#include "page_window.hpp"
#include "pages/add_account.hpp"
#include "pages/pages.hpp"
#include "pages/sign_in_again.hpp"
#include "pages/sign_in_forms.hpp"
#include "pages/sign_in_step.hpp"

namespace pages_test {
namespace {

using namespace shell_test;
using engine::Command;
using wrenharbor::PasswordForm;
using wrenharbor_core::signin::SignInStep;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives the page function the shape that PageWindow draws with, so the picker, form and step tests
// below all draw the same page through one name.
void add_page(App& app) { wrenharbor::pages::add_account(app); }

// Null unless exactly one command was sent, so a non-null result also proves that nothing extra
// went out. The pointer leads into the given vector: keep the result of sent() in a named variable
// when fields are read afterwards. A temporary will do when the pointer is just compared with null
// in the same expression.
template <class Kind>
const Kind* only(const std::vector<Command>& sent) {
  if (sent.size() != 1) return nullptr;
  return sent.front().get<Kind>();
}

// Wraps a step as the engine would report it. The account inside the step decides where it shows:
// without one it belongs to the account being added, with one it belongs to the card of that
// account.
engine::Event step_event(SignInStep step) { return engine::Event{engine::Event::SignIn{std::move(step)}}; }

// The expected widths fit a gap of 10 between tiles, rounded down: four columns in 700 give (700 -
// 30) / 4 = 167.5, so 167, and five in 950 give (950 - 40) / 5 = 182. With 14 tiles, five and six
// columns both need three rows, and the smaller number of columns wins because it fills the last
// row better. Without room, or with a width that is no number, one column is left, so nothing
// divides by zero.
TEST(ProviderPicker, TheGridEvensOutItsRowsAndNeverHasMoreColumnsThanProviders) {
  struct Case {
    float width;
    std::size_t count;
    std::size_t columns, rows;
    float tile;
  } cases[] = {
      {700, 14, 4, 4, 167},   // 4, 4, 4, 2
      {950, 14, 5, 3, 182},   // room for 6: 5, 5, 4 rather than 6, 6, 2
      {100, 14, 1, 14, 100},  // no room for one tile: one column
      {100000, 14, 14, 1, 7133},
      {-50, 14, 1, 14, -50},
      {std::numeric_limits<float>::quiet_NaN(), 14, 1, 14, std::numeric_limits<float>::quiet_NaN()},
      {700, 0, 1, 0, 700},
  };
  for (const auto& c : cases) {
    const auto grid = wrenharbor::pages::picker_grid(c.width, c.count);
    EXPECT_EQ(grid.columns, c.columns) << c.width;
    EXPECT_EQ(grid.rows, c.rows) << c.width;
    // NaN is unequal to itself, so EXPECT_EQ would fail even on the right result; this row needs
    // its own check.
    if (std::isnan(c.tile)) {
      EXPECT_TRUE(std::isnan(grid.tile_width));
    } else {
      EXPECT_EQ(grid.tile_width, c.tile) << c.width;
    }
  }
}

// Clicks through the grid in two parts. Dropbox sends its command from the click itself, while the
// tiles in the table open a form and must send nothing yet.
TEST(ProviderPicker, FourteenTilesByLabelAndWhatEachKindOfSignInStarts) {
  Wired wired;
  App& app = *wired.app;
  PageWindow window(app, add_page);
  window.frame();
  EXPECT_TRUE(window.shows("heading", "Select your cloud"));
  std::vector<std::string> tiles;
  for (const auto& d : window.drawn())
    if (d.role == "button" && d.label != "Sign in again") tiles.push_back(d.label);
  // The order ignores case: iCloud Drive stands between HiDrive and kDrive, where a plain byte
  // comparison would put the lower-case names after Yandex Disk. The list is exact, so a further
  // button on this page fails the test as well.
  EXPECT_THAT(tiles, ElementsAre("Box", "Dropbox", "Google Drive", "HiDrive", "iCloud Drive", "kDrive", "MEGA",
                                 "Nextcloud", "OneDrive", "pCloud", "pixeldrain", "S3", "SFTP", "Yandex Disk"));
  // Rows of 5, 5 and 4 at this width: the sixth tile starts the second row.
  EXPECT_EQ(window.find("button", "Box")->min.y, window.find("button", "iCloud Drive")->min.y);
  EXPECT_LT(window.find("button", "iCloud Drive")->min.y, window.find("button", "kDrive")->min.y);
  EXPECT_EQ(window.find("button", "kDrive")->min.y, window.find("button", "pCloud")->min.y);
  EXPECT_LT(window.find("button", "pCloud")->min.y, window.find("button", "pixeldrain")->min.y);

  // A browser provider starts at once; the error of the last attempt goes first.
  app.add_error = "The last attempt failed.";
  window.click("button", "Dropbox");
  const auto sent = wired.sent();
  const auto* connect = only<Command::ConnectAccount>(sent);
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect->provider, "dropbox");
  // No field goes with Dropbox, unlike Nextcloud, whose command carries the server address here.
  EXPECT_FALSE(connect->field);
  // This flag marks a sign-in started from the add-account page, so that an error that names no
  // account is shown there.
  EXPECT_TRUE(app.adding);
  EXPECT_FALSE(app.add_error);

  // The three flags say which of the App's forms the tile opens; exactly one is true in each row.
  // The folder is the text the form starts with, which is filled in for SFTP alone.
  struct Case {
    const char* tile;
    const char* provider;
    bool password, keys, field;
    const char* folder;
  } cases[] = {
      {"MEGA", "mega", true, false, false, ""},
      {"iCloud Drive", "iclouddrive", true, false, false, ""},
      {"SFTP", "sftp", true, false, false, "Wrenharbor"},
      {"S3", "s3", false, true, false, ""},
      {"pixeldrain", "pixeldrain", false, true, false, ""},
      {"Google Drive", "drive", false, true, false, ""},
      {"Nextcloud", "nextcloud", false, false, true, ""},
  };
  for (const auto& c : cases) {
    // An open form takes the place of the grid, so the form of the previous round has to go before
    // the next tile can be clicked.
    app.password_form.reset();
    app.keys_form.reset();
    app.field_form.reset();
    window.click("button", c.tile);
    // sent() hands out what came since the last call, so the Dropbox command read above does not
    // count here.
    EXPECT_TRUE(wired.sent().empty()) << c.tile;
    EXPECT_EQ(app.password_form.has_value(), c.password) << c.tile;
    EXPECT_EQ(app.keys_form.has_value(), c.keys) << c.tile;
    EXPECT_EQ(app.field_form.has_value(), c.field) << c.tile;
    // Password and key forms share one type, which lets the same checks serve both. In the
    // Nextcloud row this picks the empty keys form, and the block below is skipped.
    const auto& form = c.password ? app.password_form : app.keys_form;
    if (form) {
      EXPECT_EQ(form->provider, wrenharbor_core::providers::provider(form->provider)->id);
      EXPECT_EQ(form->folder, c.folder) << c.tile;
      // No account in the form means that a new one is being added; signing in again fills it with
      // the id of the existing account.
      EXPECT_FALSE(form->account);
    }
    // The form replaces the grid and its title.
    window.frame();
    EXPECT_FALSE(window.shows("heading", "Select your cloud")) << c.tile;
    EXPECT_FALSE(window.shows("button", "Box")) << c.tile;
    EXPECT_TRUE(window.shows("button", "Cancel")) << c.tile;
  }
}

TEST(ProviderPicker, ANewAccountsStepReplacesThePickerAndAnotherAccountsDoesNot) {
  Wired wired;
  App& app = *wired.app;
  PageWindow window(app, add_page);
  // The missing account makes this the step of a new account, which is what lets it take over the
  // page.
  wired.feed(step_event({SignInStep::Working{std::nullopt}}));
  window.frame();
  EXPECT_FALSE(window.shows("heading", "Select your cloud"));
  EXPECT_FALSE(window.shows("button", "Box"));
  EXPECT_TRUE(window.shows("text", "Wrenharbor signs in…"));
  EXPECT_TRUE(window.shows("spinner", ""));
  EXPECT_FALSE(window.shows("button", "Cancel"));  // rclone works: nothing to stop

  // Signing in again to an existing account is the account page's business.
  wired.feed(step_event({SignInStep::Question{"config_2fa", "", "", "a1"}}));
  // The step fed just before names account a1, so this page goes back to the picker although a
  // sign-in is still running.
  window.frame();
  EXPECT_TRUE(window.shows("heading", "Select your cloud"));
  EXPECT_TRUE(window.shows("button", "Box"));

  // The step ends: the picker is back, with the engine's error under it.
  wired.feed(step_event({SignInStep::InBrowser{std::nullopt, std::nullopt}}));
  window.frame();
  EXPECT_TRUE(window.shows("text", "Finish the sign-in in your browser…"));
  window.click("button", "Cancel");
  // Cancel only asks the engine to stop. The page keeps the step until the engine reports the end,
  // which the test plays with the events below.
  EXPECT_NE(only<Command::CancelSignIn>(wired.sent()), nullptr);
  // No tile was clicked in this test, so the flag is set by hand. It has to be set before the
  // error arrives, because the error has no account and would otherwise not belong to this page.
  app.adding = true;
  wired.feed(engine::Event{engine::Event::Error{"Cannot connect the account: You stopped the sign-in.", std::nullopt}});
  wired.feed(step_event({SignInStep::Idle{}}));
  window.frame();
  EXPECT_TRUE(window.shows("button", "Box"));
  EXPECT_TRUE(window.shows("text", "Cannot connect the account: You stopped the sign-in."));
  // Once the error and the idle step are both in, the attempt is over and the flag is down again,
  // while the error text stays on the page.
  EXPECT_FALSE(app.adding);
}

TEST(ProviderPicker, TheOfficialAppCardIsNumbered) {
  Wired wired;
  PageWindow window(*wired.app, add_page);
  window.frame();
  EXPECT_TRUE(window.shows("text", "Do you use the official app of your cloud?"));
  EXPECT_TRUE(window.shows("text", "1. Wait until the app shows that your files are up to date."));
  EXPECT_TRUE(window.shows("text", "2. In its settings, sign out, or unlink this computer."));
  EXPECT_TRUE(window.shows("text", "3. Uninstall the app."));
}

// ---- Forms ----

TEST(SignInForms, ThePasswordFormOfMegaChecksOnlyWhatItMustAndSendsTheTextsAsTyped) {
  Wired wired;
  App& app = *wired.app;
  PageWindow window(app, add_page);
  window.click("button", "MEGA");
  window.frame();
  EXPECT_TRUE(window.shows("text", "Sign in to MEGA"));
  EXPECT_TRUE(window.shows("text", "This computer has priority"));
  EXPECT_TRUE(window.shows("text", "Wrenharbor does not save your password"));
  // The exact list also proves that no server or folder field shows: the form type has texts for
  // these too, but MEGA does not use them.
  EXPECT_THAT(window.labels("text field"), ElementsAre("Email", "Password", "Two-factor code (only if your account uses it)"));
  EXPECT_THAT(window.find("text field", "Password")->state, HasSubstr("hidden"));
  EXPECT_THAT(window.find("text field", "Email")->state, ::testing::Not(HasSubstr("hidden")));
  EXPECT_FALSE(window.enabled("button", "Sign in"));

  window.type("Email", "   ");
  window.type("Password", "  ");
  EXPECT_FALSE(window.enabled("button", "Sign in"));  // a blank user is no user
  window.enter();
  EXPECT_TRUE(wired.sent().empty());  // Enter in an invalid form does nothing
  // Written straight into the form because type() adds to what a field already holds; typing here
  // would leave the three blanks in front. The outer spaces are kept on purpose to see them arrive
  // unchanged in the command.
  app.password_form->user = " marta@example.com ";
  window.frame();
  EXPECT_TRUE(window.enabled("button", "Sign in"));  // a password of spaces is a password

  // The field still holds the two spaces typed earlier, so the password becomes two spaces
  // followed by pw, and the command must carry all four characters.
  window.type("Password", "pw");
  window.enter();
  const auto sent = wired.sent();
  const auto* command = only<Command::SignInWithPassword>(sent);
  // ASSERT leaves the test here on a null pointer; with EXPECT the next line would read through
  // it.
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->provider, "mega");
  EXPECT_EQ(command->user, " marta@example.com ");
  EXPECT_EQ(command->password, "  pw");
  EXPECT_EQ(command->code, "");  // the second factor may stay empty
  EXPECT_FALSE(command->account);
  // Submitting closes the form, and with it the App's copy of the password; from here on the
  // secret travels in the command.
  EXPECT_FALSE(app.password_form);
  EXPECT_TRUE(app.adding);
}

TEST(SignInForms, TheSftpFormNeedsAServerAUserAFolderAndAPassword) {
  Wired wired;
  App& app = *wired.app;
  PageWindow window(app, add_page);
  window.click("button", "SFTP");
  window.frame();
  EXPECT_TRUE(window.shows("text", "Wrenharbor signs in with a key"));
  EXPECT_THAT(window.labels("text field"), ElementsAre("Server address", "User name", "Folder on the server", "Password"));
  // Each invalid row differs from the first one in a single value, so a failure points at one
  // check: spaces inside the server, a blank user, a folder that climbs out with .., and an empty
  // password. The second row shows that a scheme, a port and an absolute folder are accepted.
  struct Case {
    const char* server;
    const char* user;
    const char* folder;
    const char* password;
    bool valid;
  } cases[] = {
      {"files.example.com", "me", "Wrenharbor", "pw", true},
      {"sftp://files.example.com:2222", "me", "/srv/data", "pw", true},
      {"files example com", "me", "Wrenharbor", "pw", false},
      {"files.example.com", " ", "Wrenharbor", "pw", false},
      {"files.example.com", "me", "../etc", "pw", false},
      {"files.example.com", "me", "Wrenharbor", "", false},
  };
  // All rows reuse the form opened by the one click above. Validity is worked out anew while
  // drawing, so a frame has to run between changing the texts and asking for the button's state.
  for (const auto& c : cases) {
    app.password_form->server = c.server;
    app.password_form->user = c.user;
    app.password_form->folder = c.folder;
    app.password_form->password = c.password;
    window.frame();
    EXPECT_EQ(window.enabled("button", "Sign in"), c.valid) << c.server << "|" << c.user << "|" << c.folder;
  }
  app.password_form->server = " files.example.com ";
  app.password_form->user = "me";
  app.password_form->folder = "Wrenharbor";
  app.password_form->password = "pw";
  window.click("button", "Sign in");
  const auto sent = wired.sent();
  const auto* command = only<Command::SignInWithKey>(sent);
  ASSERT_NE(command, nullptr);
  // Spaces around the address pass the check, unlike spaces inside it, and the form does not trim
  // them before sending.
  EXPECT_EQ(command->server, " files.example.com ");
  EXPECT_EQ(command->user, "me");
  EXPECT_EQ(command->password, "pw");
  EXPECT_EQ(command->folder, "Wrenharbor");
}

TEST(SignInForms, TheS3FormShowsWhichValueIsNotValidAndAcceptsAnEmptyRegion) {
  Wired wired;
  App& app = *wired.app;
  PageWindow window(app, add_page);
  window.click("button", "S3");
  window.frame();
  EXPECT_THAT(window.labels("text field"),
              ElementsAre("Server address", "Region (only if your provider needs it)",
                          "Bucket, and a folder in it if you want", "Access key ID", "Secret access key"));
  EXPECT_THAT(window.find("text field", "Secret access key")->state, HasSubstr("hidden"));
  EXPECT_THAT(window.find("text field", "Access key ID")->state, ::testing::Not(HasSubstr("hidden")));
  EXPECT_FALSE(window.shows("text", "This value is not valid."));  // blank fields only disable the button

  // The S3 form keeps its values in the texts of the shared form type: server is the address,
  // folder the region, user the bucket with its folder, password the access key ID and code the
  // secret. The reference points into the optional and is valid only until the form is submitted.
  auto& form = *app.keys_form;
  form.server = "https://s3.example.com";
  form.folder = "eu west";  // region
  form.user = "photos/2024";
  form.password = "AKIAEXAMPLE";
  form.code = "the-secret";
  window.frame();
  EXPECT_TRUE(window.shows("text", "This value is not valid."));
  EXPECT_FALSE(window.enabled("button", "Sign in"));
  // An empty region is valid while one with a space in it is not: clearing this single text
  // removes the message and enables the button.
  form.folder = "";
  window.frame();
  EXPECT_FALSE(window.shows("text", "This value is not valid."));
  EXPECT_TRUE(window.enabled("button", "Sign in"));
  // A space inside the key ID is enough to block the form, although the server, bucket and secret
  // are still good.
  form.password = "AKIA EXAMPLE";
  window.frame();
  EXPECT_FALSE(window.enabled("button", "Sign in"));
  form.password = "AKIAEXAMPLE";
  window.click("button", "Sign in");
  const auto sent = wired.sent();
  const auto* command = only<Command::SignInWithAccessKey>(sent);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->server, "https://s3.example.com");
  // The empty region is passed on as an empty text, not replaced by a default.
  EXPECT_EQ(command->region, "");
  EXPECT_EQ(command->bucket, "photos/2024");
  EXPECT_EQ(command->key_id, "AKIAEXAMPLE");
  EXPECT_EQ(command->secret, "the-secret");
}

TEST(SignInForms, ThePixeldrainKeyAndItsPage) {
  Wired wired;
  App& app = *wired.app;
  // Must exist before the link is clicked, since it records the addresses the App asks to open.
  // Opening does not finish within the click, so the test waits for the expected number of calls.
  StandInOpener opener;
  PageWindow window(app, add_page);
  window.click("button", "pixeldrain");
  window.frame();
  EXPECT_THAT(window.labels("text field"), ElementsAre("API key"));
  EXPECT_THAT(window.find("text field", "API key")->state, HasSubstr("hidden"));
  window.click("link", "Make an API key");
  EXPECT_THAT(opener.wait_for(1), ElementsAre(std::string(wrenharbor_core::providers::PIXELDRAIN_API_KEYS) + "|"));
  // The API key lives in the form's code text, the same place that holds the secret for S3 and
  // Google Drive.
  app.keys_form->code = "key with spaces";
  window.frame();
  EXPECT_FALSE(window.enabled("button", "Sign in"));
  // Needed because typing appends: without it the field would hold "key with spaces0123-key" and
  // Enter would send nothing.
  app.keys_form->code.clear();
  window.type("API key", "0123-key");
  window.enter();
  const auto sent = wired.sent();
  const auto* command = only<Command::SignInWithApiKey>(sent);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->key, "0123-key");
}

TEST(SignInForms, TheOwnGoogleAppFormShowsItsStepsAndChecksTheClient) {
  Wired wired;
  App& app = *wired.app;
  PageWindow window(app, add_page);
  window.click("button", "Google Drive");
  window.frame();
  EXPECT_TRUE(window.shows("text", "1."));
  EXPECT_TRUE(window.shows("text", "7."));
  EXPECT_TRUE(window.shows("link", "Open the page"));
  EXPECT_THAT(window.labels("text field"), ElementsAre("Client ID", "Client secret"));
  // Here password holds the client ID and code holds the client secret. The ID field takes its
  // value in plain sight of the check: a good ID without a secret keeps the button disabled, and a
  // good secret does not make up for a bad ID.
  auto& form = *app.keys_form;
  form.password = "123456789012-abc.apps.googleusercontent.com";
  window.frame();
  EXPECT_FALSE(window.enabled("button", "Sign in"));  // no secret yet
  form.code = "GOCSPX-secret";
  window.frame();
  EXPECT_TRUE(window.enabled("button", "Sign in"));
  form.password = "not-a-client-id";
  window.frame();
  // A filled field with a wrong value gets the message; a missing secret, as above, just disables
  // the button.
  EXPECT_TRUE(window.shows("text", "This value is not valid."));
  EXPECT_FALSE(window.enabled("button", "Sign in"));
}

TEST(SignInForms, NextcloudsAddressIsSentAsAcceptedAndCancelBringsThePickerBack) {
  Wired wired;
  App& app = *wired.app;
  PageWindow window(app, add_page);
  window.click("button", "Nextcloud");
  window.frame();
  EXPECT_TRUE(window.shows("text", "Sign in to Nextcloud"));
  EXPECT_FALSE(window.enabled("button", "Sign in"));
  // Cancel clears the form, and since the grid is drawn whenever neither a form nor a step is
  // open, the next frame shows the picker again.
  window.click("button", "Cancel");
  EXPECT_FALSE(app.field_form);
  window.frame();
  EXPECT_TRUE(window.shows("button", "Box"));

  window.click("button", "Nextcloud");
  window.type("Server address", "  cloud.example.com  ");
  ASSERT_TRUE(app.field_form);
  // The form keeps the address exactly as typed, with two spaces on each side; trimming happens on
  // submit, so the command below carries "cloud.example.com".
  EXPECT_EQ(app.field_form->second, "  cloud.example.com  ");
  EXPECT_TRUE(window.enabled("button", "Sign in"));
  window.enter();
  const auto sent = wired.sent();
  const auto* connect = only<Command::ConnectAccount>(sent);
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect->provider, "nextcloud");
  EXPECT_EQ(connect->field, "cloud.example.com");
  EXPECT_FALSE(app.field_form);
  // Submitting the address counts as starting an attempt, just as the click on a browser
  // provider's tile does.
  EXPECT_TRUE(app.adding);
}

// ---- Steps ----

TEST(SignInSteps, QuestionsAreAnsweredAsTypedOnlyWhenNotBlank) {
  // The four values of a question are its name, its help text, the error of the last answer and
  // the account. For config_2fa the page shows its own text instead of the engine's; for a name it
  // has no text for, it shows the engine's help with the outer blanks removed.
  Wired wired;
  App& app = *wired.app;
  PageWindow window(app, add_page);
  wired.feed(step_event({SignInStep::Question{"config_2fa", "Two-factor code", "", std::nullopt}}));
  window.frame();
  EXPECT_TRUE(window.shows("text", "Type the code"));
  EXPECT_TRUE(window.shows("text",
                           "Apple shows a code on your iPhone, iPad, or Mac. Type the code here. If you have no device, "
                           "type sms to get the code in a text message."));
  EXPECT_FALSE(window.shows("text", "Two-factor code"));

  wired.feed(step_event({SignInStep::Question{"config_pick", "  Choose one  \n", "That was not a choice.", std::nullopt}}));
  window.frame();
  EXPECT_TRUE(window.shows("text", "Answer the question"));
  EXPECT_TRUE(window.shows("text", "Choose one"));
  EXPECT_TRUE(window.shows("text", "That was not a choice."));
  // Blanks alone are no answer: the button stays disabled and Enter sends nothing, but the three
  // spaces remain in the field.
  window.type("Answer", "   ");
  EXPECT_FALSE(window.enabled("button", "Continue"));
  window.enter();
  EXPECT_TRUE(wired.sent().empty());

  // Added to the three spaces from before, this makes "   b ", which now has something other than
  // blanks in it and may be sent.
  window.type("Answer", "b ");
  window.enter();
  const auto sent = wired.sent();
  const auto* answer = only<Command::AnswerConfig>(sent);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->answer, "   b ");  // the engine trims it
  // The answer may be a one-time code, so the App's copy has to be empty as soon as the command
  // has it. The Cancel below clears it in the same way.
  EXPECT_TRUE(app.answer.empty());

  // Clicking elsewhere without Enter sends nothing; Cancel stops the sign-in.
  window.type("Answer", "c");
  window.click("text", "Answer the question");
  EXPECT_TRUE(wired.sent().empty());
  window.click("button", "Cancel");
  EXPECT_NE(only<Command::CancelSignIn>(wired.sent()), nullptr);
  EXPECT_TRUE(app.answer.empty());
}

TEST(SignInSteps, DrivesWithTheSameNameShowTheirIds) {
  using wrenharbor_core::signin::Drive;
  // An id is added just to names that occur more than once: the two Team drives become "Team (a)"
  // and "Team (b)", while Private stays short.
  EXPECT_THAT(wrenharbor::pages::drive_labels({{"a", "Team"}, {"b", "Team"}, {"c", "Private"}}),
              ElementsAre("Team (a)", "Team (b)", "Private"));
  Wired wired;
  PageWindow window(*wired.app, add_page);
  wired.feed(step_event({SignInStep::PickDrive{"onedrive", {Drive{"a", "Team"}, Drive{"b", "Team"}, Drive{"c", "Private"}},
                                               std::nullopt}}));
  window.frame();
  EXPECT_TRUE(window.shows("text", "Choose a drive"));
  EXPECT_TRUE(window.shows("text", "Your OneDrive account has more than one drive. Choose the drive that syncs with "
                                   "this computer. To sync one more drive, add the account again."));
  window.click("button", "Team (b)");
  const auto sent = wired.sent();
  const auto* chosen = only<Command::ChooseDrive>(sent);
  ASSERT_NE(chosen, nullptr);
  // The command carries the drive's id, not its label; two drives called Team could not be told
  // apart by name.
  EXPECT_EQ(chosen->drive, "b");
  // Choosing a drive does not take the step off the page. It stays until the engine reports
  // another one, so Cancel can still be clicked.
  window.click("button", "Cancel");
  EXPECT_NE(only<Command::CancelSignIn>(wired.sent()), nullptr);
}

TEST(SignInSteps, TheLoginPageOpensAgainOnlyAsAWebAddressAndIsCopied) {
  Wired wired;
  App& app = *wired.app;
  // Created before the step is fed, because the first opening happens on the event itself and not
  // on a click.
  StandInOpener opener;
  PageWindow window(app, add_page);
  const std::string url = "https://cloud.example.com/login/v2/flow/abc";
  wired.feed(step_event({SignInStep::InBrowser{std::nullopt, url}}));
  window.frame();
  EXPECT_EQ(opener.wait_for(1).size(), 1u);  // the controller opened it when the step came
  EXPECT_TRUE(window.shows("text", "Sign in and approve Wrenharbor in your browser…"));
  window.click("button", "Open the page again");
  window.click("button", "Open the page again");
  // One call from the arriving step and two from the clicks make three. The recorded text of a
  // call is the address followed by a bar.
  EXPECT_THAT(opener.wait_for(3), ElementsAre(url + "|", url + "|", url + "|"));
  window.click("button", "Copy the address");
  EXPECT_STREQ(ImGui::GetClipboardText(), url.c_str());
  window.click("button", "Cancel");
  EXPECT_NE(only<Command::CancelSignIn>(wired.sent()), nullptr);

  // An address that is no web page is never handed to the opener.
  wired.feed(step_event({SignInStep::InBrowser{std::nullopt, std::string("file:///etc/passwd")}}));
  window.click("button", "Open the page again");
  // A call that must not happen cannot be waited for, so the test gives a late one time to show up
  // before it counts; the count must still be three from before.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(opener.calls().size(), 3u);
}

// ---- Signing in again ----

wrenharbor_core::settings::Account account_of(std::string id, std::string provider, bool needs_sign_in = true) {
  auto made = shell_test::account(std::move(id));
  made.provider = std::move(provider);
  // This flag alone makes the card show while no form or step of the account is open.
  made.needs_sign_in = needs_sign_in;
  return made;
}

TEST(SignInAgain, EachKindStartsAsItsProviderNeedsAndShowsOnlyWhatTheAccountDoesNotFix) {
  // Rows with sends true start with a command and open no form; the others open a form and send
  // nothing until it is submitted. The fields are just the secrets: server, user and folder belong
  // to the account already. An account whose provider id is not known, as in the last row, goes
  // the way of the browser providers.
  struct Case {
    const char* provider;
    bool sends;
    bool password, keys;
    std::vector<std::string> fields;
  } cases[] = {
      {"onedrive", true, false, false, {}},
      {"nextcloud", true, false, false, {}},
      {"sftp", false, true, false, {"Password"}},
      {"mega", false, true, false, {"Password", "Two-factor code (only if your account uses it)"}},
      {"s3", false, false, true, {"Access key ID", "Secret access key"}},
      {"pixeldrain", false, false, true, {"API key"}},
      {"drive", false, false, true, {"Client ID", "Client secret"}},
      {"gone", true, false, false, {}},
  };
  for (const auto& c : cases) {
    // A fresh App for each row keeps the page, forms and commands of one provider from leaking
    // into the next.
    Wired wired;
    App& app = *wired.app;
    const auto account = account_of("a1", c.provider);
    wired.feed(settings_event({account}));
    // The account is looked up on every draw instead of being captured, so the card follows the
    // current settings. at(0) throws if the list is empty, which is why the settings are fed
    // first.
    PageWindow window(app, [&](App& a) { wrenharbor::pages::sign_in_again_card(a, a.settings->accounts.at(0)); });
    window.frame();
    EXPECT_TRUE(window.shows("heading", "Sign in again")) << c.provider;
    // A half-typed form of a new account is dropped.
    app.password_form = PasswordForm{"mega", "", "", "someone", "half-typed", "", std::nullopt};
    window.click("button", "Sign in again");
    // Read once into a variable because reading takes the commands out of the channel; both
    // branches below look at the same list.
    const auto sent = wired.sent();
    EXPECT_EQ(app.page, wrenharbor::Page::of_account("a1"));
    if (c.sends) {
      const auto* again = only<Command::SignInAgain>(sent);
      ASSERT_NE(again, nullptr) << c.provider;
      EXPECT_EQ(again->account, "a1");
    } else {
      EXPECT_TRUE(sent.empty()) << c.provider;
    }
    EXPECT_EQ(app.password_form.has_value(), c.password) << c.provider;
    EXPECT_EQ(app.keys_form.has_value(), c.keys) << c.provider;
    const auto& form = c.password ? app.password_form : app.keys_form;
    if (form) {
      EXPECT_EQ(form->account, "a1");
      // A new SFTP account would start with Wrenharbor here.
      EXPECT_EQ(form->folder, "");  // no default folder when signing in again
      EXPECT_EQ(form->user, "");
    }
    window.frame();
    EXPECT_EQ(window.labels("text field"), c.fields) << c.provider;
    // The button goes when the form opens, but stays after a command was sent, because no step has
    // come back from the engine yet.
    EXPECT_EQ(window.shows("button", "Sign in again"), c.sends) << c.provider;
  }
}

TEST(SignInAgain, TheCardShowsItsAccountsStepAndWaitsWhileAnotherSignInRuns) {
  Wired wired;
  App& app = *wired.app;
  // Two accounts in one App: a1 has to sign in again and a2 does not, so the test can watch how a
  // step of one affects the card of the other.
  wired.feed(settings_event({account_of("a1", "onedrive"), account_of("a2", "sftp", false)}));
  PageWindow first(app, [&](App& a) { wrenharbor::pages::sign_in_again_card(a, a.settings->accounts.at(0)); });
  first.frame();
  EXPECT_TRUE(first.shows("text", "OneDrive ended the sign-in. Wrenharbor does not sync this account until you sign "
                                  "in again."));
  EXPECT_TRUE(first.enabled("button", "Sign in again"));

  // Another account's sign-in runs: the button waits.
  wired.feed(step_event({SignInStep::InBrowser{std::string("a2"), std::nullopt}}));
  // The step names a2, so the card of a1 keeps its own content and just disables its button; one
  // sign-in runs at a time.
  first.frame();
  EXPECT_FALSE(first.enabled("button", "Sign in again"));
  EXPECT_FALSE(first.shows("text", "Finish the sign-in in your browser…"));

  // Its own step replaces the button.
  wired.feed(step_event({SignInStep::InBrowser{std::string("a1"), std::nullopt}}));
  first.frame();
  EXPECT_FALSE(first.shows("button", "Sign in again"));
  EXPECT_TRUE(first.shows("text", "Finish the sign-in in your browser…"));

  // An account that needs no sign-in shows no card until one is started elsewhere.
  wired.feed(step_event({SignInStep::Idle{}}));
  bool drawn = true;
  // The card returns whether it drew anything, and the lambda hands this out through drawn. It
  // starts as true so that the false below must come from the card.
  PageWindow second(app, [&](App& a) { drawn = wrenharbor::pages::sign_in_again_card(a, a.settings->accounts.at(1)); });
  second.frame();
  EXPECT_FALSE(drawn);
  // Opens the form for an account that is not marked as needing a sign-in; the open form is now
  // what makes the card show.
  wrenharbor::pages::start_sign_in_again(app, app.settings->accounts.at(1));
  second.frame();
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(second.shows("text", "Sign in to SFTP again."));
  EXPECT_THAT(second.labels("text field"), ElementsAre("Password"));
  second.type("Password", "pw");
  second.enter();
  const auto sent = wired.sent();
  const auto* key = only<Command::SignInWithKey>(sent);
  ASSERT_NE(key, nullptr);
  // The account id in the command is what separates this from adding a new SFTP account, which
  // sends the same kind of command.
  EXPECT_EQ(key->account, "a2");
  EXPECT_EQ(key->password, "pw");
  EXPECT_FALSE(app.adding);  // an error without account is not the add-account page's
  // The submitted form is gone, no step has arrived and the account needs no sign-in, so nothing
  // is left to draw.
  second.frame();
  EXPECT_FALSE(drawn);
}

}  // namespace
}  // namespace pages_test

namespace pages_test {
namespace {

// The window's own drawing step: the welcome page and the add-account page hold the picker.
TEST(SignInPlaces, TheWelcomePageAndTheAddAccountPageOfferTheProviders) {
  Wired wired;
  App& app = *wired.app;
  // Runs the App's whole window instead of a single page function, so the choice of page is tested
  // as well.
  shell_test::HeadlessFrame frame;
  // Settings without accounts lead to the welcome page; no page is set by hand for this part.
  wired.feed(settings_event({}));
  frame.run(app);
  using wrenharbor::ui::find_recorded;
  EXPECT_TRUE(find_recorded("button", "Dropbox"));
  EXPECT_TRUE(find_recorded("text", "Do you use the official app of your cloud?"));
  EXPECT_FALSE(find_recorded("heading", "Select your cloud"));  // the welcome page has its own title

  wired.feed(settings_event({shell_test::account("a1", "Work")}));
  frame.run(app);  // the new account's page opens
  // Set after the frame above has opened the account's page, so that the next frame draws the
  // add-account page in its place.
  app.page = wrenharbor::Page{wrenharbor::Page::AddAccount, {}};
  frame.run(app);
  EXPECT_TRUE(find_recorded("heading", "Select your cloud"));
  EXPECT_TRUE(find_recorded("button", "Dropbox"));
}

}  // namespace
}  // namespace pages_test
