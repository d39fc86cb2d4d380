// The sign-in run against a real rclone daemon: naming a new remote, rclone's question
// dialogue, the password sign-in, the refusals, and what stays behind after each end.

#include "signin_fixture.hpp"

namespace signin_tests {
namespace {

// A run for a new account as the starts make it.
engine::SignInRun new_run(const std::string& remote, const std::string& provider) {
  // Only the remote and the provider are set. The other fields keep their defaults, and a test
  // that needs more, such as again, cancel, question_state or secret_keys, adds it itself.
  engine::SignInRun run;
  run.remote = remote;
  run.provider = provider;
  return run;
}

// A new Dropbox remote through rclone's own dialogue, which asks its first question.
void start_dropbox_dialogue(Bisync& fx) {
  // The run must be in place before config_answer(), which applies rclone's reply to the run in
  // progress. With nonInteractive, rclone returns its question in the reply instead of waiting at
  // a terminal, and the remote already exists by then.
  fx.engine().sign_in = new_run("dropbox", "dropbox");
  fx.engine().config_answer(fx.engine().rclone.client().call(
      "config/create", Json{{"name", "dropbox"},
                            {"type", "dropbox"},
                            {"parameters", Json::object()},
                            {"opt", Json{{"nonInteractive", true}, {"obscure", true}}}}));
}

// A name is free only if neither rclone nor the settings use it. "onedrive" and "onedrive-2" are
// remotes, "onedrive-3" is only an account id, so the first free name is "onedrive-4". The
// numbering starts at 2, and an unused name is returned as it is.
TEST(UnusedRemote, SkipsRemotesAndAccountIds) {
  Bisync fx(0);
  rc(fx, "config/create", Json{{"name", "onedrive"}, {"type", "local"}, {"parameters", Json::object()}});
  rc(fx, "config/create", Json{{"name", "onedrive-2"}, {"type", "local"}, {"parameters", Json::object()}});
  settings::Account account;
  account.id = "onedrive-3";
  // This account has no remote in rclone, so only the check of the settings can rule its id out.
  fx.engine().settings.accounts.push_back(account);
  EXPECT_EQ(fx.engine().unused_remote("onedrive"), "onedrive-4");
  EXPECT_EQ(fx.engine().unused_remote("dropbox"), "dropbox");
  EXPECT_EQ(fx.engine().unused_remote("Onedrive"), "Onedrive");  // names compare case-sensitively
  EXPECT_THAT(reports(fx.drain()), IsEmpty());
}

// If rclone cannot list its remotes, the search goes on with the account ids alone: "a1" is taken
// by the account, hence "a1-2". The failure is reported once and does not stop the naming.
TEST(UnusedRemote, AFailedListingIsReportedAndTheAccountIdsStillCount) {
  Bisync fx(1);  // account "a1"
  StandIn stand_in;
  stand_in.reply("config/listremotes", Json{{"error", "broken"}}, 500);
  Redirect redirect(fx.engine(), stand_in);
  EXPECT_EQ(fx.engine().unused_remote("a1"), "a1-2");
  EXPECT_THAT(reports(fx.drain()), ElementsAre("error -: config/listremotes: broken"));
}

// rclone's own dialogue for a new Dropbox remote without a browser: two questions, then done.
TEST(ConfigDialogue, QuestionsAreAskedAnsweredTrimmedAndTheAccountIsMade) {
  Bisync fx(0);
  start_dropbox_dialogue(fx);
  EXPECT_THAT(steps(fx.drain()), ElementsAre("question config_is_local"));
  // Without a question_state the answer below would be ignored, and the later checks would fail
  // for a reason that is hard to see.
  ASSERT_TRUE(fx.engine().sign_in && fx.engine().sign_in->question_state);

  handle(fx, Command::AnswerConfig{"  false \t"});  // rclone would refuse " false " as a yes/no answer
  EXPECT_THAT(steps(fx.drain()), ElementsAre("working", "question config_token"));

  // The token travels as the answer to a question. It must arrive in rclone's file, which is
  // checked below, and nowhere else: the events and rclone's log are searched for its marker.
  const std::string token = R"({"access_token":"tok-SECRET","token_type":"Bearer","expiry":"2030-01-01T00:00:00Z"})";
  handle(fx, Command::AnswerConfig{token});
  const auto events = fx.drain();
  EXPECT_THAT(steps(events), ElementsAre("working", "working", "idle"));
  EXPECT_FALSE(fx.engine().sign_in);
  const auto* account = fx.engine().settings.account("dropbox");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->name, "Dropbox");
  EXPECT_TRUE(account->awaiting_selection);
  EXPECT_TRUE(account->needs_resync);
  EXPECT_EQ(account->local_dir, fx.home().path() / "Wrenharbor" / "Dropbox");
  EXPECT_TRUE(fx.engine().runtimes.contains("dropbox"));
  // Dropbox itself is on the internet: the folder list fails, and the account is made all the same.
  EXPECT_THAT(reports(events), Contains(HasSubstr("error dropbox: Cannot list the folders of \"Dropbox\": ")));
  EXPECT_THAT(reports(events), Contains("info dropbox: The account \"Dropbox\" is connected."));
  EXPECT_THAT(text_of(remote(fx, "dropbox"), "token"), HasSubstr("tok-SECRET"));
  // Reads the settings from disk again. The checks above see only the engine's memory and would
  // pass even if the new account had never been saved.
  auto saved = settings::Settings::load();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->account("dropbox"));
  EXPECT_THAT(event_texts(events), Not(HasSubstr("tok-SECRET")));
  EXPECT_THAT(rclone_log(fx), Not(HasSubstr("tok-SECRET")));
}

// Each of these commands needs a run in a matching state. When there is none, they are dropped
// without an event, since a click or a worker's message can arrive after the run has ended.
TEST(ConfigDialogue, AnAnswerWithoutAQuestionAndAChoiceWithoutDrivesChangeNothing) {
  Bisync fx(0);
  handle(fx, Command::AnswerConfig{"true"});
  handle(fx, Command::ChooseDrive{"d1"});
  handle(fx, Command::CancelSignIn{});
  handle(fx, Command::BrowserSignInDone{std::string("late")});
  EXPECT_TRUE(fx.drain().empty());

  // A run that works on the engine thread waits for none of them.
  fx.engine().sign_in = new_run("dropbox", "dropbox");
  handle(fx, Command::AnswerConfig{"true"});
  handle(fx, Command::ChooseDrive{"d1"});
  handle(fx, Command::CancelSignIn{});
  handle(fx, Command::BrowserSignInDone{std::nullopt});
  EXPECT_TRUE(fx.drain().empty());
  EXPECT_TRUE(fx.engine().sign_in);
}

TEST(ConfigDialogue, CancelDuringAQuestionDeletesTheNewRemote) {
  Bisync fx(0);
  start_dropbox_dialogue(fx);
  // rclone creates the remote before it asks the first question. This check makes the later one
  // meaningful, because a remote that never existed would also look deleted.
  ASSERT_FALSE(remote(fx, "dropbox").empty());
  fx.drain();
  handle(fx, Command::CancelSignIn{});
  const auto events = fx.drain();
  EXPECT_THAT(steps(events), ElementsAre("idle"));
  EXPECT_THAT(reports(events), ElementsAre("error -: Cannot connect the account: You stopped the sign-in."));
  EXPECT_TRUE(remote(fx, "dropbox").empty());
  EXPECT_FALSE(fx.engine().sign_in);
  EXPECT_TRUE(fx.engine().settings.accounts.empty());
}

// A reply with a State but no Option asks the user nothing, so the engine continues by itself with
// the Result it was given. The limit keeps a daemon that repeats itself from holding the engine
// forever.
TEST(ConfigDialogue, TenAutomaticAnswersThenTheRunFails) {
  Bisync fx(0);
  StandIn stand_in;
  stand_in.reply("config/update", Json{{"State", "*again"}, {"Result", "x"}, {"Option", nullptr}});
  Redirect redirect(fx.engine(), stand_in);
  fx.engine().sign_in = new_run("box", "box");
  fx.engine().config_answer(Json{{"State", "*again"}, {"Result", "x"}, {"Option", nullptr}});
  const auto updates = stand_in.calls("config/update");
  ASSERT_EQ(updates.size(), 10u);
  EXPECT_EQ(updates.front(), (Json{{"name", "box"},
                                  {"parameters", Json::object()},
                                  {"opt", {{"nonInteractive", true}, {"continue", true}, {"state", "*again"}, {"result", "x"}}}}));
  EXPECT_EQ(stand_in.calls("config/delete"), (std::vector<Json>{Json{{"name", "box"}}}));
  EXPECT_THAT(reports(fx.drain()), ElementsAre("error -: Cannot connect the account: rclone did not finish the sign-in."));
}

// MEGA's remote is made without a question; its password is removed once the account exists.
TEST(PasswordSignIn, ANewAccountKeepsNoPasswordInTheRcloneFile) {
  Bisync fx(0);
  // The blanks around the user name are there on purpose: the remote must hold it without them.
  handle(fx, Command::SignInWithPassword{"mega", "  me@example.org ", "pw-SECRET-1 ", "", std::nullopt});
  const auto events = fx.drain();
  EXPECT_EQ(steps(events).front(), "working");
  EXPECT_EQ(steps(events).back(), "idle");
  EXPECT_FALSE(fx.engine().sign_in);
  ASSERT_TRUE(fx.engine().settings.account("mega"));
  EXPECT_EQ(fx.engine().settings.account("mega")->name, "MEGA");
  const Json options = remote(fx, "mega");
  EXPECT_EQ(text_of(options, "user"), "me@example.org");
  EXPECT_FALSE(options.contains("pass"));
  EXPECT_FALSE(options.contains("2fa"));
  // Searches the whole file and not only this remote's options, so a password key left in any
  // section is found.
  EXPECT_THAT(rclone_conf(fx), Not(HasSubstr("pass")));
  EXPECT_THAT(event_texts(events), Not(HasSubstr("pw-SECRET")));
  EXPECT_THAT(rclone_log(fx), Not(HasSubstr("pw-SECRET")));
  EXPECT_THAT(settings_file(fx), Not(HasSubstr("pw-SECRET")));
}

// rclone's iCloud backend signs in at once; here Apple cannot be reached, and its error reply
// echoes the password, which must go nowhere.
TEST(PasswordSignIn, AFailedNewAccountLeavesNoRemoteAndNoPassword) {
  Bisync fx(0);
  // The file is compared as a whole after the failure. This also catches remains that remote()
  // would not show, such as an altered neighbouring section.
  const std::string before = rclone_conf(fx);
  handle(fx, Command::SignInWithPassword{"iclouddrive", "me@example.org", "pw-SECRET-2", "", std::nullopt});
  const auto events = fx.drain();
  EXPECT_THAT(steps(events), ElementsAre("working", "idle"));
  const auto texts = reports(events);
  ASSERT_EQ(texts.size(), 1u);
  // Only the start of the message is fixed. The rest depends on how the connection failed, and the
  // searches for the marker below make sure that rclone's echo of the password is not in it.
  EXPECT_THAT(texts[0], HasSubstr("error -: Cannot connect the account: config/create: "));
  EXPECT_TRUE(remote(fx, "iclouddrive").empty());
  EXPECT_EQ(rclone_conf(fx), before);
  EXPECT_THAT(event_texts(events), Not(HasSubstr("pw-SECRET")));
  EXPECT_THAT(rclone_log(fx), Not(HasSubstr("pw-SECRET")));
  EXPECT_FALSE(fx.engine().sign_in);
}

// A provider that asks for a second factor (rclone's dialogue of iCloud and MEGA after a
// real sign-in, which cannot run here): the stand-in daemon asks; the code is answered.
TEST(PasswordSignIn, ASecondFactorQuestionIsAnsweredAndTheSecretsAreRemoved) {
  Bisync fx(0);
  StandIn stand_in;
  // A State together with an Option is a question for the user, and the Option's Name is what the
  // step shows. The update's empty State below means that the dialogue is finished.
  stand_in.reply("config/create", Json{{"State", "*2fa"}, {"Error", ""}, {"Option", {{"Name", "config_2fa"}, {"Help", "Two-factor code"}}}});
  stand_in.reply("config/update", Json{{"State", ""}, {"Error", ""}, {"Option", nullptr}});
  Redirect redirect(fx.engine(), stand_in);
  handle(fx, Command::SignInWithPassword{"mega", "me@example.org", "pw-SECRET-3", "", std::nullopt});
  auto events = fx.drain();
  EXPECT_THAT(steps(events), ElementsAre("working", "question config_2fa"));
  const auto created = stand_in.calls("config/create");
  ASSERT_EQ(created.size(), 1u);
  // The command's code field was empty, so no "2fa" parameter is sent at all; an empty one would
  // be an answer to a question not yet asked.
  EXPECT_EQ(created[0]["parameters"], (Json{{"user", "me@example.org"}, {"pass", "pw-SECRET-3"}}));
  EXPECT_EQ(created[0]["opt"], (Json{{"nonInteractive", true}, {"obscure", true}}));
  EXPECT_EQ(created[0]["type"], "mega");

  handle(fx, Command::AnswerConfig{" 123456 "});
  events = fx.drain();
  EXPECT_EQ(steps(events).back(), "idle");
  EXPECT_EQ(stand_in.calls("config/update").at(0)["opt"]["result"], "123456");
  // Both secret keys are removed in one call, although "2fa" was not among the parameters of the
  // create call. The engine removes the provider's full set of secrets and does not track which
  // were sent.
  EXPECT_EQ(stand_in.calls("config/unset"), (std::vector<Json>{Json{{"name", "mega"}, {"keys", {"pass", "2fa"}}}}));
  EXPECT_TRUE(fx.engine().settings.account("mega"));
}

// Signing in again to such a provider restarts rclone, which would break a sync of any account.
// That is why a sync of a1 blocks a sign-in to a2.
TEST(PasswordSignIn, AgainWithSessionKeysRemovesTheOldSessionAndWaitsForEverySync) {
  Bisync fx(2, "mega");
  StandIn stand_in;
  stand_in.reply("config/update", Json{{"error", "wrong password"}}, 500);
  Redirect redirect(fx.engine(), stand_in);
  set_running(fx, 7);  // a1 syncs
  handle(fx, Command::SignInWithPassword{"mega", "", "new", "", std::string("a2")});
  EXPECT_THAT(reports(fx.drain()), ElementsAre("error a2: Wait until the sync is complete, then sign in again."));
  // The refusal must come before anything is written, so that the account keeps its old
  // credentials.
  EXPECT_TRUE(stand_in.calls("config/update").empty());

  fx.engine().running.reset();
  handle(fx, Command::SignInWithPassword{"mega", "", "new", "654321", std::string("a2")});
  // The old session goes first. If its keys stayed in the remote, rclone could go on using that
  // session, and the new password would not be put to the test.
  EXPECT_EQ(stand_in.calls("config/unset").at(0), (Json{{"name", "a2"}, {"keys", {"session_id", "master_key"}}}));
  const auto updates = stand_in.calls("config/update");
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates[0]["name"], "a2");
  EXPECT_FALSE(updates[0].contains("type"));
  EXPECT_EQ(updates[0]["parameters"], (Json{{"pass", "new"}, {"2fa", "654321"}}));  // an empty user keeps the remote's
  EXPECT_THAT(reports(fx.drain()), Contains("error a2: Cannot sign in again: config/update: wrong password"));
  // The last removal is of the typed secrets. It must happen after a failed update too, because
  // the engine cannot know how much of the update reached the file.
  EXPECT_EQ(stand_in.calls("config/unset").back(), (Json{{"name", "a2"}, {"keys", {"pass", "2fa"}}}));
}

// Most of these refusals depend on the provider's kind or on the typed values, so they are made
// before rclone is asked for anything. Reports start with "-" for a new account and with the
// account's id when it signs in again.
TEST(Refusals, EachStartRefusesWithItsMessageAndChangesNothing) {
  Bisync fx(1, "mega");
  struct Case {
    std::string name;
    Command command;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"unknown provider", Command{Command::ConnectAccount{"ftp", std::nullopt}},
       "error -: Wrenharbor does not support \"ftp\"."},
      {"a password provider", Command{Command::ConnectAccount{"mega", std::nullopt}},
       "error -: Cannot connect the account: MEGA needs a password."},
      {"sftp", Command{Command::ConnectAccount{"sftp", std::string("host")}},
       "error -: Cannot connect the account: SFTP needs a password."},
      {"nextcloud without a value", Command{Command::ConnectAccount{"nextcloud", std::nullopt}},
       "error -: Cannot connect the account. This value is not valid: Server address."},
      {"nextcloud with a bad value", Command{Command::ConnectAccount{"nextcloud", std::string("http://cloud.example.org")}},
       "error -: Cannot connect the account. This value is not valid: Server address."},
      {"a browser provider's password", Command{Command::SignInWithPassword{"dropbox", "me", "pw", "", std::nullopt}},
       "error -: Dropbox does not use a password."},
      {"no user", Command{Command::SignInWithPassword{"mega", "  ", "pw", "", std::nullopt}},
       "error -: Type the password, and this value: Email."},
      {"no password", Command{Command::SignInWithPassword{"mega", "me", "", "", std::string("a1")}},
       "error a1: Type the password, and this value: Email."},
      {"a browser provider again", Command{Command::SignInAgain{"a1"}},
       "error a1: Type your password to sign in to MEGA again."},
      {"not a Google app", Command{Command::SignInWithClient{"dropbox", "1-a.apps.googleusercontent.com", "s", std::nullopt}},
       "error -: Wrenharbor does not support \"dropbox\"."},
      {"a bad client", Command{Command::SignInWithClient{"drive", "nope", "secret", std::nullopt}},
       "error -: Cannot connect the account: The client ID or the client secret is not valid."},
      {"a bad client again", Command{Command::SignInWithClient{"drive", "nope", "secret", std::string("a1")}},
       "error a1: Cannot sign in again: The client ID or the client secret is not valid."},
  };
  // Taken before all cases and compared after them, so a remote created or changed by any one of
  // them is noticed.
  const std::string before = rclone_conf(fx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case may leave a run behind. Otherwise the next one would be refused because a sign-in is
    // in progress, and its own message would never appear.
    fx.engine().handle(c.command);
    const auto events = fx.drain();
    EXPECT_THAT(reports(events), ElementsAre(c.report));
    EXPECT_THAT(steps(events), IsEmpty());
    EXPECT_FALSE(fx.engine().sign_in);
  }
  EXPECT_EQ(rclone_conf(fx), before);
  // Signing in again to an account that does not exist is silent.
  handle(fx, Command::SignInWithPassword{"mega", "me", "pw", "", std::string("gone")});
  // There is no account to show an error on, for example because it was removed while the window
  // still offered the button. Both ways to sign in again stay silent.
  handle(fx, Command::SignInAgain{"gone"});
  EXPECT_TRUE(fx.drain().empty());
}

TEST(Refusals, ASecondSignInIsRefusedAndTheFirstGoesOn) {
  Bisync fx(1, "onedrive");
  fx.engine().sign_in = new_run("dropbox", "dropbox");
  // Puts the first run in the middle of a question. The value is compared again at the end, which
  // shows that the refused starts neither replaced the run nor moved it on.
  fx.engine().sign_in->question_state = "*oauth-islocal,,,";
  // A new account's refusal names no account; signing in again names the account, so that the
  // window shows it on that account's page and not as the error of the new account's sign-in.
  const std::vector<std::pair<Command, std::string>> starts = {
      {Command{Command::ConnectAccount{"dropbox", std::nullopt}}, "error -: "},
      {Command{Command::SignInWithPassword{"mega", "me", "pw", "", std::nullopt}}, "error -: "},
      {Command{Command::SignInWithClient{"drive", "123-abc.apps.googleusercontent.com", "secret", std::nullopt}},
       "error -: "},
      {Command{Command::SignInAgain{"a1"}}, "error a1: "},
  };
  // The values in these commands would pass their own checks, so the run in progress is the one
  // reason for the refusal. An account that signs in again is named in the prefix.
  for (const auto& [start, prefix] : starts) {
    fx.engine().handle(start);
    EXPECT_THAT(reports(fx.drain()), ElementsAre(prefix + "Finish the sign-in that runs now first."));
  }
  ASSERT_TRUE(fx.engine().sign_in);
  EXPECT_EQ(fx.engine().sign_in->remote, "dropbox");
  EXPECT_EQ(fx.engine().sign_in->question_state, "*oauth-islocal,,,");
  EXPECT_TRUE(remote(fx, "mega").empty());
}

// A Google app of the user's own: the remote is made with the client first; rclone refusing it
// removes the half-made remote again.
TEST(ClientSignIn, ARefusedClientRemovesTheHalfMadeRemote) {
  Bisync fx(0);
  StandIn stand_in;
  // rclone can refuse within a successful reply: the status is 200 and the reason is in "Error".
  // The engine has to read this field before it looks at State, which would otherwise lead it to
  // continue the dialogue.
  stand_in.reply("config/create", Json{{"Error", "bad client"}, {"State", "*x"}, {"Option", nullptr}});
  Redirect redirect(fx.engine(), stand_in);
  handle(fx, Command::SignInWithClient{"drive", " 123-abc.apps.googleusercontent.com ", " secret ", std::nullopt});
  EXPECT_THAT(reports(fx.drain()), ElementsAre("error -: Cannot connect the account: bad client"));
  const auto created = stand_in.calls("config/create");
  ASSERT_EQ(created.size(), 1u);
  // The blanks around the client ID and secret in the command are gone here. The parameter
  // skip_gdocs is sent as text, not as a JSON boolean.
  EXPECT_EQ(created[0]["parameters"], (Json{{"scope", "drive"},
                                            {"skip_gdocs", "true"},
                                            {"client_id", "123-abc.apps.googleusercontent.com"},
                                            {"client_secret", "secret"}}));
  EXPECT_EQ(stand_in.calls("config/delete"), (std::vector<Json>{Json{{"name", "drive"}}}));
  EXPECT_FALSE(fx.engine().sign_in);
}

// The sequence is: read the old values, write the new client, and on failure write the old values
// back. The token goes back with the client because Google ties a token to the client it was
// issued to.
TEST(SignInAgain, ANewClientThatCannotBeWrittenPutsTheOldOneBack) {
  Bisync fx(1, "drive");
  StandIn stand_in;
  stand_in.reply("config/get", Json{{"client_id", "old-id"}, {"client_secret", "old-secret"}, {"token", "old-token"}});
  int updates = 0;
  // Only the first update fails. The second one, which restores the old client, must succeed so
  // that the sole report is the original error.
  stand_in.reply("config/update", StandIn::Answer([&](const Json&) {
                   return ++updates == 1 ? std::pair{500, Json{{"error", "disk full"}}} : std::pair{200, Json::object()};
                 }));
  Redirect redirect(fx.engine(), stand_in);
  fx.account().needs_sign_in = true;
  handle(fx, Command::SignInWithClient{"drive", "123-abc.apps.googleusercontent.com", "new-secret", std::string("a1")});
  EXPECT_THAT(reports(fx.drain()), ElementsAre("error a1: Cannot sign in again: config/update: disk full"));
  const auto written = stand_in.calls("config/update");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1]["parameters"], (Json{{"client_id", "old-id"}, {"client_secret", "old-secret"}, {"token", "old-token"}}));
  EXPECT_FALSE(fx.engine().sign_in);
  // The flag was set before the attempt and must stay set, so that the account still asks for a
  // sign-in after the failure.
  EXPECT_TRUE(fx.account().needs_sign_in);
}

TEST(SignInAgain, ANextcloudRemoteWithoutItsWebDavAddressCannotSignInAgain) {
  Bisync fx(1, "nextcloud");
  // The address is a valid https one but lacks the WebDAV path. The engine has to derive the
  // server address from that path, so it stops before a run starts.
  rc(fx, "config/update", Json{{"name", "a1"}, {"parameters", {{"url", "https://cloud.example.org/other"}}}});
  handle(fx, Command::SignInAgain{"a1"});
  EXPECT_THAT(reports(fx.drain()),
              ElementsAre("error a1: Cannot sign in again: the rclone file has no valid server address for this account."));
  EXPECT_FALSE(fx.engine().sign_in);
}

}  // namespace
}  // namespace signin_tests

namespace signin_tests {
namespace {

// A password sign-in again of a provider that keeps a login session (MEGA): rclone is
// restarted so that no old session stays in the daemon, the new credentials are proved with
// a listing (here the account's remote is a local folder), and the password goes again.
TEST(PasswordSignIn, AgainRestartsRcloneProvesTheCredentialsAndForgetsThePassword) {
  Bisync fx(1, "mega");
  fx.account().needs_sign_in = true;
  // This and the flag above are set so that their clearing can be seen. A success has to reset
  // both: the account no longer needs a sign-in, and the time of the last sync is forgotten.
  fx.engine().runtimes.at("a1").last_sync = std::chrono::steady_clock::now();
  fs::create_directories(fx.cloud() / "Docs");
  const pid_t old_pid = fx.engine().rclone.pid();
  handle(fx, Command::SignInWithPassword{"mega", "me@example.org", "pw-SECRET-5", "", std::string("a1")});
  const auto events = fx.drain();
  EXPECT_THAT(steps(events), ElementsAre("working@a1", "working@a1", "idle"));
  EXPECT_THAT(reports(events), Contains("info a1: You signed in to \"Account 1\" again. The sync continues."));
  // Comparing process ids proves a real restart. Without one, the daemon could answer the test
  // listing from the old session, and a wrong password would seem to work.
  EXPECT_NE(fx.engine().rclone.pid(), old_pid);
  EXPECT_FALSE(fx.account().needs_sign_in);
  EXPECT_FALSE(fx.engine().runtimes.at("a1").last_sync);
  const Json options = remote(fx, "a1");
  EXPECT_EQ(text_of(options, "user"), "me@example.org");
  EXPECT_FALSE(options.contains("pass"));
  EXPECT_THAT(rclone_conf(fx), Not(HasSubstr("pass")));
  EXPECT_THAT(event_texts(events), Not(HasSubstr("pw-SECRET")));
  auto saved = settings::Settings::load();
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->account("a1")->needs_sign_in);
}

}  // namespace
}  // namespace signin_tests

namespace signin_tests {
namespace {

// A failed browser child is forgiven only for a new OneDrive remote that got its token and
// was not cancelled.
TEST(TokenSurvived, OnlyANewUncancelledOneDriveRemoteWithATokenCounts) {
  Bisync fx(0);
  // The remotes are of type "local" on purpose: what counts is the provider in the run, not the
  // type in rclone's file. "box" has a good token, so only its provider can rule it out.
  rc(fx, "config/create", Json{{"name", "onedrive"}, {"type", "local"}, {"parameters", {{"token", R"({"access_token":"x"})"}}}});
  rc(fx, "config/create", Json{{"name", "onedrive-2"}, {"type", "local"}, {"parameters", {{"token", ""}}}});
  rc(fx, "config/create", Json{{"name", "box"}, {"type", "local"}, {"parameters", {{"token", R"({"access_token":"x"})"}}}});
  struct Case {
    std::string name;
    std::string remote;
    std::string provider;
    bool again;
    // Three states: no value leaves the run without a flag, as false does a run that was not
    // cancelled. Only true counts as a cancel.
    std::optional<bool> cancelled;
    bool survived;
  };
  const std::vector<Case> cases = {
      {"a new OneDrive remote with a token", "onedrive", "onedrive", false, false, true},
      {"without a cancel flag", "onedrive", "onedrive", false, std::nullopt, true},
      {"cancelled", "onedrive", "onedrive", false, true, false},
      {"signing in again", "onedrive", "onedrive", true, false, false},
      {"another provider", "box", "box", false, false, false},
      {"an empty token", "onedrive-2", "onedrive", false, false, false},
      {"no remote", "onedrive-3", "onedrive", false, false, false},
  };
  // Without a run the answer is false; the call must not rely on one being there.
  EXPECT_FALSE(fx.engine().token_survived());  // no run
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::SignInRun run = new_run(c.remote, c.provider);
    run.again = c.again;
    if (c.cancelled) run.cancel = std::make_shared<std::atomic<bool>>(*c.cancelled);
    fx.engine().sign_in = std::move(run);
    EXPECT_EQ(fx.engine().token_survived(), c.survived);
  }
}

}  // namespace
}  // namespace signin_tests

namespace signin_tests {
namespace {

// The folder list of a new account, with listings only a stand-in daemon gives on demand.
TEST(NewAccount, OneDriveFoldersThatCannotBeReadAreLeftOutAndNamed) {
  Bisync fx(0);
  StandIn stand_in;
  // The vault is listed as a folder at the top level, and only listing the vault itself fails. So
  // the engine can find the problem only by trying each folder, not from the first list.
  stand_in.reply("operations/list", StandIn::Answer([](const Json& params) {
                   if (params.value("remote", "") == "Personal Vault")
                     return std::pair{500, Json{{"error", "invalidResourceId: ObjectHandle is Invalid"}}};
                   return std::pair{200, Json{{"list", {{{"Name", "Docs"}, {"IsDir", true}},
                                                        {{"Name", "Personal Vault"}, {"IsDir", true}}}}}};
                 }));
  Redirect redirect(fx.engine(), stand_in);
  fx.engine().sign_in = new_run("onedrive", "onedrive");
  // Moving the run out leaves the optional engaged with an emptied run in it, so the test has to
  // reset it afterwards.
  fx.engine().sign_in_accepted(std::move(*fx.engine().sign_in));
  fx.engine().sign_in.reset();
  const auto* account = fx.engine().settings.account("onedrive");
  ASSERT_TRUE(account);
  EXPECT_THAT(account->pending_pin, ElementsAre("Docs"));
  EXPECT_THAT(account->unreadable, ElementsAre("Personal Vault"));
  EXPECT_THAT(reports(fx.drain()),
              Contains("info onedrive: OneDrive does not let Wrenharbor read \"Personal Vault\" (for example, the "
                       "Personal Vault). Wrenharbor does not sync this folder."));
}

TEST(NewAccount, ICloudIsListedOnceMoreWhileItSetsUpItsSession) {
  Bisync fx(0);
  StandIn stand_in;
  int listings = 0;
  // The first listing fails with the error iCloud gives while its session is not ready, and the
  // second works. The count of exactly two shows that the engine repeats the listing once and
  // stops as soon as it has a result.
  stand_in.reply("operations/list", StandIn::Answer([&](const Json&) {
                   return ++listings == 1 ? std::pair{500, Json{{"error", "requestPCS: not ready"}}}
                                          : std::pair{200, Json{{"list", {{{"Name", "Notes"}, {"IsDir", true}}}}}};
                 }));
  Redirect redirect(fx.engine(), stand_in);
  engine::SignInRun run = new_run("iclouddrive", "iclouddrive");
  run.secret_keys = {"password"};
  fx.engine().sign_in_accepted(std::move(run));
  const auto events = fx.drain();
  EXPECT_EQ(listings, 2);
  ASSERT_TRUE(fx.engine().settings.account("iclouddrive"));
  EXPECT_THAT(fx.engine().settings.account("iclouddrive")->pending_pin, ElementsAre("Notes"));
  // The hint has to come before the other reports, because the user may have to allow access on
  // the phone for the second listing to work. It names no account, as none has been made yet.
  EXPECT_THAT(reports(events).front(), HasSubstr("info -: If your iPhone asks for access"));
  // The keys come from the run's secret_keys, so this list must match what was set above. One
  // removal is enough even though the listing ran twice.
  EXPECT_EQ(stand_in.calls("config/unset"), (std::vector<Json>{Json{{"name", "iclouddrive"}, {"keys", {"password"}}}}));
}

}  // namespace
}  // namespace signin_tests

namespace signin_tests {
namespace {

// Two failures in a row. The password removal fails first and is only reported; then the drive
// options cannot be written back, and that ends the sign-in.
TEST(SignInAgain, DriveOptionsThatCannotBeWrittenBackWaitForTheNextSignIn) {
  Bisync fx(1, "onedrive");
  StandIn stand_in;
  stand_in.reply("config/get", Json{{"error", "cannot read"}}, 500);
  stand_in.reply("config/unset", Json{{"error", "locked"}}, 500);
  Redirect redirect(fx.engine(), stand_in);
  engine::SignInRun run = new_run("a1", "onedrive");
  run.again = true;
  // These options are set aside during a new sign-in and are meant to return to the remote
  // afterwards. If they were lost, the account would no longer know which drive it syncs.
  run.kept_options = {{"drive_id", "d1"}, {"drive_type", "business"}};
  run.secret_keys = {"pass"};
  fx.engine().sign_in_accepted(std::move(run));
  const auto events = fx.drain();
  EXPECT_THAT(steps(events), ElementsAre("working@a1", "idle"));
  EXPECT_THAT(reports(events), ElementsAre("error -: Cannot remove the password from the rclone file: config/unset: locked",
                                           "error a1: Cannot sign in again: config/get: cannot read"));
  EXPECT_TRUE(fx.engine().sign_in_leftovers.empty());  // the daemon runs: nothing waits for a restart
  // The options move from the ended run to the engine, under the account's id, so the next attempt
  // can still write them. needs_sign_in is set as well, so that there will be a next attempt.
  EXPECT_EQ(fx.engine().pending_kept_options.at("a1"), (engine::Options{{"drive_id", "d1"}, {"drive_type", "business"}}));
  EXPECT_TRUE(fx.account().needs_sign_in);
  EXPECT_EQ(stand_in.calls("config/unset").size(), 1u);
  EXPECT_TRUE(stand_in.calls("operations/list").empty());  // no test listing after the failure
}

}  // namespace
}  // namespace signin_tests
