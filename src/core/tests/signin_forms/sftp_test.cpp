// The SFTP sign-in through the engine against a real OpenSSH server on loopback (a user
// made for the test, the password used once, then this computer's key alone) and against
// "rclone serve sftp", which takes no keys.
#include <fstream>
#include <string>

#include "../sftp_server.hpp"
#include "forms_fixture.hpp"
#include "openssh_server.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace forms_tests {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;
namespace sftp = wrenharbor_core::sftp;

#define NEEDS_OPENSSH()                                                               \
  if (!OpenSsh::available()) GTEST_SKIP() << "needs root and /usr/sbin/sshd to make a test user"

Command::SignInWithKey form(const OpenSsh& server, std::string folder, std::optional<std::string> account = {}) {
  return Command::SignInWithKey{"sftp",           " sftp://127.0.0.1:" + std::to_string(server.port()) + " ",
                                server.user(),    server.password(),
                                std::move(folder), std::move(account)};
}

fs::path key_file(Forms& fx, const std::string& remote) { return sftp::key_file(fx.settings_dir(), remote); }

// The first "Accepted <method> for <user>" of a log.
std::string first_login(const std::string& log) {
  const auto at = log.find("Accepted ");
  if (at == std::string::npos) return {};
  const auto end = log.find(' ', log.find(" for ", at) + 5);
  return log.substr(at, end - at);
}

TEST(SftpSignIn, ThePasswordOnceThenThisComputersKeyAloneAndTheKeyGoesAtSignOut) {
  NEEDS_OPENSSH();
  OpenSsh server;
  Forms fx;
  const auto events = fx.handle(form(server, " ~/Sync/ "));
  ASSERT_FALSE(has_error(events)) << ::testing::PrintToString(reports(events)) << server.log();

  // The server's key was shown once and is kept; the password is gone from rclone's file.
  const std::string fingerprint = server.fingerprint("host_a");
  EXPECT_THAT(reports(events), Contains("info -: The key of the server 127.0.0.1 is " + fingerprint +
                                        ". Wrenharbor refuses a different key later."));
  EXPECT_THAT(reports(events), Contains("info -: Wrenharbor added a key for this computer to .ssh/authorized_keys on "
                                        "127.0.0.1."));
  const json options = fx.remote("sftp");
  EXPECT_EQ(options["host"], "127.0.0.1");
  EXPECT_EQ(options["port"], std::to_string(server.port()));
  EXPECT_EQ(options["user"], server.user());
  EXPECT_EQ(options["key_file"], key_file(fx, "sftp").string());
  EXPECT_FALSE(options.contains("pass"));
  EXPECT_FALSE(options.contains("pin_host_key"));
  EXPECT_FALSE(options.contains("disable_hashcheck"));  // OpenSSH's hashes are right
  EXPECT_THAT(options.value("host_keys", std::string()), HasSubstr("ssh-ed25519 "));
  EXPECT_THAT(read_file(fx.settings_dir() / "rclone.conf"), Not(HasSubstr(server.password())));
  EXPECT_FALSE(shows(fx.all_events(), server.password()));
  // The first log-in takes the password, the ones after the switch the key.
  EXPECT_EQ(first_login(server.log()), "Accepted password for " + server.user());
  EXPECT_NE(server.log().find("Accepted publickey for " + server.user()), std::string::npos);

  // This computer's line is in the server's file, the folder exists, the test file is gone.
  const auto public_key = sftp::existing_public_key(key_file(fx, "sftp"));
  ASSERT_TRUE(public_key.has_value());
  EXPECT_EQ(server.authorized_keys(), *public_key + "\n");
  EXPECT_TRUE(fs::is_directory(server.home() / "Sync"));
  EXPECT_FALSE(fs::exists(server.home() / std::string(sftp::HASH_TEST_FILE)));
  const auto* account = fx.engine().settings.account("sftp");
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->remote_path, "Sync");

  // The server stops taking passwords: the account syncs with the key alone.
  server.start("host_a", false);
  (void)fx.engine().rclone.client().call("fscache/clear", json::object());
  write_file(account->local_dir / "here.txt", "from this computer");
  fx.handle(Command::StartAfterSelection{"sftp"});
  fx.engine().runtimes.at("sftp").requested = true;
  const auto synced = fx.until_sync_ends();
  EXPECT_THAT(reports(synced), Not(Contains(HasSubstr("error"))));
  EXPECT_EQ(read_file(server.home() / "Sync" / "here.txt"), "from this computer");
  EXPECT_NE(server.log().find("Accepted publickey for " + server.user()), std::string::npos);

  // Signing out takes this computer's line out of the server's file, and the key file goes.
  ASSERT_TRUE(fx.engine().remove_account("sftp", false, {}).has_value());
  EXPECT_EQ(server.authorized_keys(), "");
  EXPECT_FALSE(fs::exists(key_file(fx, "sftp")));
  EXPECT_EQ(fx.remote("sftp"), json::object());
}

TEST(SftpSignIn, AChangedServerKeyIsRefusedBeforeThePasswordIsSent) {
  NEEDS_OPENSSH();
  OpenSsh server;
  Forms fx;
  ASSERT_FALSE(has_error(fx.handle(form(server, "Sync"))));
  const json before = fx.remote("sftp");

  // Another server answers at the same address.
  server.start("host_b", true);
  const auto events = fx.handle(form(server, "", "sftp"));
  EXPECT_THAT(reports(events),
              ElementsAre("error sftp: Cannot sign in again: the server has a different key than at the first "
                          "sign-in. Somebody can be between this computer and the server. Ask the administrator of "
                          "the server."));
  const std::string log = server.log();
  EXPECT_EQ(log.find("password"), std::string::npos) << log;
  EXPECT_EQ(log.find("Accepted"), std::string::npos) << log;
  // The remote keeps its key and its kept host key, and holds no password.
  const json after = fx.remote("sftp");
  EXPECT_EQ(after["key_file"], before["key_file"]);
  EXPECT_EQ(after["host_keys"], before["host_keys"]);
  EXPECT_FALSE(after.contains("pass"));
}

TEST(SftpSignIn, AWrongPasswordOrAHomeFolderLeavesNothingBehind) {
  NEEDS_OPENSSH();
  OpenSsh server;
  Forms fx;
  auto wrong = form(server, "Sync");
  wrong.password = "not-the-password";
  EXPECT_THAT(reports(fx.handle(wrong)),
              ElementsAre("error -: Cannot connect the account: the server did not accept the user name or the "
                          "password"));
  EXPECT_EQ(fx.remote("sftp"), json::object());
  EXPECT_FALSE(fs::exists(key_file(fx, "sftp")));

  // The home folder holds .ssh: refused, and this computer's line is taken out again.
  const auto events = fx.handle(form(server, server.home().string()));
  EXPECT_THAT(reports(events), Contains("error -: Cannot connect the account: the folder on the server is a home "
                                        "folder or a .ssh folder. Type another folder."));
  // Taking the line out again worked: no other error.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.get<Event::Error>(); }), 1)
      << ::testing::PrintToString(reports(events));
  EXPECT_EQ(server.authorized_keys(), "");
  EXPECT_EQ(fx.remote("sftp"), json::object());
  EXPECT_FALSE(fs::exists(key_file(fx, "sftp")));
  EXPECT_TRUE(fx.engine().settings.accounts.empty());
  EXPECT_FALSE(fx.engine().sign_in.has_value());
}

TEST(SftpSignIn, ASignInAgainWithTheKeyInPlaceAddsNoLine) {
  NEEDS_OPENSSH();
  OpenSsh server;
  Forms fx;
  ASSERT_FALSE(has_error(fx.handle(form(server, "Sync"))));
  const std::string keys = server.authorized_keys();

  auto again = form(server, "", "sftp");
  again.user = "";  // signing in again needs no user name
  const auto events = fx.handle(again);
  EXPECT_THAT(reports(events), Contains("info sftp: You signed in to \"SFTP\" again. The sync continues."));
  EXPECT_THAT(reports(events), Not(Contains(HasSubstr("added a key"))));
  EXPECT_EQ(server.authorized_keys(), keys);
  const json options = fx.remote("sftp");
  EXPECT_FALSE(options.contains("pass"));
  EXPECT_EQ(options["key_file"], key_file(fx, "sftp").string());
  // After the switch back, the key logs in.
  const std::string log = server.log();
  EXPECT_EQ(first_login(log.substr(log.rfind("Accepted "))), "Accepted publickey for " + server.user());
}

TEST(SftpSignIn, FormValuesAreCheckedAgainBeforeAnythingStarts) {
  Forms fx;
  struct Case {
    Command::SignInWithKey form;
    const char* message;
  } cases[] = {
      {{"sftp", "files.example.com", "me", "", "Sync", std::nullopt},
       "error -: Type the password, and this value: User name."},
      {{"sftp", "files.example.com", "  ", "pw", "Sync", std::nullopt},
       "error -: Type the password, and this value: User name."},
      // Both refused: the folder's message comes first.
      {{"sftp", "me@files.example.com", "me", "pw", "a//b", std::nullopt},
       "error -: Cannot connect the account. The folder on the server is not valid."},
      {{"sftp", "files.example.com", "me", "pw", "~/.ssh", std::nullopt},
       "error -: Cannot connect the account. The folder on the server is not valid."},
      {{"sftp", "files.example.com:0", "me", "pw", "Sync", std::nullopt},
       "error -: Cannot connect the account. The server address is not valid."},
      {{"sftp", "  ", "me", "pw", "Sync", std::nullopt},
       "error -: Cannot connect the account. The server address is not valid."},
      {{"s3", "files.example.com", "me", "pw", "Sync", std::nullopt}, "error -: S3 does not use a password."},
      {{"ftp", "files.example.com", "me", "pw", "Sync", std::nullopt},
       "error -: Wrenharbor does not support \"ftp\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto events = fx.handle(c.form);
    EXPECT_THAT(reports(events), ElementsAre(c.message));
    EXPECT_TRUE(steps(events).empty());
  }
  EXPECT_EQ(fx.remote("sftp"), json::object());

  // While another sign-in runs, a valid form starts nothing.
  fx.engine().sign_in.emplace();
  fx.engine().sign_in->remote = "onedrive";
  EXPECT_THAT(reports(fx.handle(Command::SignInWithKey{"sftp", "files.example.com", "me", "pw", "Sync", std::nullopt})),
              ElementsAre("error -: Finish the sign-in that runs now first."));
}

TEST(SftpSignIn, AServerThatTakesNoKeysGetsItsLineBackAndNoAccount) {
  // "rclone serve sftp" without authorized keys takes the password only.
  wrenharbor_testing::TempDir folder("wrenharbor-served");
  test_servers::SftpServer server(folder.path());
  Forms fx;
  const auto events = fx.handle(Command::SignInWithKey{"sftp", "127.0.0.1:" + std::to_string(server.port()), "tester",
                                                       "secret", "Sync", std::nullopt});
  EXPECT_THAT(reports(events), Contains("error -: Cannot connect the account: the server did not accept the key of "
                                        "this computer. Make sure that the server allows SSH keys."));
  EXPECT_THAT(reports(events), Contains(HasSubstr("Wrenharbor added a key for this computer")));
  std::string left;
  if (fs::exists(folder / ".ssh" / "authorized_keys")) left = read_file(folder / ".ssh" / "authorized_keys");
  EXPECT_EQ(left, "");
  EXPECT_EQ(fx.remote("sftp"), json::object());
  EXPECT_FALSE(fs::exists(key_file(fx, "sftp")));
  EXPECT_FALSE(fs::exists(folder / "Sync"));
  EXPECT_TRUE(fx.engine().settings.accounts.empty());
}

// The hash test against rclone's SFTP server, with remotes that reach it in three ways.
TEST(SftpHashTest, TrustedHashesMissingHashesAndWrongOnes) {
  wrenharbor_testing::TempDir folder("wrenharbor-served");
  test_servers::SftpServer server(folder.path());
  Forms fx;
  auto& client = fx.engine().rclone.client();
  const auto make = [&](const std::string& name, json extra) {
    json parameters{{"host", "127.0.0.1"}, {"port", std::to_string(server.port())}, {"user", "tester"}, {"pass", "secret"}};
    parameters.update(extra);
    auto made = client.call("config/create", json{{"name", name},
                                                 {"type", "sftp"},
                                                 {"parameters", parameters},
                                                 {"opt", json{{"nonInteractive", true}, {"obscure", true}}}});
    ASSERT_TRUE(made.has_value()) << made.error().render();
  };
  make("plain", json::object());
  make("noshell", json{{"shell_type", "none"}});
  make("wrong", json{{"md5sum_command", "echo 00000000000000000000000000000000"}, {"sha1sum_command", "none"}});

  struct Case {
    const char* remote;
    bool hashes;
    bool fails;
  } cases[] = {{"plain", true, false}, {"noshell", false, false}, {"wrong", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    auto info = client.call("operations/fsinfo", json{{"fs", std::string(c.remote) + ":"}});
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(!(*info)["Hashes"].empty(), c.hashes) << info->dump();
    auto temp = sftp::TempDir::make(fx.settings_dir(), c.remote);
    ASSERT_TRUE(temp.has_value());
    auto fails = sftp::hash_check_fails(client, c.remote, temp->path());
    ASSERT_TRUE(fails.has_value()) << fails.error().render();
    EXPECT_EQ(*fails, c.fails);
    // Neither side keeps the test file.
    EXPECT_FALSE(fs::exists(folder / std::string(sftp::HASH_TEST_FILE)));
    EXPECT_TRUE(fs::is_empty(temp->path()));
  }
}

TEST(SftpHashTest, ANewAccountOnAServerWithWrongHashesComparesSizesAndTimes) {
  // Every SFTP remote of this daemon reads md5 hashes with a command that gives a wrong one.
  wrenharbor_testing::TempDir folder("wrenharbor-served");
  test_servers::SftpServer server(folder.path());
  Forms fx({{"RCLONE_SFTP_MD5SUM_COMMAND", "echo 00000000000000000000000000000000"},
            {"RCLONE_SFTP_SHA1SUM_COMMAND", "none"}});
  const auto events = fx.handle(Command::SignInWithKey{"sftp", "127.0.0.1:" + std::to_string(server.port()), "tester",
                                                       "secret", "Sync", std::nullopt});
  EXPECT_THAT(reports(events), Contains("info -: The server 127.0.0.1 does not give the correct hashes of its files. "
                                        "Wrenharbor compares only sizes and modification times."));
  // rclone's server takes no keys, so the sign-in ends there and leaves nothing.
  EXPECT_THAT(reports(events), Contains(HasSubstr("error -: Cannot connect the account: the server did not accept the key")));
  EXPECT_EQ(fx.remote("sftp"), json::object());
}

}  // namespace
}  // namespace forms_tests
