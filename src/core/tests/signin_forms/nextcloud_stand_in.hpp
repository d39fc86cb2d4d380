#pragma once
// A Nextcloud server on loopback for the login flow: the flow's start and poll addresses and
// the user query, with "rclone serve webdav" behind /remote.php/dav/ as the account's data side.
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_testing/http_server.hpp"
#include "wrenharbor_testing/process.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace forms_tests {

namespace nextcloud_stand_in {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wrenharbor_testing::CannedHttpServer;
using wrenharbor_testing::read_file;
inline constexpr const char* app_password = "app-pass-Zq9x";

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

}  // namespace nextcloud_stand_in

using nextcloud_stand_in::app_password;
using nextcloud_stand_in::Nextcloud;
using nextcloud_stand_in::WebDav;

}  // namespace forms_tests
