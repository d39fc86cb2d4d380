// Whole browser sign-ins against a real rclone child and daemon: the provider's sign-in
// pages and token address and its data service are small servers on 127.0.0.1, reached
// through the remote's own options; a stand-in browser follows the address rclone opens.
// rclone's callback port is one per computer, so these tests run one at a time.

#include <signal.h>
#include <sys/wait.h>

#include "../signin/signin_fixture.hpp"

namespace signin_tests {
namespace {

// Everything a browser sign-in of these tests needs around the engine.
struct Browser {
  explicit Browser(Bisync& fx, std::string token = "access-SECRET-0123", int token_status = 200)
      : oauth(std::move(token), token_status), worker(fx) {
    wait_for_oauth_port();
    fx.engine().services.browser_options = oauth.options();
    fx.engine().services.browser_options.emplace_back("endpoint", hidrive.endpoint());
  }
  OAuthServer oauth;
  HiDriveServer hidrive;
  Opener opener;
  Worker worker;
};

// The remote of an existing HiDrive account, signed in once before with an old token.
void existing_hidrive(Bisync& fx, const Browser& browser, Json extra = Json::object()) {
  Json parameters{{"auth_url", browser.oauth.base() + "/authorize"},
                  {"token_url", browser.oauth.base() + "/token"},
                  {"endpoint", browser.hidrive.endpoint()},
                  {"token", R"({"access_token":"old-token","token_type":"Bearer","expiry":"2020-01-01T00:00:00Z"})"}};
  parameters.update(extra);
  rc(fx, "config/delete", Json{{"name", "a1"}});
  rc(fx, "config/create", Json{{"name", "a1"}, {"type", "hidrive"}, {"parameters", parameters}, {"opt", {{"nonInteractive", true}}}});
  fx.account().needs_sign_in = true;
  fx.drain();
}

void expect_no_secret(Bisync& fx, const std::vector<Event>& events, const std::string& secret) {
  EXPECT_THAT(event_texts(events), Not(HasSubstr(secret)));
  EXPECT_THAT(rclone_log(fx), Not(HasSubstr(secret)));
  EXPECT_THAT(settings_file(fx), Not(HasSubstr(secret)));
}

TEST(BrowserSignIn, ANewAccountIsSavedWithItsTokenAndItsFolders) {
  Bisync fx(0);
  Browser browser(fx);
  handle(fx, Command::ConnectAccount{"hidrive", std::nullopt});
  auto events = browser.worker.until_done();
  EXPECT_THAT(steps(events), ElementsAre("browser", "working", "idle"));
  EXPECT_THAT(reports(events), ElementsAre("info -: Sign in to HiDrive in the browser window that opens.",
                                           "info hidrive: The account \"HiDrive\" is connected."));
  EXPECT_THAT(browser.opener.opened(), HasSubstr("http://127.0.0.1:53682/auth?state="));
  EXPECT_THAT(text_of(remote(fx, "hidrive"), "token"), HasSubstr(browser.oauth.access_token()));
  const auto saved = settings::Settings::load();
  ASSERT_TRUE(saved);
  const auto* account = saved->account("hidrive");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->name, "HiDrive");
  EXPECT_EQ(account->provider, "hidrive");
  EXPECT_TRUE(account->awaiting_selection);
  EXPECT_TRUE(account->needs_resync);
  EXPECT_THAT(account->pending_pin, ElementsAre("Docs", "Photos"));
  EXPECT_FALSE(fx.engine().sign_in);
  expect_no_secret(fx, events, browser.oauth.access_token());
  expect_no_secret(fx, events, "refresh-SECRET");

  // A second account of the provider gets a remote and a name of its own.
  handle(fx, Command::ConnectAccount{"hidrive", std::nullopt});
  events = browser.worker.until_done();
  EXPECT_THAT(reports(events), Contains("info hidrive-2: The account \"HiDrive 2\" is connected."));
  EXPECT_EQ(fx.engine().settings.account("hidrive-2")->local_dir, fx.home().path() / "Wrenharbor" / "HiDrive 2");
}

TEST(BrowserSignIn, SigningInAgainRenewsTheTokenAndKeepsTheDriveOptions) {
  Bisync fx(1, "hidrive");
  Browser browser(fx, "renewed-SECRET-1");
  existing_hidrive(fx, browser, Json{{"drive_id", "d1"}, {"drive_type", "business"}});
  fx.engine().runtimes.at("a1").last_sync = std::chrono::steady_clock::now();
  handle(fx, Command::SignInAgain{"a1"});
  auto events = browser.worker.until_done();
  EXPECT_THAT(steps(events), ElementsAre("browser@a1", "working@a1", "idle"));
  EXPECT_THAT(reports(events), ElementsAre("info a1: Sign in to HiDrive in the browser window that opens.",
                                           "info a1: You signed in to \"Account 1\" again. The sync continues."));
  const Json options = remote(fx, "a1");
  EXPECT_THAT(text_of(options, "token"), HasSubstr("renewed-SECRET-1"));
  EXPECT_EQ(text_of(options, "drive_id"), "d1");
  EXPECT_EQ(text_of(options, "drive_type"), "business");
  EXPECT_FALSE(fx.account().needs_sign_in);
  EXPECT_FALSE(fx.engine().runtimes.at("a1").last_sync);  // due at once
  expect_no_secret(fx, events, "renewed-SECRET-1");
}

TEST(BrowserSignIn, DriveOptionsThatCouldNotBeWrittenBackAreWrittenAtTheNextSignIn) {
  Bisync fx(1, "hidrive");
  Browser browser(fx);
  existing_hidrive(fx, browser, Json{{"drive_id", "changed"}});
  fx.engine().pending_kept_options["a1"] = {{"drive_id", "d2"}, {"drive_type", "personal"}};
  handle(fx, Command::SignInAgain{"a1"});
  ASSERT_TRUE(fx.engine().sign_in);
  EXPECT_EQ(fx.engine().sign_in->kept_options, fx.engine().pending_kept_options.at("a1"));  // kept until written
  browser.worker.until_done();
  const Json options = remote(fx, "a1");
  EXPECT_EQ(text_of(options, "drive_id"), "d2");
  EXPECT_EQ(text_of(options, "drive_type"), "personal");
  EXPECT_FALSE(fx.engine().pending_kept_options.contains("a1"));
  EXPECT_FALSE(fx.account().needs_sign_in);
}

TEST(BrowserSignIn, AFailingTokenServerLeavesTheConfigurationAsItWas) {
  Bisync fx(1, "hidrive");
  Browser browser(fx, "never-used", 500);
  const std::string before = rclone_conf(fx);
  handle(fx, Command::ConnectAccount{"hidrive", std::nullopt});
  auto events = browser.worker.until_done();
  EXPECT_THAT(steps(events), ElementsAre("browser", "idle"));
  auto texts = reports(events);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_THAT(texts[1], HasSubstr("error -: Cannot connect the account: rclone"));
  EXPECT_THAT(texts[1], HasSubstr("The details are in " + (fx.settings_dir() / "rclone.log").string()));
  EXPECT_EQ(rclone_conf(fx), before);
  EXPECT_FALSE(fx.engine().settings.account("hidrive"));

  // Signing in again fails alike: the old token stays, and so does the mark.
  existing_hidrive(fx, browser);
  const std::string old = rclone_conf(fx);
  handle(fx, Command::SignInAgain{"a1"});
  events = browser.worker.until_done();
  EXPECT_THAT(reports(events), Contains(HasSubstr("error a1: Cannot sign in again: rclone")));
  EXPECT_EQ(rclone_conf(fx), old);
  EXPECT_TRUE(fx.account().needs_sign_in);
}

TEST(BrowserSignIn, CancelWhileTheBrowserWaitsAndASecondSignInIsRefused) {
  Bisync fx(0);
  Browser browser(fx);
  browser.opener.hold();  // the user never finishes in the browser
  handle(fx, Command::ConnectAccount{"hidrive", std::nullopt});
  browser.worker.until([&](const std::vector<Event>&) { return !browser.opener.opened().empty(); }, 30s);
  ASSERT_TRUE(fx.engine().sign_in);

  handle(fx, Command::ConnectAccount{"dropbox", std::nullopt});
  EXPECT_THAT(reports(fx.drain()), ElementsAre("error -: Finish the sign-in that runs now first."));
  handle(fx, Command::CancelSignIn{});
  const auto events = browser.worker.until_done(10s);
  EXPECT_THAT(steps(events), ElementsAre("idle"));
  EXPECT_THAT(reports(events), ElementsAre("error -: Cannot connect the account: You stopped the sign-in."));
  EXPECT_TRUE(remote(fx, "hidrive").empty());
  EXPECT_TRUE(remote(fx, "dropbox").empty());
  EXPECT_FALSE(fx.engine().sign_in);
  // The child is gone with its callback listener.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!port_free(oauth_port) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(port_free(oauth_port));
}

// The program is killed (SIGKILL) while the browser sign-in waits for the user: the
// sign-in's rclone child ends with it, and its callback port is free again.
TEST(BrowserSignIn, TheSignInsChildEndsWithTheProgram) {
  Bisync fx(0);
  Browser browser(fx);
  browser.opener.hold();  // the user never finishes in the browser
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    handle(fx, Command::ConnectAccount{"hidrive", std::nullopt});
    while (true) ::pause();
  }
  std::vector<pid_t> children;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((children.empty() || browser.opener.opened().empty()) && std::chrono::steady_clock::now() < deadline) {
    children = wrenharbor_testing::rclone_children(program);
    std::this_thread::sleep_for(50ms);
  }
  ::kill(program, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);
  ASSERT_FALSE(children.empty()) << "the sign-in's child did not start";
  ASSERT_FALSE(browser.opener.opened().empty());

  const auto limit = std::chrono::steady_clock::now() + 2s;
  std::vector<pid_t> left;
  do {
    left.clear();
    for (const pid_t child : children)
      if (::kill(child, 0) == 0 && read_file("/proc/" + std::to_string(child) + "/stat").find(") Z ") == std::string::npos)
        left.push_back(child);
    if (!left.empty()) std::this_thread::sleep_for(20ms);
  } while (!left.empty() && std::chrono::steady_clock::now() < limit);
  for (const pid_t child : left) ::kill(child, SIGKILL);
  EXPECT_TRUE(left.empty()) << "the sign-in's child outlived the program";
  const auto port_deadline = std::chrono::steady_clock::now() + 5s;
  while (!port_free(oauth_port) && std::chrono::steady_clock::now() < port_deadline) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(port_free(oauth_port));
}

// rclone's OneDrive dialogue reads the drives from the internet after it saved the token,
// fails, and repeats itself until it is stopped: the account is rescued from the saved token
// and the drives are read from Graph (here on loopback).
TEST(BrowserSignIn, AOneDriveChildThatFailsAfterSavingItsTokenStillMakesTheAccount) {
  Bisync fx(0);
  Browser browser(fx, "onedrive-SECRET-7");
  GraphServer graph({200, R"({"id":"d1","name":"OneDrive","driveType":"personal"})"},
                    {200, R"({"value":[{"id":"d1","driveType":"personal"},{"id":"d2","name":"Team","driveType":"business"}]})"});
  fx.engine().services.graph = graph.base();
  handle(fx, Command::ConnectAccount{"onedrive", std::nullopt});
  auto events = browser.worker.until_done(90s);
  EXPECT_THAT(steps(events), ElementsAre("browser", "working", "drives d1,d2"));
  EXPECT_THAT(graph.last_request(), HasSubstr("Authorization: Bearer onedrive-SECRET-7\r\n"));
  EXPECT_THAT(rclone_log(fx), HasSubstr("ERROR : Wrenharbor: the sign-in stopped at an rclone config error:"));

  handle(fx, Command::ChooseDrive{"d2"});
  events = fx.drain();
  EXPECT_THAT(steps(events), ElementsAre("working", "working", "idle"));
  const Json options = remote(fx, "onedrive");
  EXPECT_EQ(text_of(options, "drive_id"), "d2");
  EXPECT_EQ(text_of(options, "drive_type"), "business");
  EXPECT_THAT(text_of(options, "token"), HasSubstr("onedrive-SECRET-7"));
  ASSERT_TRUE(fx.engine().settings.account("onedrive"));
  // OneDrive's data service is on the internet: the folder list fails, the account stays.
  EXPECT_THAT(reports(events), Contains("info onedrive: The account \"OneDrive\" is connected."));
  expect_no_secret(fx, events, "onedrive-SECRET-7");
}

}  // namespace
}  // namespace signin_tests
