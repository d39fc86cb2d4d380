#pragma once
// A real SFTP server for tests: "rclone serve sftp" of a folder on 127.0.0.1, user "tester"
// with the password "secret", stopped with the test.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_testing/process.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace test_servers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// "rclone serve sftp" of a folder on 127.0.0.1: a backend with 1 s time precision, and
// without hashes for a remote that sets disable_hashcheck.
class SftpServer {
 public:
  explicit SftpServer(const fs::path& folder) {
    port_ = wrenharbor_testing::free_port();
    const auto env = wrenharbor_core::rclone::child_environment(wrenharbor_testing::loopback_env());
    const auto program = wrenharbor_testing::rclone_program();
    auto obscured = wrenharbor_core::rclone::run_capture(program, {"obscure", "secret"}, env);
    if (!obscured) throw std::runtime_error(obscured.error().render());
    obscured_ = *obscured;
    while (!obscured_.empty() && (obscured_.back() == '\n' || obscured_.back() == '\r')) obscured_.pop_back();
    auto pid = wrenharbor_core::rclone::spawn_child(
        program,
        {"serve", "sftp", "--addr", "127.0.0.1:" + std::to_string(port_), "--user", "tester", "--pass", "secret",
         "--dir-cache-time", "0s", "--config", (dir_ / "none.conf").string(), "--cache-dir", (dir_ / "cache").string(),
         folder.string()},
        env);
    if (!pid) throw std::runtime_error(pid.error().render());
    pid_ = *pid;
    for (int i = 0; i < 200; ++i) {
      if (accepts()) return;
      std::this_thread::sleep_for(50ms);
    }
    stop();
    throw std::runtime_error("rclone serve sftp did not start");
  }
  ~SftpServer() { stop(); }
  SftpServer(const SftpServer&) = delete;
  SftpServer& operator=(const SftpServer&) = delete;
  std::uint16_t port() const { return port_; }
  // The section of an sftp remote for this server.
  std::string remote(const std::string& name) const {
    return "[" + name + "]\ntype = sftp\nhost = 127.0.0.1\nport = " + std::to_string(port_) +
           "\nuser = tester\npass = " + obscured_ + "\nshell_type = none\ndisable_hashcheck = true\n";
  }

 private:
  void stop() { wrenharbor_testing::stop_child(pid_); }
  bool accepts() const { return wrenharbor_testing::accepts(port_); }

  wrenharbor_testing::TempDir dir_{"wrenharbor-sftp"};
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string obscured_;
};

}  // namespace test_servers
