// The end of a run for the account's credentials and its sign-out, and the sign-out itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "../sftp_server.hpp"
#include "bisync_fixture.hpp"
#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace bisync_tests {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
namespace sftp = wrenharbor_core::sftp;

// Hands finish() a ready-made failure text instead of running a sync, so each row checks only how
// that text is read for its provider. A new fixture per row keeps a mark set by one row from
// reaching the next.
TEST(FinishedRun, RefusedCredentialsMarkTheAccountOnceWithTheMessageOfItsKind) {
  struct Case {
    std::string provider;
    std::string error;
    std::optional<std::string> message;  // none: the account stays as it is
  };
  // The last row is the counterpart: an ordinary failure on a provider that can lose its sign-in
  // must leave the account unmarked and say nothing.
  const std::vector<Case> cases = {
      {"onedrive", "couldn't fetch token: invalid_grant: expired", "OneDrive ended the sign-in of \"Account 1\". Sign in again to continue the sync."},
      {"s3", "operation error S3: ListObjectsV2, api error InvalidAccessKeyId: no such key",
       "The access key of \"Account 1\" does not work. Sign in again with a new key to continue the sync."},
      {"sftp", "NewFs: couldn't connect SSH: ssh: unable to authenticate",
       "The server of \"Account 1\" does not accept the key of this computer. Sign in again to continue the sync."},
      {"onedrive", "directory not found", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + ": " + c.error);
    Bisync fx(1, c.provider);
    // The provider's words come after a prefix, so they have to be recognised inside a longer text
    // and not as the whole of it.
    fx.engine().finish("a1", false, "The sync failed: " + c.error);
    auto first = fx.drain();
    const auto texts = messages(first);
    // Must be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(ended(first), nullptr);
    EXPECT_FALSE(ended(first)->success);
    EXPECT_FALSE(fx.runtime().last_ok);
    // The optional serves twice: its presence is the expected flag, its value the expected text.
    EXPECT_EQ(fx.account().needs_sign_in, c.message.has_value());
    if (c.message) {
      EXPECT_THAT(texts, Contains("error: " + *c.message));
      // The drain above took the first round of messages, so whatever shows up now comes from this
      // second, identical failure.
      fx.engine().finish("a1", false, "The sync failed: " + c.error);
      EXPECT_TRUE(messages(fx.drain()).empty());  // marked once
    } else {
      EXPECT_TRUE(texts.empty()) << joined(texts);
    }
  }
}

using test_servers::SftpServer;

// The public host key of some other server, as rclone pins it ("type base64").
constexpr const char* other_host_key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIIB9VpusbpaKioH8C+zN6CSXF7221xdA/5yHx8YRk98O";

// Both rows end with the same neutral text, "connection lost". The warning therefore cannot come
// from the wording of the failure; the only difference between the rows is the host key stored in
// the remote.
TEST(FinishedRun, AnSftpServerWithAnotherHostKeyStopsTheSyncWithTheWarning) {
  Bisync fx(1, "sftp");
  SftpServer server(fx.cloud());
  auto& client = fx.engine().rclone.client();
  // The remote stores its password in rclone's obscured form. One call before the loop is enough,
  // since both rows log in with the same password.
  auto obscured = client.call("core/obscure", {{"clear", "secret"}});
  ASSERT_TRUE(obscured) << obscured.error().render();
  struct Case {
    std::string name;
    bool pinned_other_key;
    bool warned;
  };
  for (const Case& c : {Case{"same server", false, false}, Case{"another host key", true, true}}) {
    SCOPED_TRACE(c.name);
    (void)client.call("config/delete", {{"name", "a1"}});
    // The remote is built anew for each row, so the pinned key of one cannot leak into another. A
    // shell_type of "none" tells rclone that the server offers no shell for remote commands.
    wrenharbor_core::rclone::Json parameters = {{"host", "127.0.0.1"},
                               {"port", std::to_string(server.port())},
                               {"user", "tester"},
                               {"pass", (*obscured)["obscured"]},
                               {"shell_type", "none"}};
    if (c.pinned_other_key) parameters["host_keys"] = other_host_key;
    // nonInteractive makes rclone return instead of asking questions, which nobody could answer in
    // a test.
    auto created = client.call("config/create", {{"name", "a1"},
                                                  {"type", "sftp"},
                                                  {"parameters", parameters},
                                                  {"opt", {{"nonInteractive", true}}}});
    ASSERT_TRUE(created) << created.error().render();
    // The path is relative to the remote, and the test server serves fx.cloud() as its root, so an
    // empty path points the account at that folder.
    fx.account().remote_path = "";
    // Discards events left from the setup or from the previous row; otherwise a warning could be
    // credited to the wrong finish() call.
    fx.drain();

    fx.engine().finish("a1", false, "The sync failed: connection lost");
    const auto texts = messages(fx.drain());
    const std::string warning =
        "error: The sync stopped: the server has a different key than at the first sign-in. Somebody can be between "
        "this computer and the server. Ask the administrator of the server.";
    if (c.warned) {
      EXPECT_THAT(texts, Contains(warning)) << joined(texts);
    } else {
      // Only this exact warning is ruled out. Other messages about the lost connection may appear.
      EXPECT_THAT(texts, ::testing::Not(Contains(warning))) << joined(texts);
    }
    EXPECT_FALSE(fx.account().needs_sign_in);  // a changed key is no expired sign-in
  }
}

// Two accounts, so that the counts of one after the sign-out show that the neighbour survived, in
// memory and on disk. The first sync is needed to produce the listing and filters files whose
// removal is checked.
TEST(SignOut, KeepingTheFolderRemovesTheAccountItsFilesAndItsRemote) {
  Bisync fx(2);
  write_file(fx.local() / "mine.txt", "stays");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  const std::string session = fx.session();
  // Checked before the sign-out, because the check for its absence further down would prove
  // nothing about a file that was never there.
  ASSERT_TRUE(fs::exists(fx.work_dir() / (session + ".path1.lst")));
  const fs::path filters = settings::Settings::filters_file("a1");
  ASSERT_TRUE(fs::exists(filters));
  // Kept as a copy: the account is gone by the time the message and the folder are checked.
  const fs::path local = fx.local();

  // The second argument asks for the Trash, and false leaves the folder alone. The third lists the
  // folders shown to the user as existing only here; nothing needs showing when the folder stays.
  auto removed = fx.engine().remove_account("a1", false, {});
  ASSERT_TRUE(removed) << removed.error().render();
  const auto texts = messages(fx.drain());
  EXPECT_THAT(texts, Contains("info: You signed out of \"Account 1\". Its folder " + local.string() +
                              " stays on this computer."));
  EXPECT_EQ(fx.engine().settings.accounts.size(), 1u);
  EXPECT_FALSE(fx.engine().runtimes.contains("a1"));
  EXPECT_EQ(read_file(local / "mine.txt"), "stays");
  EXPECT_FALSE(fs::exists(filters));
  // rclone's bisync keeps the hash of a filters file beside it, under the same name with .md5
  // added. It has to go together with the file it describes.
  EXPECT_FALSE(fs::exists(filters.string() + ".md5"));
  EXPECT_FALSE(fs::exists(settings::Settings::snapshot_file("a1")));
  EXPECT_FALSE(fs::exists(fx.work_dir() / (session + ".path1.lst")));
  // rclone answers config/get for an unknown remote with an empty object, not with an error. So
  // the call itself must succeed, and the emptiness is what proves the deletion.
  auto remote = fx.engine().rclone.client().call("config/get", {{"name", "a1"}});
  ASSERT_TRUE(remote);
  EXPECT_TRUE(remote->empty()) << remote->dump();
  // The settings on disk agree.
  auto saved = settings::Settings::load();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->accounts.size(), 1u);
}

// Covers the two reasons for refusing a sign-out, then the one that goes through. A refusal must
// leave the settings and the folder untouched, so that the same account can be tried again.
TEST(SignOut, TheTrashTakesTheFolderOnlyWhenEveryFolderOnlyHereWasShown) {
  Bisync fx;
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  const fs::path local = fx.local();
  // Made after the sync has ended, so no run has copied it to the cloud yet.
  fs::create_directories(local / "Only here");
  write_file(local / "Only here" / "x.txt", "x");

  // Nothing is listed as shown, so the folder that exists only here blocks the move to the Trash,
  // and the error names it relative to the account's folder.
  auto refused = fx.engine().remove_account("a1", true, {});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().render(), HasSubstr("the sign-out window did not show them: Only here."));
  EXPECT_EQ(fx.engine().settings.accounts.size(), 1u);
  EXPECT_TRUE(fs::exists(local));

  // While its sync runs, the sign-out waits.
  fx.runtime().requested = true;
  // One tick starts the requested run and returns while it is still going, which gives the state
  // that the next call needs.
  fx.engine().tick();
  ASSERT_TRUE(fx.engine().running);
  // Asks to keep the folder, so the refusal can only come from the running sync and not from the
  // check for unshown folders.
  auto busy = fx.engine().remove_account("a1", false, {});
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().render(), "Wait until the sync of this account is complete, then sign out.");
  fx.until_sync_ends();

  // Possible only after the run above has ended. The list now names the folder that caused the
  // first refusal.
  auto removed = fx.engine().remove_account("a1", true, {local / "Only here"});
  ASSERT_TRUE(removed) << removed.error().render();
  EXPECT_FALSE(fs::exists(local));
  EXPECT_THAT(messages(fx.drain()),
              Contains("info: You signed out of \"Account 1\". Its folder " + local.string() + " is in the Trash."));
  EXPECT_TRUE(fx.engine().settings.accounts.empty());
}

// The same visible name can be stored as different bytes. "é" as the single code point U+00E9 is
// C3 A9 in UTF-8, while "e" followed by U+0301 is 65 CC 81. A plain byte comparison would take the
// folder for one that was never shown and refuse the sign-out.
TEST(SignOut, ShownNamesMatchInEitherNormalFormAndAFolderAlreadyGoneStays) {
  Bisync fx(2);
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  const fs::path local = fx.local();
  fs::create_directories(local / "Caf\u00e9");  // stored composed
  write_file(local / "Caf\u00e9" / "menu.txt", "x");
  auto removed = fx.engine().remove_account("a1", true, {fs::path("Cafe\u0301")});  // shown decomposed
  ASSERT_TRUE(removed) << removed.error().render();
  EXPECT_FALSE(fs::exists(local));
  EXPECT_THAT(messages(fx.drain()),
              Contains("info: You signed out of \"Account 1\". Its folder " + local.string() + " is in the Trash."));

  // The second account's folder was deleted by the user: nothing goes to the Trash.
  const fs::path other = fx.local(0);
  ASSERT_EQ(fx.account(0).id, "a2");
  fs::remove_all(other);
  // The content is no key at all, so this file's removal cannot depend on its being readable as
  // one.
  const fs::path key_file = fx.settings_dir() / "ssh-key-a2";
  write_file(key_file, "not a real key");
  // The Trash is requested, yet a missing folder is no error. The message is then the one for a
  // kept folder, since nothing was moved.
  auto gone = fx.engine().remove_account("a2", true, {});
  ASSERT_TRUE(gone) << gone.error().render();
  EXPECT_TRUE(fx.engine().settings.accounts.empty());
  EXPECT_FALSE(fs::exists(key_file));
  EXPECT_THAT(messages(fx.drain()), Contains("info: You signed out of \"Account 2\". Its folder " + other.string() +
                                             " stays on this computer."));
}

// The remote is deleted behind the engine's back, so the sign-out finds one of its steps already
// done. It must still clear both the settings and the runtimes, without an error message.
TEST(SignOut, AnAccountWhoseRemoteIsAlreadyGoneIsRemovedAllTheSame) {
  Bisync fx;
  ASSERT_TRUE(fx.engine().rclone.client().call("config/delete", {{"name", "a1"}}));
  // rclone forgets a missing remote without complaint; the account still goes.
  auto removed = fx.engine().remove_account("a1", false, {});
  ASSERT_TRUE(removed) << removed.error().render();
  EXPECT_TRUE(fx.engine().settings.accounts.empty());
  EXPECT_FALSE(fx.engine().runtimes.contains("a1"));
  const auto texts = messages(fx.drain());
  EXPECT_THAT(texts, Contains(HasSubstr("info: You signed out of \"Account 1\".")));
  EXPECT_THAT(texts, ::testing::Not(Contains(HasSubstr("error: ")))) << joined(texts);
  // An account that does not exist is no error and changes nothing.
  EXPECT_TRUE(fx.engine().remove_account("nobody", true, {}));
  // Looks at the raw events and not just at messages(), so an event without a text would fail here
  // too.
  EXPECT_TRUE(fx.drain().empty());
}

// The account name in front of the domain is what counts: "u123." plus the suffix matches, the
// bare suffix does not, and neither does an unrelated host.
TEST(StorageBox, OnlyAnSftpHostBelowTheDomainCounts) {
  Bisync fx;
  auto& client = fx.engine().rclone.client();
  // The hosts are built from the constant itself, so the rows follow along when its value changes.
  const std::string suffix(wrenharbor_core::sftp::STORAGE_BOX_SUFFIX);
  struct Case {
    std::string host;
    bool storage_box;
  };
  for (const Case& c : {Case{"u123." + suffix, true}, Case{suffix, false}, Case{"files.example.com", false}}) {
    SCOPED_TRACE(c.host);
    (void)client.call("config/delete", {{"name", "box"}});
    // Creating the remote only stores its settings, so these hosts need not exist or answer.
    auto created = client.call("config/create", {{"name", "box"},
                                                  {"type", "sftp"},
                                                  {"parameters", {{"host", c.host}, {"user", "u123"}}},
                                                  {"opt", {{"nonInteractive", true}}}});
    ASSERT_TRUE(created) << created.error().render();
    EXPECT_EQ(fx.engine().on_storage_box("box"), c.storage_box);
  }
  EXPECT_FALSE(fx.engine().on_storage_box("a1"));      // a remote without a host
  EXPECT_FALSE(fx.engine().on_storage_box("nosuch"));  // no remote at all
}

// No call to remove_account() appears here: the engine signs out by itself when the last run ends,
// and only the result of that run decides. Both outcomes start from a completed first sync.
TEST(SignOut, TheLastSyncBeforeASignOutRemovesTheAccountOnlyWhenItSucceeded) {
  for (bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds);
    Bisync fx;
    ASSERT_TRUE(ended(fx.until_sync_ends())->success);
    const fs::path local = fx.local();
    const fs::path cloud = fx.cloud();
    // Written after the first sync, so only the last run can carry it to the cloud.
    write_file(local / "last.txt", "last");
    if (!succeeds) fs::remove_all(cloud);  // the online folder is gone: the run fails
    // Names the account to be signed out after one more sync. until_sync_ends() then drives that
    // run to its end, including what follows from its result.
    fx.engine().priority = "a1";
    auto run = fx.until_sync_ends();
    EXPECT_EQ(ended(run)->success, succeeds) << ended(run)->text;
    // Cleared after a failure as well, so the request does not outlive the run it was made for.
    EXPECT_FALSE(fx.engine().priority.has_value());
    const auto texts = messages(run);
    if (succeeds) {
      EXPECT_TRUE(fx.engine().settings.accounts.empty());
      // Together with the next check this shows that the new file reached the cloud although the
      // local folder is gone.
      EXPECT_EQ(read_file(cloud / "last.txt"), "last");
      EXPECT_FALSE(fs::exists(local));  // in the Trash
    } else {
      ASSERT_EQ(fx.engine().settings.accounts.size(), 1u);
      EXPECT_THAT(texts, Contains("error: Wrenharbor did not sign out of \"Account 1\", because the last sync failed. "
                                  "The account and its folder stay."));
      EXPECT_TRUE(fs::exists(local / "last.txt"));
    }
  }
}

// Six of ten files are 60 percent, above the limit of one half; one of ten is 10 percent and
// passes. The first sync is needed as the earlier state against which deletions are counted.
TEST(FailedRun, TooManyDeletionsStopTheRunWithAnExplanation) {
  Bisync fx;
  for (int i = 0; i < 10; ++i) write_file(fx.local() / ("f" + std::to_string(i) + ".txt"), "x");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  for (int i = 0; i < 6; ++i) fs::remove(fx.local() / ("f" + std::to_string(i) + ".txt"));
  auto run = fx.sync();
  EXPECT_FALSE(ended(run)->success);
  EXPECT_THAT(ended(run)->text, HasSubstr("The sync stopped: more than half of the files on this computer were deleted"));
  // The run must stop before it passes on any deletion, so all ten files are still expected in the
  // cloud, not just the four that remain here.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(fs::exists(fx.cloud() / ("f" + std::to_string(i) + ".txt"))) << i;
  // Deleting fewer goes through.
  for (int i = 0; i < 6; ++i) write_file(fx.local() / ("f" + std::to_string(i) + ".txt"), "x");
  // The six files are back, so f9.txt is the only one missing. The success also shows that a
  // stopped run does not block later ones.
  fs::remove(fx.local() / "f9.txt");
  auto fewer = fx.sync();
  EXPECT_TRUE(ended(fewer)->success) << ended(fewer)->text;
  EXPECT_FALSE(fs::exists(fx.cloud() / "f9.txt"));
}

// Points the remote at the test server, logging in with the server's password.
void sftp_remote(Bisync& fx, const std::string& name, std::uint16_t port) {
  // Replaces whatever remote has this name, including one that the fixture made for the account.
  // Nothing connects to the port here, so a port without a listener can be given too.
  auto& client = fx.engine().rclone.client();
  auto obscured = client.call("core/obscure", {{"clear", "secret"}});
  // ASSERT needs a function that returns void and leaves only this function. The calling test goes
  // on after a failure here, which is still reported.
  ASSERT_TRUE(obscured) << obscured.error().render();
  (void)client.call("config/delete", {{"name", name}});
  auto created = client.call("config/create", {{"name", name},
                                                {"type", "sftp"},
                                                {"parameters",
                                                 {{"host", "127.0.0.1"},
                                                  {"port", std::to_string(port)},
                                                  {"user", "tester"},
                                                  {"pass", (*obscured)["obscured"]},
                                                  {"shell_type", "none"}}},
                                                {"opt", {{"nonInteractive", true}}}});
  ASSERT_TRUE(created) << created.error().render();
}

// Whole seconds are enough, because the tests compare with a fixed time far in the past. A missing
// file throws, so it cannot pass for a file with some odd time.
std::int64_t mtime_of(const fs::path& file) {
  struct stat status{};
  if (::stat(file.c_str(), &status) != 0) throw std::runtime_error("stat " + file.string());
  return status.st_mtim.tv_sec;
}

// The server's root is fx.cloud(), so the file that the functions edit over SFTP can be read and
// changed directly on disk. Each step starts from the state the previous one left, so their order
// matters.
TEST(KeyOnServer, InstallAndUninstallEditOnlyThisComputersLine) {
  Bisync fx(1, "sftp");
  SftpServer server(fx.cloud());
  sftp_remote(fx, "a1", server.port());
  auto& client = fx.engine().rclone.client();
  auto key = sftp::device_key(sftp::key_file(fx.settings_dir(), "a1"));
  ASSERT_TRUE(key) << key.error().render();
  // A local working folder for the copies of the file on their way from and to the server. Each
  // call must leave it empty.
  auto temp = sftp::TempDir::make(fx.settings_dir(), "a1");
  ASSERT_TRUE(temp) << temp.error().render();
  const fs::path on_server = fx.cloud() / ".ssh" / "authorized_keys";

  // No file on the server: it is made with the one line.
  auto empty = sftp::read_authorized_keys(client, "a1", temp->path());
  ASSERT_TRUE(empty) << empty.error().render();
  // A missing file reads as empty text and not as an error, so the first key can be added like any
  // other.
  EXPECT_EQ(*empty, "");
  auto installed = sftp::install_key(client, "a1", *key, temp->path());
  ASSERT_TRUE(installed) << installed.error().render();
  // The result has two levels: an error means the work failed, while the value tells whether the
  // file was changed.
  EXPECT_TRUE(*installed);
  EXPECT_EQ(read_file(on_server), *key + "\n");
  EXPECT_TRUE(fs::is_empty(temp->path()));  // the local copy is gone

  // Present already: nothing is written.
  set_mtime(on_server, 1000000000);
  auto twice = sftp::install_key(client, "a1", *key, temp->path());
  ASSERT_TRUE(twice) << twice.error().render();
  EXPECT_FALSE(*twice);
  EXPECT_EQ(mtime_of(on_server), 1000000000);

  auto uninstalled = sftp::uninstall_key(client, "a1", *key, temp->path());
  ASSERT_TRUE(uninstalled) << uninstalled.error().render();
  EXPECT_TRUE(*uninstalled);
  // The file stays, empty, when its last line goes.
  EXPECT_EQ(read_file(on_server), "");

  // Lines of other programs stay byte for byte.
  const std::string others = "ssh-rsa AAAAB3other user@elsewhere\r\n# keep me\r\n\r\nno-pty ssh-ed25519 AAAAC3x y";
  ASSERT_TRUE(sftp::write_authorized_keys(client, "a1", others, temp->path()));
  EXPECT_EQ(read_file(on_server), others);
  ASSERT_TRUE(sftp::install_key(client, "a1", *key, temp->path()));
  // The last foreign line has no newline, so one goes in before the key. Without it the key would
  // be glued to the end of that line and both entries would break.
  EXPECT_EQ(read_file(on_server), others + "\n" + *key + "\n");
  ASSERT_TRUE(sftp::uninstall_key(client, "a1", *key, temp->path()));
  // Only the key's own line is taken out. The newline added before it stays, so the text is one
  // byte longer than at the start.
  EXPECT_EQ(read_file(on_server), others + "\n");

  // An absent key: no write at all.
  set_mtime(on_server, 1000000000);
  auto absent = sftp::uninstall_key(client, "a1", *key, temp->path());
  ASSERT_TRUE(absent) << absent.error().render();
  EXPECT_FALSE(*absent);
  EXPECT_EQ(mtime_of(on_server), 1000000000);

  // A folder in the file's place.
  fs::remove(on_server);
  fs::create_directories(on_server);
  write_file(on_server / "x", "x");
  // A folder must not be taken for a missing file, which would read as empty and lead on to a
  // write.
  auto folder = sftp::install_key(client, "a1", *key, temp->path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().render(), "on the server, .ssh/authorized_keys is a folder");
}

// Both accounts use the same server, but only the key of "a1" is installed there. This gives one
// sign-out with a key to remove and one without.
TEST(SignOut, AnSftpAccountTakesItsKeyOffTheServer) {
  Bisync fx(2, "sftp");
  SftpServer server(fx.cloud());
  sftp_remote(fx, "a1", server.port());
  sftp_remote(fx, "a2", server.port());
  auto& client = fx.engine().rclone.client();
  const fs::path key_file = sftp::key_file(fx.settings_dir(), "a1");
  auto key = sftp::device_key(key_file);
  ASSERT_TRUE(key) << key.error().render();
  // Ends with a newline, so installing the key needs no separator and removing it must give back
  // exactly this text.
  const std::string other = "ssh-rsa AAAAB3other user@elsewhere\n";
  {
    // The inner block ends the life of this working folder before the sign-out, which handles the
    // file for the same account.
    auto temp = sftp::TempDir::make(fx.settings_dir(), "a1");
    ASSERT_TRUE(temp);
    ASSERT_TRUE(sftp::write_authorized_keys(client, "a1", other, temp->path()));
    auto installed = sftp::install_key(client, "a1", *key, temp->path());
    // The value must be true as well: had the key been there already, the test would not start
    // from a line it added itself.
    ASSERT_TRUE(installed && *installed);
  }
  fx.drain();
  const fs::path on_server = fx.cloud() / ".ssh" / "authorized_keys";

  auto removed = fx.engine().remove_account("a1", false, {});
  ASSERT_TRUE(removed) << removed.error().render();
  auto texts = messages(fx.drain());
  EXPECT_THAT(texts, Contains("info: Wrenharbor removed the key of this computer from the server of \"Account 1\"."))
      << joined(texts);
  EXPECT_THAT(texts, Contains(HasSubstr("info: You signed out of \"Account 1\".")));
  EXPECT_EQ(read_file(on_server), other);
  EXPECT_FALSE(fs::exists(key_file));
  EXPECT_FALSE(fs::exists(fx.settings_dir() / "ssh-a1.tmp"));
  ASSERT_EQ(fx.engine().settings.accounts.size(), 1u);

  // A key that the server does not have: no word about it.
  const fs::path second_key = sftp::key_file(fx.settings_dir(), "a2");
  // Gets a key for "a2" without installing it, so its sign-out finds nothing to remove from the
  // server.
  ASSERT_TRUE(sftp::device_key(second_key));
  ASSERT_TRUE(fx.engine().remove_account("a2", false, {}));
  texts = messages(fx.drain());
  // Searches for the bare word, which rules out a report of success and an error about the key
  // alike.
  EXPECT_THAT(texts, ::testing::Not(Contains(HasSubstr("key")))) << joined(texts);
  EXPECT_FALSE(fs::exists(second_key));
  EXPECT_TRUE(fx.engine().settings.accounts.empty());
}

// Taking the key off the server is an attempt, not a condition. Its failure is reported, and the
// local key file, the working folder and the account go all the same.
TEST(SignOut, AnUnreachableServerKeepsItsKeyButTheAccountGoes) {
  Bisync fx(1, "sftp");
  sftp_remote(fx, "a1", wrenharbor_testing::free_port());  // nobody listens there
  const fs::path key_file = sftp::key_file(fx.settings_dir(), "a1");
  ASSERT_TRUE(sftp::device_key(key_file));
  fx.drain();

  auto removed = fx.engine().remove_account("a1", false, {});
  ASSERT_TRUE(removed) << removed.error().render();
  const auto texts = messages(fx.drain());
  // Stops after the name of the failing call, because the rest is the connection error, whose
  // wording can vary.
  const std::string prefix =
      "error: Cannot remove the key of this computer from .ssh/authorized_keys on the server of \"Account 1\": "
      "operations/stat: ";
  // front() and back() are undefined on an empty vector, so the test has to stop here in that
  // case.
  ASSERT_FALSE(texts.empty());
  // The order counts: the error about the key comes first and the sign-out is reported last.
  EXPECT_TRUE(texts.front().starts_with(prefix)) << joined(texts);
  EXPECT_THAT(texts.back(), HasSubstr("info: You signed out of \"Account 1\"."));
  EXPECT_FALSE(fs::exists(key_file));
  EXPECT_FALSE(fs::exists(fx.settings_dir() / "ssh-a1.tmp"));
  EXPECT_TRUE(fx.engine().settings.accounts.empty());
}

// Neither "new" nor "gone" is an account in the settings; they exist only as remotes. An error
// therefore has no account name to show and takes the host from the remote.
TEST(RemoveNewKey, TakesTheKeyOffAgainAndNamesTheHostWhenItCannot) {
  Bisync fx(1, "sftp");
  SftpServer server(fx.cloud());
  sftp_remote(fx, "new", server.port());
  auto& client = fx.engine().rclone.client();
  auto key = sftp::device_key(sftp::key_file(fx.settings_dir(), "new"));
  ASSERT_TRUE(key);
  {
    auto temp = sftp::TempDir::make(fx.settings_dir(), "new");
    ASSERT_TRUE(temp);
    auto installed = sftp::install_key(client, "new", *key, temp->path());
    ASSERT_TRUE(installed && *installed);
  }
  fx.drain();
  fx.engine().remove_new_key("new", *key);
  // Success is silent, unlike the sign-out of an account, which reports a removed key.
  EXPECT_TRUE(messages(fx.drain()).empty());
  EXPECT_EQ(read_file(fx.cloud() / ".ssh" / "authorized_keys"), "");
  EXPECT_FALSE(fs::exists(fx.settings_dir() / "ssh-new.tmp"));

  // The same key with a remote that nobody answers, so the removal fails at the connection.
  sftp_remote(fx, "gone", wrenharbor_testing::free_port());
  fx.engine().remove_new_key("gone", *key);
  const auto texts = messages(fx.drain());
  ASSERT_EQ(texts.size(), 1u) << joined(texts);
  EXPECT_TRUE(texts[0].starts_with(
      "error: Cannot remove the key of this computer from .ssh/authorized_keys on the server of \"127.0.0.1\": "))
      << texts[0];
}

}  // namespace
}  // namespace bisync_tests
