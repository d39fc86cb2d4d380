// The whole Nextcloud login flow through the engine: a loopback server serves the flow's
// start and poll addresses and the user query, and behind them "rclone serve webdav" is the
// account's data side; the account made at the end syncs.
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "forms_fixture.hpp"
#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_testing/http_server.hpp"
#include "wrenharbor_testing/process.hpp"

namespace forms_tests {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using wrenharbor_testing::CannedHttpServer;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;

constexpr const char* app_password = "app-pass-Zq9x";

// "rclone serve webdav" of a folder below the WebDAV path of the Nextcloud user, with the
// login name and app password as its only login.
class WebDav {
 public:
  WebDav(const fs::path& folder, const std::string& user) {
    port_ = wrenharbor_testing::free_port();
    const auto env = wrenharbor_core::rclone::child_environment(wrenharbor_testing::loopback_env());
    auto pid = wrenharbor_core::rclone::spawn_child(
        wrenharbor_testing::rclone_program(),
        {"serve", "webdav", "--addr", "127.0.0.1:" + std::to_string(port_), "--baseurl",
         "/remote.php/dav/files/" + user, "--user", "marta", "--pass", app_password, "--dir-cache-time", "0s",
         "--config", (dir_ / "none.conf").string(), "--cache-dir", (dir_ / "cache").string(), folder.string()},
        env);
    if (!pid) throw std::runtime_error(pid.error().render());
    pid_ = *pid;
    for (int i = 0; i < 200; ++i) {
      if (wrenharbor_testing::accepts(port_)) return;
      std::this_thread::sleep_for(50ms);
    }
    wrenharbor_testing::stop_child(pid_);  // the destructor does not run after a throw
    throw std::runtime_error("rclone serve webdav did not start");
  }
  ~WebDav() { wrenharbor_testing::stop_child(pid_); }
  WebDav(const WebDav&) = delete;
  WebDav& operator=(const WebDav&) = delete;

  // Passes one whole request on and gives back the whole answer; the connection closes
  // after each, as the front server's own answers do.
  std::string forward(const std::string& request) const {
    const auto head_end = request.find("\r\n\r\n");
    std::string head = request.substr(0, head_end);
    std::string rewritten;
    for (std::size_t at = 0; at <= head.size();) {
      auto end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      const std::string line = head.substr(at, end - at);
      if (!line.starts_with("Connection:")) rewritten += line + "\r\n";
      at = end + 2;
    }
    rewritten += "Connection: close\r\n\r\n";
    rewritten += request.substr(head_end + 4);
    const int fd = wrenharbor_testing::connect_loopback(port_);
    if (fd < 0) return CannedHttpServer::reply(502, "{}");
    ::send(fd, rewritten.data(), rewritten.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
  }

 private:
  wrenharbor_testing::TempDir dir_{"wrenharbor-webdav"};
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// A Nextcloud server on loopback: the login flow, the user query and, below
// /remote.php/dav/, the WebDAV data side. The poll answers 404 `pending` times first.
struct Nextcloud {
  std::atomic<int> pending{1};
  std::atomic<bool> approve{true};
  std::string user_id = "marta";
  wrenharbor_testing::TempDir files{"wrenharbor-nextcloud"};
  WebDav dav{files.path(), "marta"};
  CannedHttpServer http{[this](const std::string& request) { return answer(request); }};

  std::string base() const { return http.base(); }

  // Nextcloud works out a file's hash when asked after an upload, which rclone does for
  // this vendor; "rclone serve webdav" cannot, so the front server answers as Nextcloud.
  std::string recalculated_hash(const std::string& line) const {
    const std::size_t start = std::string("PATCH /remote.php/dav/files/marta/").size();
    const std::string name = line.substr(start, line.rfind(' ') - start);
    std::string content;
    try {
      content = read_file(files.path() / name);
    } catch (const std::exception&) {
      return CannedHttpServer::reply(404, "{}");
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha1(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
      static constexpr char digits[] = "0123456789abcdef";
      hex += digits[digest[i] >> 4];
      hex += digits[digest[i] & 15];
    }
    return "HTTP/1.1 204 No Content\r\nOC-Checksum: SHA1:" + hex + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }

  std::string answer(const std::string& request) {
    const std::string line = request.substr(0, request.find("\r\n"));
    if (line == "POST /index.php/login/v2 HTTP/1.1")
      return CannedHttpServer::reply(200, R"({"login":")" + base() + R"(/login/v2/flow/abc","poll":{"endpoint":")" +
                                              base() + R"(/login/v2/poll","token":"poll-token"}})");
    if (line == "POST /login/v2/poll HTTP/1.1") {
      if (!approve || pending.fetch_sub(1) > 0) return CannedHttpServer::reply(404, "[]");
      return CannedHttpServer::reply(
          200, R"({"server":")" + base() + R"(","loginName":"marta","appPassword":")" + app_password + R"("})");
    }
    if (line == "GET /ocs/v2.php/cloud/user?format=json HTTP/1.1")
      return CannedHttpServer::reply(200, R"({"ocs":{"data":{"id":")" + user_id + R"("}}})");
    if (line.starts_with("PATCH /remote.php/dav/files/marta/")) return recalculated_hash(line);
    if (line.find(" /remote.php/dav/") != std::string::npos) return dav.forward(request);
    return CannedHttpServer::reply(404, "{}");
  }
};

bool idle_after_error(const std::vector<Event>& events) { return has_error(events); }

const signin::SignInStep::InBrowser* page(const std::vector<Event>& events) {
  for (const auto& event : events)
    if (const auto* step = event.get<Event::SignIn>())
      if (const auto* browser = step->step.get<signin::SignInStep::InBrowser>(); browser && browser->url)
        return browser;
  return nullptr;
}

TEST(NextcloudLoginFlow, TheApprovedLoginBecomesAnAccountWhoseSyncRuns) {
  Nextcloud server;
  write_file(server.files.path() / "Notes" / "online.txt", "from the cloud");
  Forms fx;
  const auto started = fx.handle(Command::ConnectAccount{"nextcloud", " " + server.base() + "/ "});
  ASSERT_THAT(steps(started), ElementsAre(signin::SignInStep{signin::SignInStep::InBrowser{}}));
  EXPECT_THAT(reports(started), ElementsAre("info -: Sign in to Nextcloud in the browser window that opens."));

  const auto flow = fx.pump([&](const std::vector<Event>& seen) {
    return fx.engine().settings.account("nextcloud") != nullptr || has_error(seen);
  });
  ASSERT_FALSE(has_error(flow)) << ::testing::PrintToString(reports(flow));
  const auto* opened = page(flow);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(*opened->url, server.base() + "/login/v2/flow/abc");

  // The remote reaches the user's WebDAV folder with the login name and the app password,
  // which rclone holds obscured; no event ever showed it.
  const json options = fx.remote("nextcloud");
  EXPECT_EQ(options["url"], server.base() + "/remote.php/dav/files/marta");
  EXPECT_EQ(options["vendor"], "nextcloud");
  EXPECT_EQ(options["user"], "marta");
  EXPECT_NE(options["pass"], app_password);
  EXPECT_THAT(read_file(fx.settings_dir() / "rclone.conf"), ::testing::Not(HasSubstr(app_password)));
  EXPECT_FALSE(shows(fx.all_events(), app_password));
  EXPECT_FALSE(shows(fx.all_events(), "poll-token"));

  // The account syncs with the server's files: the folder listed at the sign-in is kept.
  EXPECT_THAT(fx.engine().settings.account("nextcloud")->pending_pin, ElementsAre("Notes"));
  write_file(fx.engine().settings.account("nextcloud")->local_dir / "here.txt", "from this computer");
  fx.handle(Command::StartAfterSelection{"nextcloud"});
  fx.engine().runtimes.at("nextcloud").requested = true;
  const auto synced = fx.until_sync_ends();
  const auto* account = fx.engine().settings.account("nextcloud");
  ASSERT_NE(account, nullptr);
  EXPECT_THAT(reports(synced), ::testing::Not(Contains(HasSubstr("error"))));
  EXPECT_EQ(read_file(server.files.path() / "here.txt"), "from this computer");
  EXPECT_EQ(read_file(account->local_dir / "Notes" / "online.txt"), "from the cloud");
}

TEST(NextcloudLoginFlow, SigningInAgainAsAnotherUserIsRefusedAndTheRemoteStays) {
  Nextcloud server;
  Forms fx;
  fx.handle(Command::ConnectAccount{"nextcloud", server.base()});
  fx.pump([&](const std::vector<Event>& seen) {
    return fx.engine().settings.account("nextcloud") != nullptr || has_error(seen);
  });
  ASSERT_NE(fx.engine().settings.account("nextcloud"), nullptr);
  const json before = fx.remote("nextcloud");

  server.user_id = "other user";
  server.pending = 0;
  fx.handle(Command::SignInAgain{"nextcloud"});
  const auto events = fx.pump(idle_after_error);
  EXPECT_THAT(reports(events),
              Contains("error nextcloud: Cannot sign in again: this is a different Nextcloud account. Sign in with "
                       "the account that you used before."));
  EXPECT_EQ(fx.remote("nextcloud"), before);
  EXPECT_FALSE(fx.engine().sign_in.has_value());
}

TEST(NextcloudLoginFlow, CancelEndsThePollingAndLeavesRcloneUntouched) {
  Nextcloud server;
  server.approve = false;
  Forms fx;
  fx.handle(Command::ConnectAccount{"nextcloud", server.base()});
  fx.pump([](const std::vector<Event>& seen) { return page(seen) != nullptr; });

  const auto asked = std::chrono::steady_clock::now();
  fx.handle(Command::CancelSignIn{});
  const auto events = fx.pump(idle_after_error, 10s);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);  // within one pause and one poll
  EXPECT_THAT(reports(events), ElementsAre("error -: Cannot connect the account: You stopped the sign-in."));
  EXPECT_TRUE(steps(events).back().is_idle());
  EXPECT_EQ(fx.remote("nextcloud"), json::object());

  // A page address that arrives after the run has ended is dropped.
  EXPECT_TRUE(fx.handle(Command::LoginFlowUrl{server.base() + "/late"}).empty());
}

TEST(NextcloudLoginFlow, OnlyWebPagesAreOpened) {
  Forms fx;
  engine::SignInRun run;
  run.remote = "nextcloud";
  run.provider = "nextcloud";
  run.cancel = std::make_shared<std::atomic<bool>>(false);
  fx.engine().sign_in = run;
  EXPECT_TRUE(fx.handle(Command::LoginFlowUrl{"file:///etc/passwd"}).empty());
  EXPECT_TRUE(fx.handle(Command::LoginFlowUrl{"javascript:alert(1)"}).empty());
  EXPECT_EQ(steps(fx.handle(Command::LoginFlowUrl{"https://cloud.example.com/login/v2/flow/x"})).size(), 1u);
}

}  // namespace
}  // namespace forms_tests
