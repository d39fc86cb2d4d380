// The rclone daemon against the real rclone on loopback.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_testing/http_server.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace rclone = wrenharbor_core::rclone;
using namespace std::chrono_literals;
using rclone::Json;
using wrenharbor_testing::TempDir;

struct DaemonFiles {
  TempDir dir{"wrenharbor-rcd"};
  rclone::Rclone::Paths paths() const {
    return {wrenharbor_testing::rclone_program(), dir / "rclone.conf", dir / "cache", dir / "rclone.log",
            dir / "rclone-session.json"};
  }
  DaemonFiles() { wrenharbor_testing::write_file(dir / "rclone.conf", wrenharbor_testing::local_remotes_config({"acct"})); }
};

rclone::EnvPairs loopback() { return wrenharbor_testing::loopback_env(); }

// Kills the daemon and returns how it ended, once `exited` tells (within 5 s).
std::optional<std::string> killed(rclone::Rclone& daemon) {
  ::kill(daemon.pid(), SIGKILL);
  std::optional<std::string> status;
  for (int i = 0; i < 100 && !status; ++i) {
    status = daemon.exited();
    if (!status) std::this_thread::sleep_for(50ms);
  }
  return status;
}

rclone::Rclone start_ok(const DaemonFiles& files) {
  auto daemon = rclone::Rclone::start(files.paths(), loopback());
  if (!daemon) throw std::runtime_error(daemon.error().render());
  return std::move(*daemon);
}

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(RcloneDaemon, StartsOnAFreshPortWithAFreshPasswordAndAPrivateSessionFile) {
  DaemonFiles files;
  std::optional<rclone::Session> first;
  for (int round = 0; round < 2; ++round) {
    auto daemon = start_ok(files);
    auto text = wrenharbor_testing::read_file(files.dir / "rclone-session.json");
    auto session = rclone::Session::parse(text);
    ASSERT_TRUE(session) << "session file is not a session";
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\{"port":[0-9]+,"pass":"[0-9a-f]{64}"\})"))) << text;
    struct stat status {};
    ASSERT_EQ(::stat((files.dir / "rclone-session.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(daemon.client().base(), "http://127.0.0.1:" + std::to_string(session->port));

    // The password is required; the client carries it.
    EXPECT_EQ(wrenharbor_testing::rc_post(session->port, "", "rc/noop", Json::object()).status, 401);
    EXPECT_EQ(wrenharbor_testing::rc_post(session->port, std::string(64, 'a'), "rc/noop", Json::object()).status, 401);
    EXPECT_EQ(wrenharbor_testing::rc_post(session->port, session->pass, "rc/noop", Json::object()).status, 200);
    auto version = daemon.version();
    ASSERT_TRUE(version) << version.error().render();
    EXPECT_TRUE(version->starts_with("v1.")) << *version;

    if (first) {
      EXPECT_NE(first->pass, session->pass);
    } else {
      first = session;
    }
    daemon.stop();
    EXPECT_FALSE(fs::exists(files.dir / "rclone-session.json"));
  }
}

TEST(RcloneDaemon, ParametersReachRcloneAsJson) {
  DaemonFiles files;
  auto daemon = start_ok(files);
  // rc/noop answers with its input: the body was read as JSON.
  auto reply = daemon.client().call("rc/noop", Json{{"probe", 42}, {"text", "x y"}});
  ASSERT_TRUE(reply) << reply.error().render();
  EXPECT_EQ((*reply)["probe"], 42);
  EXPECT_EQ((*reply)["text"], "x y");
}

TEST(RcloneDaemon, KeepsFinishedJobsLongerThanTheEngineCanBeBusy) {
  DaemonFiles files;
  auto daemon = start_ok(files);
  auto options = daemon.client().call("options/get", Json::object());
  ASSERT_TRUE(options) << options.error().render();
  // rclone reports durations in nanoseconds; its default is one minute.
  EXPECT_EQ((*options)["rc"]["JobExpireDuration"], 3600LL * 1000 * 1000 * 1000) << (*options)["rc"].dump();
  EXPECT_EQ((*options)["main"]["LogLevel"], "INFO");
}

TEST(RcloneDaemon, InheritedRcloneVariablesDoNotReachTheDaemon) {
  DaemonFiles files;
  fs::create_directories(files.dir / "src");
  wrenharbor_testing::write_file(files.dir / "src" / "a.txt", "hello");
  // A dry run inherited from the environment would report success and copy nothing.
  ::setenv("RCLONE_DRY_RUN", "true", 1);
  auto daemon = rclone::Rclone::start(files.paths(), loopback());
  ::unsetenv("RCLONE_DRY_RUN");
  ASSERT_TRUE(daemon) << daemon.error().render();
  auto reply = daemon->client().call("operations/copyfile", Json{{"srcFs", (files.dir / "src").string()},
                                                                 {"srcRemote", "a.txt"},
                                                                 {"dstFs", "acct:" + (files.dir / "dst").string()},
                                                                 {"dstRemote", "a.txt"}});
  ASSERT_TRUE(reply) << reply.error().render();
  EXPECT_EQ(wrenharbor_testing::read_file(files.dir / "dst" / "a.txt"), "hello");
}

TEST(RcloneDaemon, StopsADaemonLeftOverFromAnEarlierRun) {
  DaemonFiles files;
  TempDir old_dir("wrenharbor-old-rcd");
  wrenharbor_testing::RcloneDaemon old(old_dir.path(), {"acct"});
  rclone::write_private(files.dir / "rclone-session.json",
                        rclone::Session{old.port(), old.password()}.to_json())
      .value();
  auto daemon = start_ok(files);
  EXPECT_TRUE(old.wait_exit(10s)) << "the leftover daemon still runs";
  auto session = rclone::Session::parse(wrenharbor_testing::read_file(files.dir / "rclone-session.json"));
  ASSERT_TRUE(session);
  EXPECT_NE(session->port, old.port());
}

TEST(RcloneDaemon, ALeftOverDaemonIsAskedToUnmountThenQuitOnlyWhenItAnswers) {
  struct Case {
    int status;  // of every reply of the old daemon
    std::vector<std::string> requests;
  };
  const std::vector<Case> cases = {
      {200, {"POST /rc/noop HTTP/1.1", "POST /mount/unmountall HTTP/1.1", "POST /core/quit HTTP/1.1"}},
      {401, {"POST /rc/noop HTTP/1.1"}},
  };
  for (const auto& c : cases) {
    wrenharbor_testing::CannedHttpServer old(wrenharbor_testing::CannedHttpServer::reply(c.status, "{}"));
    DaemonFiles files;
    rclone::write_private(files.dir / "rclone-session.json", rclone::Session{old.port(), std::string(64, 'e')}.to_json())
        .value();
    auto daemon = start_ok(files);
    EXPECT_EQ(old.request_lines(), c.requests) << c.status;
    // The old daemon was asked with the password of its session file.
    EXPECT_NE(old.last_request().find(rclone::basic_authorization("wrenharbor", std::string(64, 'e'))),
              std::string::npos);
  }
}

TEST(RcloneDaemon, UnusableSessionFilesAreRemovedAndTheStartGoesOn) {
  TempDir old_dir("wrenharbor-other-rcd");
  // A daemon that answers, but not to the password in the file, is left alone.
  wrenharbor_testing::RcloneDaemon other(old_dir.path(), {"acct"});
  const std::vector<std::string> contents = {
      "not json",
      "{\"port\":1}",
      "{\"port\":" + std::to_string(wrenharbor_testing::free_port()) + ",\"pass\":\"abc\"}",
      "{\"port\":" + std::to_string(other.port()) + ",\"pass\":\"" + std::string(64, '0') + "\"}",
  };
  for (const auto& content : contents) {
    DaemonFiles files;
    wrenharbor_testing::write_file(files.dir / "rclone-session.json", content);
    auto daemon = rclone::Rclone::start(files.paths(), loopback());
    ASSERT_TRUE(daemon) << content << ": " << daemon.error().render();
    EXPECT_NE(wrenharbor_testing::read_file(files.dir / "rclone-session.json"), content);
  }
  EXPECT_TRUE(other.running());
}

// A named pipe in the session file's place would hold the start until someone writes into
// it: it is removed like any unusable session file, without waiting.
TEST(RcloneDaemon, APipeAtTheSessionPathDoesNotHoldTheStart) {
  DaemonFiles files;
  const fs::path session_file = files.dir / "rclone-session.json";
  ASSERT_EQ(::mkfifo(session_file.c_str(), 0600), 0);
  // Should the start wait after all, this writer ends the wait after 8 s.
  std::atomic<bool> started{false};
  std::thread unblock([&] {
    const auto until = std::chrono::steady_clock::now() + 8s;
    while (!started && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    if (started) return;
    const int fd = ::open(session_file.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  const auto began = std::chrono::steady_clock::now();
  auto daemon = rclone::Rclone::start(files.paths(), loopback());
  const auto took = std::chrono::steady_clock::now() - began;
  started = true;
  unblock.join();
  ASSERT_TRUE(daemon) << daemon.error().render();
  EXPECT_LT(took, 6s);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(session_file)));
  EXPECT_TRUE(rclone::Session::parse(wrenharbor_testing::read_file(session_file)));
}

// A listening socket on a loopback port that the test holds.
struct HeldPort {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  HeldPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot hold a port");
    port = ntohs(address.sin_port);
  }
  ~HeldPort() { ::close(fd); }
};

TEST(RcloneDaemon, APortTakenBeforeRcloneBindsItIsTriedAgainOnANewPortAndNothingElseIs) {
  HeldPort held;
  const std::string rclone = "'" + wrenharbor_testing::rclone_program().string() + "' \"$@\"";
  // rclone takes the last --rc-addr it is given: these wrappers point it at the held port.
  const std::string taken = " --rc-addr=127.0.0.1:" + std::to_string(held.port);
  struct Case {
    std::string name;
    std::string body;  // after counting the run in "runs"
    bool started;
    std::string status;  // of the failure
    bool once;           // no second run
  };
  const std::vector<Case> cases = {
      {"taken at the first run only", "if [ -e \"$0.tried\" ]; then exec " + rclone + "; fi\n: > \"$0.tried\"\nexec " +
                                          rclone + taken + "\n",
       true, "", false},
      {"taken at every run", "exec " + rclone + taken + "\n", false, "exit status: 1", false},
      {"another early end", "exit 3\n", false, "exit status: 3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DaemonFiles files;
    // What an earlier daemon wrote to the log is no reason to try again.
    wrenharbor_testing::write_file(files.dir / "rclone.log", "bind: address already in use\n");
    fs::path wrapper = files.dir / "rclone-wrapper";
    wrenharbor_testing::write_file(wrapper, "#!/bin/sh\necho run >> \"$0.runs\"\n" + c.body);
    fs::permissions(wrapper, fs::perms::owner_all);
    auto paths = files.paths();
    paths.program = wrapper;
    auto began = std::chrono::steady_clock::now();
    auto daemon = rclone::Rclone::start(paths, loopback());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << "a start that fails at once waited";
    std::string runs = wrenharbor_testing::read_file(files.dir / "rclone-wrapper.runs");
    auto count = std::count(runs.begin(), runs.end(), '\n');
    if (c.once) {
      EXPECT_EQ(count, 1);
    } else {
      EXPECT_GE(count, 2);
    }
    if (c.started) {
      ASSERT_TRUE(daemon) << daemon.error().render();
      EXPECT_EQ(count, 2);
      auto session = rclone::Session::parse(wrenharbor_testing::read_file(files.dir / "rclone-session.json"));
      ASSERT_TRUE(session);
      EXPECT_NE(session->port, held.port);
      EXPECT_TRUE(daemon->client().call("rc/noop", Json::object()));
    } else {
      ASSERT_FALSE(daemon);
      EXPECT_EQ(daemon.error().render(),
                "rclone stopped at start (" + c.status + "). See " + (files.dir / "rclone.log").string());
      EXPECT_FALSE(fs::exists(files.dir / "rclone-session.json"));
    }
  }
}

TEST(RcloneDaemon, AProgramThatCannotRunNamesItself) {
  DaemonFiles files;
  auto paths = files.paths();
  paths.program = files.dir / "no-such-rclone";
  auto daemon = rclone::Rclone::start(paths, loopback());
  ASSERT_FALSE(daemon);
  EXPECT_EQ(daemon.error().outer(), "cannot start \"" + paths.program.string() + "\"");
  EXPECT_EQ(daemon.error().root(), "No such file or directory");
}

TEST(RcloneDaemon, AKilledDaemonIsNoticedButAStoppedOneIsNot) {
  DaemonFiles files;
  auto daemon = start_ok(files);
  EXPECT_EQ(daemon.exited(), std::nullopt);
  EXPECT_EQ(killed(daemon), "signal: 9 (SIGKILL)");
  daemon.stop();
  EXPECT_EQ(daemon.exited(), std::nullopt);

  auto second = start_ok(files);
  second.stop();
  second.stop();  // a second stop does nothing
  EXPECT_EQ(second.exited(), std::nullopt);
  EXPECT_TRUE(gone(second.pid()));
}

TEST(RcloneDaemon, StopAsksTheDaemonToQuitAndKillsOneThatDoesNotAfterFiveSeconds) {
  DaemonFiles files;
  {
    auto daemon = start_ok(files);
    auto began = std::chrono::steady_clock::now();
    daemon.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 4s) << "the daemon did not quit when asked";
    EXPECT_TRUE(gone(daemon.pid()));
  }
  {
    auto daemon = start_ok(files);
    // A frozen daemon takes the connections but answers nothing.
    ::kill(daemon.pid(), SIGSTOP);
    auto began = std::chrono::steady_clock::now();
    daemon.stop();
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, 5s);
    EXPECT_LT(took, 20s);
    EXPECT_TRUE(gone(daemon.pid()));
    EXPECT_FALSE(fs::exists(files.dir / "rclone-session.json"));
  }
}

// The remote-control methods that the daemon logged as called, in their order; rclone logs
// each call at the debug level.
std::vector<std::string> logged_calls(const fs::path& log_file) {
  std::vector<std::string> methods;
  std::string text = wrenharbor_testing::read_file(log_file);
  const std::regex call(R"re(rc: "([^"]+)": with parameters)re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
    methods.push_back((*it)[1]);
  return methods;
}

TEST(RcloneDaemon, StopAsksToUnmountEverythingBeforeItAsksToQuit) {
  DaemonFiles files;
  // rclone takes the last --log-level it is given.
  fs::path wrapper = files.dir / "rclone-debug";
  wrenharbor_testing::write_file(
      wrapper, "#!/bin/sh\nexec '" + wrenharbor_testing::rclone_program().string() + "' \"$@\" --log-level=DEBUG\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  auto paths = files.paths();
  paths.program = wrapper;
  auto daemon = rclone::Rclone::start(paths, loopback());
  ASSERT_TRUE(daemon) << daemon.error().render();
  auto at_start = logged_calls(files.dir / "rclone.log");
  ASSERT_FALSE(at_start.empty()) << "rclone logged no calls; the test cannot see the stop's";
  EXPECT_TRUE(std::all_of(at_start.begin(), at_start.end(), [](const auto& m) { return m == "rc/noop"; }));

  auto began = std::chrono::steady_clock::now();
  daemon->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 4s) << "the daemon did not quit when asked";
  EXPECT_TRUE(gone(daemon->pid()));
  auto calls = logged_calls(files.dir / "rclone.log");
  ASSERT_GE(calls.size(), at_start.size());
  std::vector<std::string> by_stop(calls.begin() + static_cast<std::ptrdiff_t>(at_start.size()), calls.end());
  EXPECT_EQ(by_stop, (std::vector<std::string>{"mount/unmountall", "core/quit"}));
}

TEST(RcloneDaemon, ADaemonThatNeverAnswersFailsTheStartAfterFifteenSecondsAndIsKilled) {
  DaemonFiles files;
  // Runs, but listens on nothing.
  fs::path mute = files.dir / "mute-rclone";
  wrenharbor_testing::write_file(mute, "#!/bin/sh\necho $$ >> \"$0.pids\"\nexec sleep 120\n");
  fs::permissions(mute, fs::perms::owner_all);
  auto paths = files.paths();
  paths.program = mute;
  auto began = std::chrono::steady_clock::now();
  auto daemon = rclone::Rclone::start(paths, loopback());
  auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(daemon);
  EXPECT_EQ(daemon.error().render(), "rclone did not answer in 15 seconds. See " + paths.log_file.string());
  // The 15 s of waiting, then the stop's 5 s before it kills the process.
  EXPECT_GE(took, 15s);
  EXPECT_LT(took, 23s);
  std::string pids = wrenharbor_testing::read_file(files.dir / "mute-rclone.pids");
  ASSERT_EQ(std::count(pids.begin(), pids.end(), '\n'), 1) << "a start that got no answer was tried again";
  EXPECT_TRUE(gone(static_cast<pid_t>(std::stol(pids))));
  EXPECT_FALSE(fs::exists(paths.session_file));
}

TEST(RcloneDaemon, DroppingTheHandleStopsTheDaemon) {
  DaemonFiles files;
  pid_t pid = -1;
  {
    auto daemon = start_ok(files);
    pid = daemon.pid();
    rclone::Rclone moved = std::move(daemon);
    EXPECT_EQ(moved.pid(), pid);
  }
  EXPECT_TRUE(gone(pid));
}

TEST(RcloneDaemon, ADaemonReapedElsewhereCountsAsEndedAndIsNeverKilledAgain) {
  DaemonFiles files;
  // A program that ignores SIGCHLD has its children reaped by the system.
  auto previous = ::signal(SIGCHLD, SIG_IGN);
  {
    auto daemon = start_ok(files);
    EXPECT_EQ(daemon.exited(), std::nullopt);
    EXPECT_EQ(killed(daemon), "exit status: unknown");
    auto began = std::chrono::steady_clock::now();
    daemon.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  }
  ::signal(SIGCHLD, previous);
}

}  // namespace
