#pragma once
// An engine started on the test's thread over a real rclone daemon, with one account whose
// online side is a second temporary folder reached through a `type = local` remote.
//
// The account's remote path is the cloud folder's absolute path without its leading "/",
// and the test process works in "/", so the daemon it starts resolves "acct:<path>/" to
// exactly that folder.

#include <unistd.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../engine/engine_fixture.hpp"
#include "../sftp_server.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_testing/http_server.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace online_tests {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
namespace ondemand = wrenharbor_core::ondemand;
namespace settings = wrenharbor_core::settings;
using engine::Event;
using namespace std::chrono_literals;

inline void set_mtime(const fs::path& file, std::int64_t sec, long nsec = 0) {
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("utimensat");
}

class Online {
 public:
  // `remotes` go into rclone.conf as written (the account's own local remote is added).
  // `account_config`, when given, is the account's own remote section instead of the local
  // one; the account's remote path is then empty.
  explicit Online(const std::string& provider = "onedrive", const std::string& extra_config = "",
                  wrenharbor_core::rclone::EnvPairs env = {}, const std::string& account_config = "") {
    if (::chdir("/") != 0) throw std::runtime_error("chdir /");
    fs::create_directories(cloud_);
    home_.write_settings({{"acct", "Acct"}});
    wrenharbor_testing::write_file(
        home_.settings_dir() / "rclone.conf",
        (account_config.empty() ? wrenharbor_testing::local_remotes_config({"acct"}) : account_config) + "\n" +
            extra_config);
    for (auto& pair : engine_test::loopback()) env.push_back(pair);
    auto started = engine::Engine::start(engine::Emitter(events_.first, {}), commands_.first,
                                         wrenharbor_testing::rclone_program(), env);
    if (!started) throw std::runtime_error(started.error().render());
    engine_.emplace(std::move(*started));
    settings::Account& a = account();
    a.provider = provider;
    a.remote_path = account_config.empty() ? cloud_.string().substr(1) : std::string();
    fs::create_directories(a.local_dir);
    drain();
  }

  engine::Engine& engine() { return *engine_; }
  settings::Account& account() { return engine_->settings.accounts.at(0); }
  const fs::path& local() { return account().local_dir; }
  const fs::path& cloud() const { return cloud_; }
  fs::path home() const { return home_.path(); }
  fs::path settings_dir() const { return home_.settings_dir(); }

  // The record on disk, and a record saved for the account.
  ondemand::OnDemand record() {
    auto loaded = ondemand::OnDemand::load(ondemand::OnDemand::file("acct"));
    if (!loaded) throw std::runtime_error(loaded.error().render());
    return *loaded;
  }
  void save(const ondemand::OnDemand& record) {
    if (!record.save(ondemand::OnDemand::file("acct"))) throw std::runtime_error("cannot save the record");
  }

  std::vector<Event> drain() {
    std::vector<Event> seen;
    while (auto event = events_.second.try_recv()) seen.push_back(std::move(*event));
    return seen;
  }
  // The texts of the Info and Error events, in order, each marked "info: " or "error: ".
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& event : drain()) {
      if (const auto* info = event.get<Event::Info>()) out.push_back("info: " + info->text);
      if (const auto* error = event.get<Event::Error>()) out.push_back("error: " + error->text);
    }
    return out;
  }

  // Polls the downloads as the tick does until none runs (30 s at most); the events seen.
  std::vector<Event> finish_downloads() {
    std::vector<Event> seen;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!engine_->downloads.empty() && std::chrono::steady_clock::now() < deadline) {
      engine_->poll_downloads();
      for (auto& e : drain()) seen.push_back(std::move(e));
      if (!engine_->downloads.empty()) std::this_thread::sleep_for(50ms);
    }
    if (!engine_->downloads.empty()) throw std::runtime_error("a download did not end");
    return seen;
  }

 private:
  engine_test::Home home_;
  wrenharbor_testing::TempDir cloud_dir_{"wrenharbor-cloud"};
  fs::path cloud_ = cloud_dir_.path() / "cloud";
  std::pair<engine::Sender<Event>, engine::Receiver<Event>> events_ = engine::channel<Event>();
  std::pair<engine::Sender<engine::Command>, engine::Receiver<engine::Command>> commands_ =
      engine::channel<engine::Command>();
  std::optional<engine::Engine> engine_;
};

// For as long as it lives, the engine's remote-control calls go to a small server that
// answers every one of them with the same JSON body and status (for replies that rclone
// itself does not give); the daemon's own client comes back afterwards.
class CannedRclone {
 public:
  CannedRclone(engine::Engine& engine, const std::string& body, int status = 200)
      : engine_(engine),
        server_(wrenharbor_testing::CannedHttpServer::reply(status, body)),
        saved_(server_.port(), "pw", std::chrono::seconds(10)) {
    std::swap(engine_.rclone.client(), saved_);
  }
  ~CannedRclone() { std::swap(engine_.rclone.client(), saved_); }
  CannedRclone(const CannedRclone&) = delete;
  CannedRclone& operator=(const CannedRclone&) = delete;
  std::vector<std::string> request_lines() { return server_.request_lines(); }

 private:
  engine::Engine& engine_;
  wrenharbor_testing::CannedHttpServer server_;
  wrenharbor_core::rclone::Client saved_;
};

using test_servers::SftpServer;

inline std::vector<std::string> texts(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) {
    if (const auto* info = event.get<Event::Info>()) out.push_back("info: " + info->text);
    if (const auto* error = event.get<Event::Error>()) out.push_back("error: " + error->text);
  }
  return out;
}

// An online-only file with its placeholder and record.
inline void one_placeholder(Online& o, const std::string& path, const std::string& content) {
  o.account().online_only = {"Docs"};
  wrenharbor_testing::write_file(o.cloud() / path, content);
  wrenharbor_testing::write_file(o.local() / (path + ".wrenharbor"), "");
  ondemand::OnDemand record;
  record.open_folders = {"Docs"};
  record.online_files = {path};
  o.save(record);
}

}  // namespace online_tests
