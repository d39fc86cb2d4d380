// Whole sign-ins from the provider picker to the new account's page, against a real engine and
// rclone daemon: a browser provider whose sign-in pages, token address and API are small
// servers on loopback (followed by a stand-in browser), an SFTP server that is a real OpenSSH
// on loopback with a first sync, the choice among a OneDrive account's drives, the cancel of a
// browser sign-in, and signing in again an account whose sign-in was refused. rclone's browser
// sign-in listens on one port per computer, so these wait for it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../../core/tests/signin/signin_fixture.hpp"
#include "../../../core/tests/signin_forms/nextcloud_stand_in.hpp"
#include "../../../core/tests/signin_forms/openssh_server.hpp"
#include "../../../core/tests/signin_forms/s3_stand_in.hpp"
#include "page_window.hpp"
#include "pages/pages.hpp"
#include "pages/sign_in_again.hpp"
#include "real_engine.hpp"

namespace pages_test {
namespace {

using engine::Command;
using wrenharbor::Page;
using wrenharbor_core::signin::SignInStep;
using ::testing::HasSubstr;

void add_page(App& app) { wrenharbor::pages::add_account(app); }

// `settings` stays empty until the engine's first settings arrive, so it is tested before the
// lookup; until then the answer is false for every id.
bool has_account(const App& app, std::string_view id) { return app.settings && app.settings->account(id) != nullptr; }

// Looks for the text anywhere inside an entry, so part of a sentence is enough. The tests use it
// both ways: to wait for a message, and to check that a password or token appears in no entry.
bool activity_has(const App& app, std::string_view text) {
  for (const auto& entry : app.activity)
    if (entry.text.find(text) != std::string::npos) return true;
  return false;
}

// The browser sign-in's stand-ins: HiDrive's sign-in pages and API, and a browser.
struct Browser {
  // The servers below are members, so they are already built when this body runs. The wait comes
  // before the test makes its engine, as the engine's rclone needs that port for a browser
  // sign-in.
  Browser() { signin_tests::wait_for_oauth_port(); }
  // The returned function keeps a pointer to this Browser, so the Browser has to outlive the
  // engine that uses it. Each test declares it before its RealEngine, which is therefore destroyed
  // first.
  RealEngine::Adjust adjust() {
    return [this](engine::Engine& engine) {
      // The assignment replaces the whole list, so the endpoint has to be added after it.
      engine.services.browser_options = oauth.options();
      engine.services.browser_options.emplace_back("endpoint", hidrive.endpoint());
      engine.services.graph = graph.base();
    };
  }
  signin_tests::OAuthServer oauth{"access-SECRET-77"};
  signin_tests::HiDriveServer hidrive;
  // Two canned answers: a single personal drive, then a list that holds the business drive "Team".
  // Together they give the OneDrive test two drives to choose between.
  signin_tests::GraphServer graph{{200, R"({"id":"d1","name":"OneDrive","driveType":"personal"})"},
                                  {200, R"({"value":[{"id":"d2","name":"Team","driveType":"business"}]})"}};
  signin_tests::Opener opener;
};

TEST(SignInWithEngine, ABrowserProviderFromItsTileToTheNewAccountsPage) {
  Browser browser;
  RealEngine real(browser.adjust());
  App& app = *real.app;
  PageWindow window(app, add_page);
  ASSERT_TRUE(window.until([&] { return app.settings.has_value(); }));
  window.click("button", "HiDrive");
  EXPECT_TRUE(app.adding);
  // The test never sets the page itself: the move to the new account's page is the sign-in's own
  // result. If it fails, the message prints the error the page would show.
  ASSERT_TRUE(window.until([&] { return app.page == Page::of_account("hidrive"); }, std::chrono::seconds(60)))
      << (app.add_error ? *app.add_error : "");
  EXPECT_TRUE(has_account(app, "hidrive"));
  EXPECT_FALSE(app.adding);
  EXPECT_FALSE(app.add_error);
  EXPECT_THAT(browser.opener.opened(), HasSubstr("http://127.0.0.1:53682/auth?state="));
  // The page can change before the sign-in state is idle again, so this is waited for separately.
  // The extra frame then draws the picker from the idle state before the check looks for it.
  ASSERT_TRUE(window.until([&] { return app.sign_in.is_idle(); }));
  window.frame();
  EXPECT_TRUE(window.shows("heading", "Select your cloud"));  // the picker is back for the next one
  EXPECT_FALSE(activity_has(app, browser.oauth.access_token()));
}

TEST(SignInWithEngine, ACancelledBrowserSignInReturnsToThePickerAndASecondSignInIsRefused) {
  Browser browser;
  browser.opener.hold();  // the user never finishes in the browser
  // The one saved account is there so that a second sign-in can be started for it while the
  // HiDrive one is still waiting.
  RealEngine real(browser.adjust(),
                  "check_updates = false\n\n[[accounts]]\nid = \"a1\"\nname = \"Work\"\nprovider = \"onedrive\"\n"
                  "local_dir = \"{home}/Wrenharbor/Work\"\n",
                  wrenharbor_testing::local_remotes_config({"a1"}));
  App& app = *real.app;
  PageWindow window(app, add_page);
  ASSERT_TRUE(window.until([&] { return app.settings.has_value(); }));
  // The window draws the add page whatever `app.page` says; this sets only the state that the
  // app's own code reads.
  app.page = Page{Page::AddAccount, {}};
  window.click("button", "HiDrive");
  ASSERT_TRUE(window.until([&] { return window.shows("text", "Finish the sign-in in your browser…"); }));
  // The tiles are gone while a sign-in runs; the same tile is looked for again after the cancel,
  // to show that the picker is back.
  EXPECT_FALSE(window.shows("button", "Box"));

  // Signing in again elsewhere while this runs: the engine says why not.
  wrenharbor::pages::start_sign_in_again(app, app.settings->accounts.at(0));
  // The refusal of the second sign-in arrives as an activity entry, and the first one keeps
  // running: its Cancel button is still there to click below.
  ASSERT_TRUE(window.until([&] { return activity_has(app, "Finish the sign-in that runs now first."); }));
  app.page = Page{Page::AddAccount, {}};

  window.click("button", "Cancel");
  // Waits for both: the sign-in must have ended and its sentence must have arrived, or the checks
  // below could look too early.
  ASSERT_TRUE(window.until([&] { return app.sign_in.is_idle() && app.add_error.has_value(); }));
  window.frame();
  EXPECT_TRUE(window.shows("button", "Box"));
  EXPECT_TRUE(window.shows("text", *app.add_error));
  EXPECT_THAT(*app.add_error, HasSubstr("You stopped the sign-in."));
  EXPECT_FALSE(has_account(app, "hidrive"));
}

TEST(SignInWithEngine, TheDriveChosenAmongAOneDriveAccountsDrivesIsTheNewAccount) {
  Browser browser;
  RealEngine real(browser.adjust());
  App& app = *real.app;
  PageWindow window(app, add_page);
  ASSERT_TRUE(window.until([&] { return app.settings.has_value(); }));
  window.click("button", "OneDrive");
  // The sign-in stops here until a drive is picked, so no account page can be expected yet. The
  // long limit covers the whole browser round and the listing of the drives.
  ASSERT_TRUE(window.until([&] { return window.shows("text", "Choose a drive"); }, std::chrono::seconds(120)))
      << (app.add_error ? *app.add_error : "");
  EXPECT_TRUE(window.shows("button", "Your OneDrive"));
  window.click("button", "Team");
  // The id comes from the provider, not from the drive: choosing "Team" still makes "onedrive".
  ASSERT_TRUE(window.until([&] { return app.page == Page::of_account("onedrive"); }, std::chrono::seconds(60)))
      << (app.add_error ? *app.add_error : "");
  EXPECT_TRUE(has_account(app, "onedrive"));
}

TEST(SignInWithEngine, SigningInAgainAnAccountWhoseSignInWasRefusedClearsItsMark) {
  Browser browser;
  // The saved token has expired and has no refresh token beside it, so rclone cannot renew it;
  // only a new sign-in brings one that works.
  const std::string remotes = "[a1]\ntype = hidrive\nauth_url = " + browser.oauth.base() +
                              "/authorize\ntoken_url = " + browser.oauth.base() + "/token\nendpoint = " +
                              browser.hidrive.endpoint() +
                              "\ntoken = {\"access_token\":\"revoked\",\"token_type\":\"Bearer\",\"expiry\":"
                              "\"2020-01-01T00:00:00Z\"}\n";
  // The mark is written into the starting settings, so the card shows at once and no sync has to
  // be refused first.
  RealEngine real(browser.adjust(),
                  "check_updates = false\n\n[[accounts]]\nid = \"a1\"\nname = \"Files\"\nprovider = \"hidrive\"\n"
                  "local_dir = \"{home}/Wrenharbor/Files\"\nneeds_sign_in = true\n",
                  remotes);
  App& app = *real.app;
  // Draws only the card, and nothing in the frames before the settings arrive. The account is
  // looked up again in every frame, so a new copy of the settings is picked up.
  PageWindow window(app, [](App& a) {
    if (a.settings && !a.settings->accounts.empty()) wrenharbor::pages::sign_in_again_card(a, a.settings->accounts[0]);
  });
  ASSERT_TRUE(window.until([&] { return window.shows("heading", "Sign in again"); }));
  EXPECT_TRUE(window.shows("text", "HiDrive ended the sign-in. Wrenharbor does not sync this account until you "
                                   "sign in again."));
  window.click("button", "Sign in again");
  ASSERT_TRUE(window.until([&] { return !app.settings->accounts[0].needs_sign_in; }, std::chrono::seconds(60)));
  ASSERT_TRUE(window.until([&] { return app.sign_in.is_idle(); }));
  window.frame();
  EXPECT_FALSE(window.shows("heading", "Sign in again"));
  EXPECT_TRUE(activity_has(app, "again"));
}

// Starts the new account's first sync, as its page does once the folders are chosen, and waits
// for its end.
void first_sync(PageWindow& window, App& app, const std::string& id) {
  // The account must exist already. A failed ASSERT returns from this helper only, which is also
  // why it returns void.
  const auto* account = app.settings->account(id);
  ASSERT_NE(account, nullptr);
  // An account still waiting for its folders to be chosen is released first, then asked to sync.
  if (account->awaiting_selection) app.engine.send(Command{Command::StartAfterSelection{id}});
  app.engine.send(Command{Command::SyncNow{id}});
  // Any recorded sync ends the wait, so this works only for an account that has never synced.
  ASSERT_TRUE(window.until([&] { return app.last_sync.contains(id); }, std::chrono::seconds(90)))
      << (app.errors.contains(id) ? app.errors.at(id) : "");
}

// A macro, because GTEST_SKIP returns from the function it stands in: inside a helper it would not
// end the test.
#define NEEDS_OPENSSH() \
  if (!forms_tests::OpenSsh::available()) GTEST_SKIP() << "needs root and /usr/sbin/sshd to make a test user"

// Fills the SFTP form for the server and sends it.
void sign_in_to(PageWindow& window, const forms_tests::OpenSsh& server, const std::string& password) {
  // Needs the picker on screen. A refused sign-in brings the picker back, so the test can call
  // this twice in a row.
  window.click("button", "SFTP");
  window.type("Server address", "127.0.0.1:" + std::to_string(server.port()));
  window.type("User name", server.user());
  window.type("Password", password);
  window.click("button", "Sign in");
}

TEST(SignInWithEngine, AnSftpServerFromItsFormToTheFirstSync) {
  NEEDS_OPENSSH();
  forms_tests::OpenSsh server;
  RealEngine real;
  App& app = *real.app;
  PageWindow window(app, add_page);
  ASSERT_TRUE(window.until([&] { return app.settings.has_value(); }));

  // A wrong password: the engine's refusal shows under the grid, and nothing is made.
  sign_in_to(window, server, "not-the-password");
  ASSERT_TRUE(window.until([&] { return app.add_error.has_value(); }, std::chrono::seconds(60)));
  window.frame();
  EXPECT_TRUE(window.shows("text", *app.add_error));
  EXPECT_TRUE(window.shows("button", "SFTP"));
  EXPECT_FALSE(has_account(app, "sftp"));

  sign_in_to(window, server, server.password());
  // The second attempt clears the first one's refusal at once, so an error printed below belongs
  // to this attempt.
  EXPECT_FALSE(app.add_error);
  ASSERT_TRUE(window.until([&] { return app.page == Page::of_account("sftp"); }, std::chrono::seconds(60)))
      << (app.add_error ? *app.add_error : "") << server.log();
  EXPECT_FALSE(activity_has(app, server.password()));

  // The first sync brings the server's file here.
  wrenharbor_testing::write_file(server.home() / "Wrenharbor" / "hello.txt", "from the server");
  first_sync(window, app, "sftp");
  // The file was written to the server's "Wrenharbor" folder but lands at the top of the local
  // one: that folder is the account's root.
  EXPECT_EQ(wrenharbor_testing::read_file(app.settings->account("sftp")->local_dir / "hello.txt"), "from the server");
}

TEST(SignInWithEngine, AnS3BucketFromItsFormToTheNewAccountsPage) {
  forms_tests::S3StandIn s3;
  RealEngine real;
  App& app = *real.app;
  PageWindow window(app, add_page);
  ASSERT_TRUE(window.until([&] { return app.settings.has_value(); }));
  // Only the key changes between the two calls, so the key alone decides between refusal and
  // success.
  auto fill = [&](const std::string& key) {
    window.click("button", "S3");
    window.type("Server address", s3.http.base());
    window.type("Bucket, and a folder in it if you want", "photos/docs");
    window.type("Access key ID", key);
    window.type("Secret access key", "the-secret");
    window.click("button", "Sign in");
  };
  // A key that S3 refuses: its plain sentence shows under the grid.
  fill("WRONGSECRET");
  ASSERT_TRUE(window.until([&] { return app.add_error.has_value(); }, std::chrono::seconds(60)));
  window.frame();
  EXPECT_TRUE(window.shows("text", *app.add_error));
  EXPECT_FALSE(has_account(app, "s3"));

  fill("GOODKEY");
  ASSERT_TRUE(window.until([&] { return app.page == Page::of_account("s3"); }, std::chrono::seconds(60)))
      << (app.add_error ? *app.add_error : "");
  // Bucket and folder stay together as one path, just as typed.
  EXPECT_EQ(app.settings->account("s3")->remote_path, "photos/docs");
  EXPECT_FALSE(activity_has(app, "the-secret"));
}

TEST(SignInWithEngine, ANextcloudFromItsAddressThroughItsLoginPageToTheFirstSync) {
  forms_tests::Nextcloud server;
  server.pending = 3;  // the login page waits a while for the user's approval
  wrenharbor_testing::write_file(server.files.path() / "Notes" / "online.txt", "from the cloud");
  shell_test::StandInOpener opener;
  RealEngine real;
  App& app = *real.app;
  PageWindow window(app, add_page);
  ASSERT_TRUE(window.until([&] { return app.settings.has_value(); }));
  window.click("button", "Nextcloud");
  // Typed with spaces around it and a slash at the end; the address opened below has neither the
  // spaces nor a doubled slash.
  window.type("Server address", " " + server.base() + "/ ");
  window.enter();
  ASSERT_TRUE(window.until([&] { return window.shows("text", "Sign in and approve Wrenharbor in your browser…"); }))
      << (app.add_error ? *app.add_error : "");
  EXPECT_TRUE(window.shows("button", "Open the page again"));
  EXPECT_EQ(opener.wait_for(1).at(0), server.base() + "/login/v2/flow/abc|");
  ASSERT_TRUE(window.until([&] { return app.page == Page::of_account("nextcloud"); }, std::chrono::seconds(60)))
      << (app.add_error ? *app.add_error : "");
  first_sync(window, app, "nextcloud");
  // The "Notes" folder is kept under the local folder, so this account's root is the top of the
  // user's files.
  EXPECT_EQ(wrenharbor_testing::read_file(app.settings->account("nextcloud")->local_dir / "Notes" / "online.txt"),
            "from the cloud");
  EXPECT_FALSE(activity_has(app, forms_tests::app_password));
}

}  // namespace
}  // namespace pages_test
