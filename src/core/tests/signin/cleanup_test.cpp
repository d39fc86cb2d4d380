// What a sign-in leaves behind when things go wrong around it: a daemon that stopped during
// the run, a browser child that hangs or floods its output while the user cancels or the
// application quits.

#include "signin_fixture.hpp"

namespace signin_tests {
namespace {

// Kills the engine's daemon as a crash would, and waits until the engine can see it.
void crash_daemon(Bisync& fx) {
  const pid_t pid = fx.engine().rclone.pid();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fx.engine().rclone.exited() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
}

// Ticks until the engine has started a new daemon.
void until_restarted(Bisync& fx, pid_t old_pid) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    fx.engine().tick();
    if (!fx.engine().rclone.stopped() && fx.engine().rclone.pid() != old_pid && !fx.engine().rclone.exited()) return;
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("the daemon was not restarted");
}

// A password sign-in that waits for rclone's second-factor question.
void waiting_password_run(Bisync& fx, const std::string& remote, bool again) {
  engine::SignInRun run;
  run.remote = remote;
  run.provider = "mega";
  run.again = again;
  run.secret_keys = {"pass", "2fa"};
  run.question_state = "*2fa";
  fx.engine().sign_in = std::move(run);
}

TEST(DaemonCrash, ANewAccountsHalfMadeRemoteIsDeletedAfterTheRestart) {
  Bisync fx(0);
  // A password sign-in that waits for rclone's question: the remote already holds the password.
  rc(fx, "config/create", Json{{"name", "mega"},
                               {"type", "mega"},
                               {"parameters", {{"user", "me@example.org"}, {"pass", "pw-SECRET-9"}}},
                               {"opt", {{"obscure", true}}}});
  ASSERT_THAT(rclone_conf(fx), HasSubstr("[mega]"));
  waiting_password_run(fx, "mega", false);
  const pid_t old_pid = fx.engine().rclone.pid();
  crash_daemon(fx);

  handle(fx, Command::CancelSignIn{});
  EXPECT_THAT(reports(fx.drain()), ElementsAre("error -: Cannot connect the account: You stopped the sign-in."));
  EXPECT_THAT(rclone_conf(fx), HasSubstr("[mega]"));  // nobody could delete it yet
  until_restarted(fx, old_pid);
  EXPECT_THAT(rclone_conf(fx), Not(HasSubstr("[mega]")));
  EXPECT_TRUE(fx.engine().sign_in_leftovers.empty());
}

TEST(DaemonCrash, TheTypedPasswordOfASignInAgainIsRemovedAfterTheRestart) {
  Bisync fx(1, "mega");
  rc(fx, "config/update", Json{{"name", "a1"}, {"parameters", {{"pass", "pw-SECRET-8"}}}, {"opt", {{"obscure", true}}}});
  ASSERT_TRUE(remote(fx, "a1").contains("pass"));
  waiting_password_run(fx, "a1", true);
  const pid_t old_pid = fx.engine().rclone.pid();
  crash_daemon(fx);

  handle(fx, Command::CancelSignIn{});
  const auto texts = reports(fx.drain());
  EXPECT_THAT(texts, Contains(HasSubstr("error -: Cannot remove the password from the rclone file: config/unset: ")));
  EXPECT_THAT(texts, Contains("error a1: Cannot sign in again: You stopped the sign-in."));
  until_restarted(fx, old_pid);
  const Json options = remote(fx, "a1");
  EXPECT_FALSE(options.contains("pass"));
  EXPECT_EQ(text_of(options, "type"), "local");  // the remote itself stays
}

// rclone's stand-in for the browser child: the daemon runs as rclone, the child as the script.
class ChildStandIn {
 public:
  explicit ChildStandIn(const std::string& child_body) {
    write_file(dir_ / "rclone",
               "#!/bin/sh\n"
               "case \"$*\" in *\" rcd \"*|rcd*) exec \"" + wrenharbor_testing::rclone_program().string() + "\" \"$@\" ;; esac\n"
               "echo $$ > \"" + pid_file().string() + "\"\n" + child_body);
    fs::permissions(dir_ / "rclone", fs::perms::owner_all);
  }
  fs::path program() const { return dir_ / "rclone"; }
  fs::path pid_file() const { return dir_ / "child.pid"; }
  // The child's pid once it has started.
  pid_t pid() const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = file_text(pid_file());
      if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
      std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("the child did not start");
  }

 private:
  wrenharbor_testing::TempDir dir_{"wrenharbor-child"};
};

TEST(BrowserChild, CancelStopsAFloodingChild) {
  Bisync fx(0);
  ChildStandIn child("exec yes 'rclone keeps printing this line'\n");
  fx.engine().rclone_program = child.program();
  Worker worker(fx);
  handle(fx, Command::ConnectAccount{"dropbox", std::nullopt});
  const pid_t pid = child.pid();
  auto events = fx.drain();
  EXPECT_THAT(steps(events), ElementsAre("browser"));
  EXPECT_THAT(reports(events), ElementsAre("info -: Sign in to Dropbox in the browser window that opens."));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(alive(pid));

  handle(fx, Command::CancelSignIn{});
  events = worker.until_done(10s);
  EXPECT_THAT(steps(events), ElementsAre("idle"));
  EXPECT_THAT(reports(events), ElementsAre("error -: Cannot connect the account: You stopped the sign-in."));
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(fx.engine().sign_in);
}

TEST(BrowserChild, TheArgumentsOfANewRemoteAndOfASignInAgain) {
  Bisync fx(1, "box");
  ChildStandIn child("for a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\nexit 1\n");
  fx.engine().rclone_program = child.program();
  fx.engine().services.browser_options = {{"auth_url", "http://127.0.0.1:9/a"}};
  Worker worker(fx);
  const fs::path args = child.program().parent_path() / "args.txt";
  const std::string globals = "--config\n" + (fx.settings_dir() / "rclone.conf").string() + "\n--cache-dir\n" +
                              (fx.settings_dir() / "rclone").string() + "\n--log-file\n" +
                              (fx.settings_dir() / "rclone.log").string() + "\n--log-level=INFO\n";

  handle(fx, Command::ConnectAccount{"pcloud", std::nullopt});
  auto events = worker.until_done(20s);
  EXPECT_EQ(file_text(args), globals + "config\ncreate\n--no-output\npcloud\npcloud\nauth_url\nhttp://127.0.0.1:9/a\n");
  EXPECT_THAT(reports(events), Contains("error -: Cannot connect the account: rclone could not finish the sign-in. The "
                                        "details are in " + (fx.settings_dir() / "rclone.log").string() + "."));

  handle(fx, Command::SignInAgain{"a1"});
  events = worker.until_done(20s);
  EXPECT_EQ(file_text(args), globals + "--auto-confirm\nconfig\nreconnect\na1:\n");
  EXPECT_THAT(steps(events), ElementsAre("browser@a1", "idle"));
  EXPECT_THAT(reports(events), Contains(HasSubstr("error a1: Cannot sign in again: rclone could not finish")));
  EXPECT_EQ(text_of(remote(fx, "a1"), "type"), "local");  // a failed sign-in again keeps the remote
}

// This rclone has no kDrive backend: rclone refuses the command, and says why only in its log.
TEST(BrowserChild, AProviderThatRcloneLacksEndsWithRclonesRefusal) {
  Bisync fx(0);
  Worker worker(fx);
  handle(fx, Command::ConnectAccount{"kdrive", std::nullopt});
  const auto events = worker.until_done(30s);
  EXPECT_THAT(steps(events), ElementsAre("browser", "idle"));
  const fs::path log = fx.settings_dir() / "rclone.log";
  EXPECT_THAT(reports(events),
              ElementsAre("info -: Sign in to kDrive in the browser window that opens.",
                          "error -: Cannot connect the account: rclone stopped at this error: \"couldn't find backend "
                          "for type \"kdrive\"\". The details are in " + log.string() + "."));
  EXPECT_TRUE(remote(fx, "kdrive").empty());
}

// The user's own Google app: the remote is made with the client through the daemon, then
// the child signs it in with "config reconnect".
TEST(BrowserChild, AGoogleAppRemoteIsMadeFirstAndSignedInByReconnect) {
  Bisync fx(0);
  ChildStandIn child("for a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\nexit 0\n");
  fx.engine().rclone_program = child.program();
  Worker worker(fx);
  handle(fx, Command::SignInWithClient{"drive", "123-abc.apps.googleusercontent.com", "client-SECRET", std::nullopt});
  const Json options = remote(fx, "drive");
  EXPECT_EQ(text_of(options, "type"), "drive");
  EXPECT_EQ(text_of(options, "client_id"), "123-abc.apps.googleusercontent.com");
  EXPECT_EQ(text_of(options, "scope"), "drive");
  auto events = worker.until_done(20s);
  EXPECT_THAT(file_text(child.program().parent_path() / "args.txt"), HasSubstr("--auto-confirm\nconfig\nreconnect\ndrive:\n"));
  EXPECT_THAT(steps(events), ElementsAre("browser", "working", "idle"));
  // Without a token from Google the first listing fails; the account is made all the same.
  EXPECT_THAT(reports(events), Contains("info drive: The account \"Google Drive\" is connected."));
  EXPECT_THAT(event_texts(events), Not(HasSubstr("client-SECRET")));
  EXPECT_THAT(settings_file(fx), Not(HasSubstr("client-SECRET")));
}

// The whole engine on its own thread: quitting stops a child that never ends.
TEST(BrowserChild, ShutDownStopsAHangingChild) {
  engine_test::Home home;
  ChildStandIn child("exec sleep 600\n");
  home.write_settings({}, "rclone_path = \"" + child.program().string() + "\"\n");
  auto handle = engine::spawn({}, std::nullopt, engine_test::loopback());
  engine_test::Events events;
  ASSERT_TRUE(events.until<Event::SettingsChanged>(handle));
  handle.send(Command{Command::ConnectAccount{"yandex", std::nullopt}});
  const pid_t pid = child.pid();
  EXPECT_TRUE(alive(pid));
  const auto start = std::chrono::steady_clock::now();
  handle.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_FALSE(alive(pid));
}

}  // namespace
}  // namespace signin_tests
