#pragma once
// A real OpenSSH server for tests: sshd on a free 127.0.0.1 port with its own host keys,
// configuration and log, and a user made for the test with a password, whose home is a
// temporary folder. It needs root (to make the user and to run sshd); without root the
// caller skips. The user and every process go with the value.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_testing/process.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace forms_tests {

class OpenSsh {
 public:
  static bool available() { return ::geteuid() == 0 && std::filesystem::exists("/usr/sbin/sshd"); }

  OpenSsh() {
    std::random_device random;
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    user_ = "whtest";
    password_ = "Pw";
    for (int i = 0; i < 8; ++i) user_ += letters[random() % 26];
    for (int i = 0; i < 16; ++i) password_ += letters[random() % letters.size()];
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
    home_ = dir_ / user_;
    std::filesystem::create_directories("/run/sshd");
    shell("useradd -M -s /bin/sh -d '" + home_.string() + "' " + user_);
    made_user_ = true;
    shell("mkdir -m 0755 '" + home_.string() + "' && chown " + user_ + ": '" + home_.string() + "'");
    shell("echo '" + user_ + ":" + password_ + "' | chpasswd");
    for (const char* key : {"host_a", "host_b"})
      shell("ssh-keygen -q -t ed25519 -N '' -C test -f '" + (dir_ / key).string() + "'");
    port_ = wrenharbor_testing::free_port();
    start("host_a", true);
  }
  ~OpenSsh() {
    stop();
    if (made_user_) (void)std::system(("userdel " + user_ + " >/dev/null 2>&1").c_str());
  }
  OpenSsh(const OpenSsh&) = delete;
  OpenSsh& operator=(const OpenSsh&) = delete;

  // (Re)starts sshd with the host key "host_a" or "host_b"; `passwords` off allows keys only.
  void start(const std::string& host_key, bool passwords) {
    stop();
    const std::string config = "Port " + std::to_string(port_) +
                               "\nListenAddress 127.0.0.1\nHostKey " + (dir_ / host_key).string() +
                               "\nPidFile none\nUsePAM no\nPasswordAuthentication " + (passwords ? "yes" : "no") +
                               "\nKbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                               "AuthorizedKeysFile .ssh/authorized_keys\nStrictModes yes\nAllowUsers " +
                               user_ + "\nSubsystem sftp internal-sftp\nLogLevel VERBOSE\n";
    wrenharbor_testing::write_file(dir_ / "sshd_config", config);
    // Each start logs anew, so a test reads what this server saw.
    std::filesystem::remove(log_file());
    auto pid = wrenharbor_core::rclone::spawn_child(
        "/usr/sbin/sshd", {"-D", "-f", (dir_ / "sshd_config").string(), "-E", log_file().string()},
        wrenharbor_core::rclone::child_environment({}));
    if (!pid) throw std::runtime_error(pid.error().render());
    pid_ = *pid;
    for (int i = 0; i < 200; ++i) {
      if (accepts()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("sshd did not start: " + log());
  }

  std::uint16_t port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path dir() const { return dir_.path(); }
  std::filesystem::path log_file() const { return dir_ / "sshd.log"; }
  // What sshd logged since its last start.
  std::string log() const {
    try {
      return wrenharbor_testing::read_file(log_file());
    } catch (const std::exception&) {
      return {};
    }
  }
  std::string authorized_keys() const {
    try {
      return wrenharbor_testing::read_file(home_ / ".ssh" / "authorized_keys");
    } catch (const std::exception&) {
      return {};
    }
  }
  // "SHA256:..." of a host key, as ssh-keygen shows it.
  std::string fingerprint(const std::string& host_key) const {
    auto shown = wrenharbor_core::rclone::run_capture(
        "/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", (dir_ / (host_key + ".pub")).string()},
        wrenharbor_core::rclone::child_environment({}));
    if (!shown) throw std::runtime_error(shown.error().render());
    const auto start = shown->find("SHA256:");
    return shown->substr(start, shown->find(' ', start) - start);
  }

 private:
  static void shell(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  bool accepts() const { return wrenharbor_testing::accepts(port_); }
  void stop() { wrenharbor_testing::stop_child(pid_); }

  wrenharbor_testing::TempDir dir_{"wrenharbor-sshd"};
  std::string user_;
  std::string password_;
  std::filesystem::path home_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool made_user_ = false;
};

}  // namespace forms_tests
