// The engine thread from spawn to shutdown against a real rclone daemon.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "engine_fixture.hpp"
#include "wrenharbor_core/rclone.hpp"

namespace {

using namespace engine_test;
using engine::Event;
using wrenharbor_testing::read_file;
using wrenharbor_testing::rclone_program;
using wrenharbor_testing::write_file;

// The callback holds its own copy of the shared pointer, so the number stays alive for as long as
// the engine keeps the callback, even past the end of this object. It is atomic because the engine
// counts from its thread while the test reads from another.
struct Counter {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  engine::Wake wake() const {
    return [count = count] { ++*count; };
  }
};

TEST(EngineStart, ReportsVersionThenSettingsTwiceAndStopsTheDaemonAtShutdown) {
  Home home;
  // The one account has a remote of the same id, so the start has nothing to remove and the test
  // can demand that no error appears.
  home.write_settings({{"acct", "Work"}});
  home.write_remotes({"acct"});
  ::chmod(home.settings_dir().c_str(), 0755);
  ::chmod((home.settings_dir() / "rclone.conf").c_str(), 0644);
  Counter wakes;
  auto handle = engine::spawn(wakes.wake(), rclone_program(), loopback());
  Events events;

  const Event* first = events.next(handle);
  ASSERT_TRUE(first);
  const auto* version = first->get<Event::RcloneVersion>();
  // The index says which alternative of the event's variant came instead, the only hint in the
  // output when the order is broken.
  ASSERT_TRUE(version) << "the first event is not the version; index " << first->value.index();
  EXPECT_TRUE(version->version.starts_with("v1.")) << version->version;
  EXPECT_EQ(version->program, rclone_program());
  // The settings come twice with the same content. The size is asserted before the element is
  // read, because an empty list would make the index invalid.
  for (int i = 0; i < 2; ++i) {
    const Event* event = events.next(handle);
    ASSERT_TRUE(event);
    const auto* settings = event->get<Event::SettingsChanged>();
    ASSERT_TRUE(settings) << "event " << event->value.index();
    ASSERT_EQ(settings->settings.accounts.size(), 1u);
    EXPECT_EQ(settings->settings.accounts[0].name, "Work");
  }
  // The checks below look at the events collected so far, so the ones still waiting are taken
  // first.
  events.drain(handle);
  EXPECT_TRUE(events.all<Event::Error>().empty());
  EXPECT_TRUE(events.all<Event::Fatal>().empty());
  // One wake belongs to one event: a missing wake would leave a window asleep with an event
  // waiting, and an extra one would show here as a higher count.
  EXPECT_EQ(*wakes.count, static_cast<int>(events.seen.size()));
  // The engine's thread carries its name (as much of it as Linux keeps).
  bool named = false;
  // Each thread has a folder here whose comm file holds its name and a newline. Linux keeps 15
  // bytes of a name, and "wrenharbor-engi" is exactly 15.
  for (const auto& task : fs::directory_iterator("/proc/self/task"))
    if (read_file(task.path() / "comm") == "wrenharbor-engi\n") named = true;
  EXPECT_TRUE(named);

  // The folder was set to 0755 and the file to 0644 before the spawn, so these modes can only come
  // from the start itself.
  EXPECT_EQ(mode_of(home.settings_dir()), 0700u);
  EXPECT_EQ(mode_of(home.settings_dir() / "rclone.conf"), 0600u);
  // The session must be read now, since the shutdown removes the file. The port and password in it
  // are used twice: here the daemon has to answer with 200, and after the shutdown the same call
  // must fail.
  auto session = wrenharbor_core::rclone::Session::parse(read_file(home.settings_dir() / "rclone-session.json"));
  ASSERT_TRUE(session);
  EXPECT_EQ(wrenharbor_testing::rc_post(session->port, session->pass, "rc/noop", nlohmann::json::object()).status, 200);

  // The steady clock does not jump when the system time is set, so the limit of ten seconds
  // measures only the shutdown.
  auto began = std::chrono::steady_clock::now();
  handle.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_FALSE(fs::exists(home.settings_dir() / "rclone-session.json"));
  // Status 0 stands for a call that got no HTTP answer. As the check follows the shutdown
  // directly, the shutdown may return only when the daemon no longer serves its port.
  EXPECT_EQ(wrenharbor_testing::rc_post(session->port, session->pass, "rc/noop", nlohmann::json::object(), 2s).status, 0);
  // After the end, commands and a second shutdown are no trouble.
  handle.send(engine::Command{engine::Command::SyncAll{}});
  handle.shutdown();
}

TEST(EngineStart, AnUnreadableSettingsFileIsOneFatalEventAndNothingIsOverwritten) {
  Home home;
  // The text is well-formed TOML, so the load fails over what the file holds and not over its
  // syntax.
  const std::string broken = "sync_interval_minutes = \"soon\"\n[[accounts]]\nid = \"acct\"\n";
  write_file(home.settings_dir() / "settings.toml", broken);
  // An empty wake callback is allowed: the events are then found only by asking the handle, as
  // this test does.
  auto handle = engine::spawn({}, rclone_program(), loopback());
  Events events;
  const Event* event = events.next(handle);
  ASSERT_TRUE(event);
  const auto* fatal = event->get<Event::Fatal>();
  ASSERT_TRUE(fatal) << event->value.index();
  // Only the start of the sentence is compared, up to the colon after the path; what follows is
  // the reason given by the reader of the settings.
  EXPECT_TRUE(fatal->text.starts_with("cannot read " + (home.settings_dir() / "settings.toml").string() + ": "))
      << fatal->text;
  // A null pointer means that no event came within the second.
  EXPECT_EQ(events.next(handle, 1s), nullptr) << "an event after the fatal one";
  // The start has already failed when this command is sent, so it has nothing to act on; neither
  // it nor the shutdown may hang or crash.
  handle.send(engine::Command{engine::Command::SyncAll{}});
  handle.shutdown();
  // The file is compared byte for byte, so that the user can still repair what was written by
  // hand.
  EXPECT_EQ(read_file(home.settings_dir() / "settings.toml"), broken);
  EXPECT_FALSE(fs::exists(home.settings_dir() / "rclone-session.json"));
}

// A hand-edited file with two accounts of one id: the second is left out before anything
// uses it, and the user reads that it is before the start saves the settings without it.
TEST(EngineStart, ASecondAccountWithTheSameIdIsReportedBeforeTheSaveLeavesItOut) {
  Home home;
  home.write_settings({{"acct", "Work"}, {"acct", "Work copy"}});
  home.write_remotes({"acct"});
  auto handle = engine::spawn({}, rclone_program(), loopback());
  Events events;
  const auto* error = events.until<Event::Error>(handle);
  ASSERT_TRUE(error);
  // The folder is built from the id and not from the name, so the account that is left out has the
  // path sync/acct, although it is called "Work copy".
  EXPECT_EQ(error->text, "Two accounts have the id \"acct\": \"Work\" and \"Work copy\". Wrenharbor leaves out the second "
                         "one, \"Work copy\", and removes it from the settings at the next save. Its folder " +
                             (home / "sync" / "acct").string() + " stays on this computer.");
  // The event carries no account, although its text speaks of one: the id "acct" also belongs to
  // the account that stays.
  EXPECT_EQ(error->account, std::nullopt);
  const auto* settings = events.until<Event::SettingsChanged>(handle);
  ASSERT_TRUE(settings);
  ASSERT_EQ(settings->settings.accounts.size(), 1u);
  EXPECT_EQ(settings->settings.accounts[0].name, "Work");
  events.drain(handle);
  handle.shutdown();
  EXPECT_TRUE(events.all<Event::Fatal>().empty());
}

// A settings folder that its owner made read-only is not widened behind the owner's back:
// the start stops with a sentence that says what to change.
TEST(EngineStart, AReadOnlySettingsFolderIsAFatalSentenceAndStaysReadOnly) {
  Home home;
  home.write_settings({});
  ::chmod(home.settings_dir().c_str(), 0500);
  auto handle = engine::spawn({}, rclone_program(), loopback());
  Events events;
  const auto* fatal = events.until<Event::Fatal>(handle);
  // The shutdown and the return to mode 0700 come before the first assertion. A failed ASSERT
  // leaves the test at once, and the folder would then stay read-only for whatever has to clear it
  // away.
  handle.shutdown();
  // Taken before the mode is set back, otherwise the last check would see the test's own 0700.
  const unsigned mode = mode_of(home.settings_dir());
  ::chmod(home.settings_dir().c_str(), 0700);
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->text, "Wrenharbor cannot write in its folder " + home.settings_dir().string() +
                             ", because the folder is read-only. Give yourself write access to it.");
  EXPECT_EQ(mode, 0500u);
}

TEST(EngineStart, MissingOrBrokenRcloneIsFatal) {
  Home home;
  // The bundled program is expected beside the running executable, which is the test binary here;
  // the link in /proc gives its real path.
  fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "rclone";
  // One start that must fail: the path in the settings, the program handed to spawn, and the whole
  // text of the fatal event.
  struct Case {
    std::string rclone_path;
    std::optional<fs::path> fallback;
    std::string text;
  };
  // With an empty path in the settings, a missing fallback and one that points nowhere give the
  // same sentence. In the last case the fallback would work, yet the path from the settings is
  // tried alone and its failure is reported, so a wrong setting is not hidden.
  const std::vector<Case> cases = {
      {"", std::nullopt, "the bundled rclone is missing. Expected it at " + beside.string()},
      {"", home / "nothing-here", "the bundled rclone is missing. Expected it at " + beside.string()},
      {(home / "no-rclone").string(), rclone_program(),
       "cannot start \"" + (home / "no-rclone").string() + "\": No such file or directory"},
  };
  for (const auto& c : cases) {
    home.write_settings({}, "rclone_path = \"" + c.rclone_path + "\"\n");
    auto handle = engine::spawn({}, c.fallback, loopback());
    Events events;
    const auto* fatal = events.until<Event::Fatal>(handle);
    ASSERT_TRUE(fatal) << c.text;
    EXPECT_EQ(fatal->text, c.text);
    // The fatal event is the only one: without a running daemon there is no version to report
    // before it.
    EXPECT_EQ(events.seen.size(), 1u);
    handle.shutdown();
  }
}

TEST(EngineStart, AccountsWithoutARemoteAreRemovedAndTheirFoldersStay) {
  Home home;
  // Both accounts are in the settings, but only "acct" gets a section in rclone.conf. That
  // difference is what removes "gone".
  home.write_settings({{"acct", "Work"}, {"gone", "Old Files"}});
  home.write_remotes({"acct"});
  write_file(home / "sync" / "gone" / "kept.txt", "mine");
  auto handle = engine::spawn({}, rclone_program(), loopback());
  Events events;
  const auto* error = events.until<Event::Error>(handle);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "The account \"Old Files\" is not set up in Wrenharbor. Sign in again. Its folder " +
                             (home / "sync" / "gone").string() + " stays on this computer.");
  EXPECT_EQ(error->account, std::nullopt);
  const auto* settings = events.until<Event::SettingsChanged>(handle);
  ASSERT_TRUE(settings);
  ASSERT_EQ(settings->settings.accounts.size(), 1u);
  EXPECT_EQ(settings->settings.accounts[0].id, "acct");
  handle.shutdown();
  // Read back from disk after the shutdown, so the account has left the saved file and not just
  // the list in the event.
  auto saved = wrenharbor_core::settings::Settings::load();
  ASSERT_TRUE(saved) << saved.error().render();
  ASSERT_EQ(saved->accounts.size(), 1u);
  EXPECT_EQ(read_file(home / "sync" / "gone" / "kept.txt"), "mine");

  // A configuration without any section removes every account.
  Home empty;
  empty.write_settings({{"a", "A"}, {"b", "B"}});
  write_file(empty.settings_dir() / "rclone.conf", "");
  auto second = engine::spawn({}, rclone_program(), loopback());
  Events more;
  ASSERT_TRUE(more.until<Event::RcloneVersion>(second));
  more.drain(second, 1s);
  second.shutdown();
  // Each removed account has its own error, so two accounts give two, while the settings are still
  // sent twice as in an ordinary start. The last of them must show the empty list.
  EXPECT_EQ(more.all<Event::Error>().size(), 2u);
  auto settings_events = more.all<Event::SettingsChanged>();
  ASSERT_EQ(settings_events.size(), 2u);
  EXPECT_TRUE(settings_events.back()->settings.accounts.empty());
}

TEST(EngineStart, CopiesTheAccountsSectionsFromTheUsersRcloneConfiguration) {
  Home home;
  // Of these three, "two" has no section in the user's file, and that file has a section "other"
  // that is no account. The header of "one" stands between blanks: it must still be recognised, or
  // its lines would count as part of "other".
  home.write_settings({{"one", "One"}, {"two", "Two"}, {"three", "Three"}});
  write_file(home / "config" / "rclone" / "rclone.conf",
             "[three]\ntype = local\n\n[other]\ntype = local\n  [one]  \ntype = local\nnote = first\n");
  auto handle = engine::spawn({}, rclone_program(), loopback());
  Events events;
  ASSERT_TRUE(events.until<Event::RcloneVersion>(handle));
  const auto* info = events.until<Event::Info>(handle);
  ASSERT_TRUE(info);
  // The names follow the order of the settings, One before Three, although the file has the
  // section of "three" first.
  EXPECT_EQ(info->text,
            "Wrenharbor now has its own rclone configuration file. It copied these accounts into it: One, Three.");
  events.drain(handle, 1s);
  handle.shutdown();
  fs::path copied = home.settings_dir() / "rclone.conf";
  EXPECT_EQ(mode_of(copied), 0600u);
  std::string text = read_file(copied);
  // The header and the extra key are both looked for, since a copy of the header alone would leave
  // the remote without its options.
  EXPECT_NE(text.find("[one]"), std::string::npos) << text;
  EXPECT_NE(text.find("note = first"), std::string::npos) << text;
  EXPECT_NE(text.find("[three]"), std::string::npos) << text;
  EXPECT_EQ(text.find("[other]"), std::string::npos) << text;
  // "two" had no section: it is not set up.
  auto errors = events.all<Event::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0]->text.find("\"Two\""), std::string::npos);
}

TEST(EngineStart, CopiesNothingFromAnEncryptedConfigurationOrWithoutAccounts) {
  // The first round has an account but an encrypted file, the second a readable file but no
  // account. Each lacks one condition for copying.
  for (bool with_accounts : {true, false}) {
    Home home;
    home.write_settings(with_accounts ? std::vector<std::pair<std::string, std::string>>{{"one", "One"}}
                                      : std::vector<std::pair<std::string, std::string>>{});
    // The encrypted text has a plain section "one" after its marker. A search that looked only for
    // headers would find and copy it.
    write_file(home / "config" / "rclone" / "rclone.conf",
               with_accounts ? "# Encrypted rclone configuration File\n\nRCLONE_ENCRYPT_V0:\nabc\n[one]\ntype = local\n"
                             : "[one]\ntype = local\n");
    auto handle = engine::spawn({}, rclone_program(), loopback());
    Events events;
    ASSERT_TRUE(events.until<Event::RcloneVersion>(handle));
    events.drain(handle, 1s);
    handle.shutdown();
    // A copy announces itself with an Info event, so an empty list means that none was made.
    EXPECT_TRUE(events.all<Event::Info>().empty());
    // Without accounts no file is written at all; rclone writes it at the first sign-in.
    EXPECT_FALSE(fs::exists(home.settings_dir() / "rclone.conf"));
  }
}

TEST(EngineStart, AConfigurationThatCannotBeNarrowedIsReportedAfterTheVersion) {
  Home home;
  home.write_settings({});
  // A link to itself: its status cannot be read (also by root), and nothing is copied over it.
  fs::path config = home.settings_dir() / "rclone.conf";
  // The target is relative and therefore names the link itself. Following it ends in ELOOP,
  // whoever asks.
  fs::create_symlink("rclone.conf", config);
  auto handle = engine::spawn({}, rclone_program(), loopback());
  Events events;
  const Event* first = events.next(handle);
  ASSERT_TRUE(first);
  // The version comes first, which shows that the daemon starts in spite of the link; the trouble
  // is an Info event and not a fatal one.
  ASSERT_TRUE(first->get<Event::RcloneVersion>()) << first->value.index();
  const Event* second = events.next(handle);
  ASSERT_TRUE(second);
  const auto* info = second->get<Event::Info>();
  ASSERT_TRUE(info) << second->value.index();
  EXPECT_EQ(info->text, "Cannot limit the access to the rclone file " + config.string() + ": " +
                            std::strerror(ELOOP));
  EXPECT_EQ(info->account, std::nullopt);
  handle.shutdown();
  // This looks at the link itself without following it, so it works where reading the target's
  // status would fail.
  EXPECT_TRUE(fs::is_symlink(config));
}

TEST(EngineStart, MovesOldListingsOnceWhenItsWorkFolderIsNew) {
  Home home;
  home.write_settings({{"acct", "Work"}});
  home.write_remotes({"acct"});
  // The name is made from both sides of the sync, the local folder and the remote. Listings are
  // told apart by it, so the test has to build it the same way as the engine.
  std::string session = wrenharbor_core::listings::session_name(home / "sync" / "acct", "acct:");
  fs::path old_dir = home / "cache" / "rclone" / "bisync";
  write_file(old_dir / (session + ".path1.lst"), "one");
  write_file(old_dir / (session + ".path2.lst"), "two");
  // This listing belongs to another pair of folders and has to stay where it is.
  write_file(old_dir / "someone..else.path1.lst", "other");
  fs::path work = home.settings_dir() / "rclone" / "bisync";
  {
    // The handle lives in a block of its own, so the first engine is gone before the second one
    // starts in the same home.
    auto handle = engine::spawn({}, rclone_program(), loopback());
    Events events;
    const auto* info = events.until<Event::Info>(handle);
    ASSERT_TRUE(info);
    // Three listings lie in the old folder, but only the two with the session's name are counted.
    EXPECT_EQ(info->text, "Wrenharbor moved the file lists of the sync (2 files) into its own folder " +
                              work.string() + ".");
    handle.shutdown();
  }
  EXPECT_EQ(read_file(work / (session + ".path1.lst")), "one");
  EXPECT_EQ(read_file(work / (session + ".path2.lst")), "two");
  EXPECT_TRUE(fs::exists(old_dir / "someone..else.path1.lst"));

  // The work folder exists now: the old folder is not looked at again.
  write_file(old_dir / (session + ".lck"), "{}");
  auto handle = engine::spawn({}, rclone_program(), loopback());
  Events events;
  ASSERT_TRUE(events.until<Event::RcloneVersion>(handle));
  events.drain(handle, 1s);
  handle.shutdown();
  // The new file carries the session's name and would be a candidate for a second move. No
  // message, the file still in the old folder and none in the new one show that no move took
  // place.
  EXPECT_TRUE(events.all<Event::Info>().empty());
  EXPECT_TRUE(fs::exists(old_dir / (session + ".lck")));
  EXPECT_FALSE(fs::exists(work / (session + ".lck")));
}

TEST(EngineStart, AStartThatFailsAfterTheDaemonStartedStopsItBeforeTheFatalEvent) {
  Home home;
  home.write_settings({}, "rclone_path = \"" + (home / "rclone-debug").string() + "\"\n");
  // The daemon's calls show in its log at the debug level; the wrapper also notes its id.
  write_file(home / "rclone-debug", "#!/bin/sh\necho $$ > \"$0.pid\"\nexec '" + rclone_program().string() +
                                        "' \"$@\" --log-level=DEBUG\n");
  // The script needs the right to be executed, because the settings name it as the rclone program.
  fs::permissions(home / "rclone-debug", fs::perms::owner_all);
  // A file where the parent of the sync's work folder must be: the folder cannot be made,
  // also not by root. rclone itself starts with it as its cache folder.
  write_file(home.settings_dir() / "rclone", "");
  // No fallback is given, so the version event below can only come from the daemon behind the
  // wrapper.
  auto handle = engine::spawn({}, std::nullopt, loopback());
  Events events;
  const Event* first = events.next(handle);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->get<Event::RcloneVersion>()) << "the daemon did not start; event " << first->value.index();
  const Event* second = events.next(handle);
  ASSERT_TRUE(second);
  const auto* fatal = second->get<Event::Fatal>();
  ASSERT_TRUE(fatal) << second->value.index();
  // Making a folder below a plain file fails with ENOTDIR, and the event carries the bare system
  // text.
  EXPECT_EQ(fatal->text, std::strerror(ENOTDIR));
  // Checked as the fatal event arrives, before the shutdown.
  pid_t pid = static_cast<pid_t>(std::stol(read_file(home / "rclone-debug.pid")));
  // The wrapper's exec keeps the shell's process id, so the noted id is the daemon's. Signal 0
  // delivers nothing and only asks whether the process exists. A process that ended but was not
  // waited for still exists, so ESRCH proves both the end and the wait.
  EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the daemon still runs or was not reaped";
  EXPECT_FALSE(fs::exists(home.settings_dir() / "rclone-session.json"));
  std::string log = read_file(home.settings_dir() / "rclone.log");
  auto unmount = log.find("rc: \"mount/unmountall\": with parameters");
  auto quit = log.find("rc: \"core/quit\": with parameters");
  EXPECT_NE(unmount, std::string::npos) << log;
  EXPECT_NE(quit, std::string::npos) << log;
  // The mounts have to be released while the daemon still answers, so the unmount call must stand
  // before the quit call in the log.
  EXPECT_LT(unmount, quit);
  EXPECT_EQ(events.next(handle, 1s), nullptr) << "an event after the fatal one";
  handle.shutdown();
}

}  // namespace
