// The HTTPS agent of the provider web services checks the server's certificate.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_testing/http_server.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace rclone = wrenharbor_core::rclone;
using namespace std::chrono_literals;

// "openssl s_server" with a self-signed certificate for localhost on a loopback port.
class SelfSignedServer {
 public:
  SelfSignedServer() {
    fs::path key = dir_ / "key.pem";
    fs::path cert = dir_ / "cert.pem";
    // The certificate names localhost, the host that url() uses, so a refusal comes from the
    // missing trust and not from a wrong name. With -nodes the key has no passphrase, so the
    // server can start without a prompt.
    auto made = rclone::run_capture("/usr/bin/openssl",
                                    {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                                     "-days", "1", "-keyout", key.string(), "-out", cert.string()},
                                    rclone::child_environment({}));
    if (!made || !fs::exists(cert)) throw std::runtime_error("openssl could not make a certificate");
    port_ = wrenharbor_testing::free_port();
    auto pid = rclone::spawn_child("/usr/bin/openssl",
                                   {"s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert", cert.string(),
                                    "-key", key.string(), "-www", "-quiet"},
                                   rclone::child_environment({}));
    if (!pid) throw std::runtime_error(pid.error().render());
    pid_ = *pid;
    // Ready once a plain TCP request gets any answer at all.
    rclone::HttpAgent probe(std::chrono::milliseconds(500));
    for (int i = 0; i < 100; ++i) {
      auto reply = probe.request("GET", "http://127.0.0.1:" + std::to_string(port_) + "/", {}, std::nullopt);
      // Matches both "Connect" and "connect" in the error text. An error without it means that
      // something answered, as when the TLS port rejects a plain request, and that is enough.
      if (reply || reply.error().render().find("onnect") == std::string::npos) return;
      std::this_thread::sleep_for(50ms);
    }
  }
  ~SelfSignedServer() {
    ::kill(pid_, SIGKILL);
    // The wait after the kill reaps the child. It also makes sure the server has ended before dir_
    // with its key files is destroyed, since members go after this body.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::string url() const { return "https://localhost:" + std::to_string(port_) + "/"; }

 private:
  wrenharbor_testing::TempDir dir_{"wrenharbor-tls"};
  std::uint16_t port_ = 0;
  // The destructor runs only after the constructor has finished, so kill does not see this -1,
  // which would address every process the user may signal.
  pid_t pid_ = -1;
};

TEST(HttpAgent, RefusesAServerThatTheSystemDoesNotTrust) {
  if (!fs::exists("/usr/bin/openssl")) GTEST_SKIP() << "no openssl program";
  SelfSignedServer server;
  auto agent = rclone::http_agent(10s);
  auto began = std::chrono::steady_clock::now();
  auto reply = agent.request("GET", server.url(), {}, std::nullopt);
  ASSERT_FALSE(reply) << "a self-signed certificate was accepted, status " << reply->status;
  // Looking for the word keeps a refused connection from passing as a refused certificate, and the
  // time check below does the same for a timeout.
  EXPECT_NE(reply.error().render().find("certificate"), std::string::npos) << reply.error().render();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
}

TEST(HttpAgent, HandsBackRepliesOfEveryStatusAndTimesOut) {
  wrenharbor_testing::CannedHttpServer teapot(wrenharbor_testing::CannedHttpServer::reply(418, "{\"a\":1}"));
  auto agent = rclone::http_agent(5s);
  // The same agent asks twice, so it must stay usable after a reply. A status such as 418 is a
  // reply and not an error.
  for (int i = 0; i < 2; ++i) {
    auto reply = agent.request("GET", teapot.base() + "/x", {"X-Test: yes"}, std::nullopt);
    ASSERT_TRUE(reply) << reply.error().render();
    EXPECT_EQ(reply->status, 418);
    EXPECT_EQ(reply->body, "{\"a\":1}");
  }
  EXPECT_NE(teapot.last_request().find("X-Test: yes\r\n"), std::string::npos);

  wrenharbor_testing::CannedHttpServer silent("", true);
  rclone::HttpAgent quick(std::chrono::milliseconds(300));
  auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(quick.request("POST", silent.base() + "/", {}, std::string("{}")));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
}

}  // namespace
