#pragma once
// Sign-in tests: an engine on the test's thread over a real rclone daemon (the bisync
// fixture), the commands that its worker threads post, and small servers on 127.0.0.1 that
// play a provider's sign-in (authorization and token addresses), its data service (HiDrive's
// API, which rclone reaches through the remote's own "endpoint" option) and Microsoft Graph.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../bisync/stand_in.hpp"
#include "../commands/commands_fixture.hpp"
#include "wrenharbor_testing/http_server.hpp"

namespace signin_tests {

using namespace bisync_tests;
using engine::Command;
using wrenharbor_core::rclone::Json;
using wrenharbor_core::signin::SignInStep;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using commands_tests::handle;
using commands_tests::reports;

// The sign-in steps in order, each as a short text: "idle", "working", "browser",
// "question config_is_local", "drives d1,d2"; the account follows after "@" when present.
inline std::vector<std::string> steps(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) {
    const auto* sign_in = event.get<Event::SignIn>();
    if (!sign_in) continue;
    const SignInStep& step = sign_in->step;
    std::string text;
    std::optional<std::string> account;
    if (step.is_idle()) text = "idle";
    if (const auto* working = step.get<SignInStep::Working>()) text = "working", account = working->account;
    if (const auto* browser = step.get<SignInStep::InBrowser>()) text = "browser", account = browser->account;
    if (const auto* question = step.get<SignInStep::Question>()) text = "question " + question->name, account = question->account;
    if (const auto* pick = step.get<SignInStep::PickDrive>()) {
      text = "drives";
      for (std::size_t i = 0; i < pick->drives.size(); ++i) text += (i ? "," : " ") + pick->drives[i].id;
      account = pick->account;
    }
    out.push_back(account ? text + "@" + *account : text);
  }
  return out;
}

// Every text of the events, for the test that no secret reaches the window.
inline std::string event_texts(const std::vector<Event>& events) {
  std::string out;
  for (const auto& event : events) {
    if (const auto* info = event.get<Event::Info>()) out += info->text + "\n";
    if (const auto* error = event.get<Event::Error>()) out += error->text + "\n";
    if (const auto* sign_in = event.get<Event::SignIn>()) {
      if (const auto* question = sign_in->step.get<SignInStep::Question>())
        out += question->name + question->help + question->error + "\n";
    }
  }
  return out;
}

inline Json rc(Bisync& fx, const std::string& method, const Json& params = Json::object()) {
  auto reply = fx.engine().rclone.client().call(method, params);
  if (!reply) throw std::runtime_error(reply.error().render());
  return *reply;
}

// The remote's options as rclone reads them ({} for a missing remote).
inline Json remote(Bisync& fx, const std::string& name) { return rc(fx, "config/get", Json{{"name", name}}); }

inline std::string text_of(const Json& options, const std::string& key) {
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline std::string file_text(const fs::path& file) {
  std::error_code code;
  if (!fs::exists(file, code)) return {};
  return read_file(file);
}

inline std::string rclone_conf(Bisync& fx) { return file_text(fx.settings_dir() / "rclone.conf"); }
inline std::string rclone_log(Bisync& fx) { return file_text(fx.settings_dir() / "rclone.log"); }
inline std::string settings_file(Bisync& fx) { return file_text(fx.settings_dir() / "settings.toml"); }

// Hands the engine's own commands (the browser worker's result) to a queue of the test.
class Worker {
 public:
  explicit Worker(Bisync& fx) : fx_(fx) { fx_.engine().commands = channel_.first; }

  // Handles posted commands and ticks, as the engine loop does, until the predicate holds;
  // the events seen meanwhile. Throws after `limit`.
  template <class Done>
  std::vector<Event> until(Done done, std::chrono::milliseconds limit = 60s) {
    std::vector<Event> seen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto command = channel_.second.recv_for(100ms)) {
        if (command->get<Command::BrowserSignInDone>()) ++done_count_;
        fx_.engine().handle(*command);
      }
      fx_.engine().tick();
      for (auto& event : fx_.drain()) seen.push_back(std::move(event));
      if (done(seen)) return seen;
    }
    throw std::runtime_error("the sign-in did not reach the awaited step");
  }
  // Until the browser worker's result was handled.
  std::vector<Event> until_done(std::chrono::milliseconds limit = 60s) {
    const int before = done_count_;
    return until([&](const std::vector<Event>&) { return done_count_ > before; }, limit);
  }

 private:
  Bisync& fx_;
  std::pair<engine::Sender<Command>, engine::Receiver<Command>> channel_ = engine::channel<Command>();
  int done_count_ = 0;
};

// rclone's browser sign-in waits for the provider on this port of this computer; one sign-in
// at a time can use it, also across test programs.
inline constexpr std::uint16_t oauth_port = 53682;

inline bool port_free(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// Waits until no other sign-in (of this or another test program) holds the port.
inline void wait_for_oauth_port(std::chrono::seconds limit = 180s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!port_free(oauth_port)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("port 53682 stays busy");
    std::this_thread::sleep_for(250ms);
  }
}

// The value of one query parameter, percent-decoded.
inline std::string query_value(const std::string& target, const std::string& name) {
  const auto query = target.find('?');
  if (query == std::string::npos) return {};
  std::string rest = target.substr(query + 1);
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t end = rest.find('&', at);
    if (end == std::string::npos) end = rest.size();
    const std::string pair = rest.substr(at, end - at);
    if (pair.starts_with(name + "=")) {
      std::string raw = pair.substr(name.size() + 1);
      std::string out;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
          out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += raw[i] == '+' ? ' ' : raw[i];
        }
      }
      return out;
    }
    at = end + 1;
  }
  return {};
}

// The provider's sign-in on loopback: "/authorize" sends the browser back to rclone's
// callback with a code, "/token" trades it for a token (or fails, when told to).
class OAuthServer {
 public:
  explicit OAuthServer(std::string access_token = "access-SECRET-0123", int token_status = 200)
      : access_token_(std::move(access_token)),
        token_status_(token_status),
        server_([this](const std::string& request) { return answer(request); }) {}

  std::string base() const { return server_.base(); }
  wrenharbor_core::engine::Options options() const {
    return {{"auth_url", base() + "/authorize"}, {"token_url", base() + "/token"}};
  }
  const std::string& access_token() const { return access_token_; }
  std::vector<std::string> request_lines() { return server_.request_lines(); }

 private:
  std::string answer(const std::string& request) {
    const std::string line = request.substr(0, request.find("\r\n"));
    const std::string target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    if (target.starts_with("/authorize")) {
      const std::string location =
          query_value(target, "redirect_uri") + "?code=the-code&state=" + query_value(target, "state");
      return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    if (target.starts_with("/token")) {
      if (token_status_ != 200)
        return wrenharbor_testing::CannedHttpServer::reply(token_status_,
                                                           R"({"error":"invalid_grant","error_description":"no"})");
      const Json token{{"access_token", access_token_},
                       {"token_type", "Bearer"},
                       {"refresh_token", "refresh-SECRET-4567"},
                       {"expires_in", 3600}};
      return wrenharbor_testing::CannedHttpServer::reply(200, token.dump());
    }
    return wrenharbor_testing::CannedHttpServer::reply(404, "{}");
  }

  std::string access_token_;
  int token_status_;
  wrenharbor_testing::CannedHttpServer server_;
};

// HiDrive's API as far as rclone lists a folder: the root's "meta" and its members.
class HiDriveServer {
 public:
  explicit HiDriveServer(std::vector<std::string> folders = {"Docs", "Photos"})
      : folders_(std::move(folders)), server_([this](const std::string& request) { return answer(request); }) {}
  std::string endpoint() const { return server_.base() + "/2.1"; }

 private:
  std::string answer(const std::string& request) {
    const std::string line = request.substr(0, request.find("\r\n"));
    if (line.find(" /2.1/meta") != std::string::npos)
      return wrenharbor_testing::CannedHttpServer::reply(200, R"({"name":"root","type":"dir"})");
    if (line.find(" /2.1/dir") != std::string::npos) {
      Json members = Json::array();
      for (const auto& name : folders_)
        members.push_back({{"name", name}, {"type", "dir"}, {"id", "id-" + name}, {"mtime", 1700000000}, {"size", 0}});
      return wrenharbor_testing::CannedHttpServer::reply(200, Json{{"members", members}}.dump());
    }
    return wrenharbor_testing::CannedHttpServer::reply(404, "{}");
  }

  std::vector<std::string> folders_;
  wrenharbor_testing::CannedHttpServer server_;
};

// Microsoft Graph's two drive requests with recorded answers (status, body).
class GraphServer {
 public:
  GraphServer(std::pair<int, std::string> drive, std::pair<int, std::string> drives)
      : drive_(std::move(drive)), drives_(std::move(drives)), server_([this](const std::string& request) {
          const std::string line = request.substr(0, request.find("\r\n"));
          const auto& [status, body] = line.find("/v1.0/me/drives") != std::string::npos ? drives_ : drive_;
          return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
        }) {}
  std::string base() const { return server_.base(); }
  std::string last_request() { return server_.last_request(); }
  std::vector<std::string> request_lines() { return server_.request_lines(); }

 private:
  std::pair<int, std::string> drive_;
  std::pair<int, std::string> drives_;
  wrenharbor_testing::CannedHttpServer server_;
};

// A stand-in for the system's "xdg-open", first on PATH while it lives: it follows an
// http(s) address as a browser would (the provider's pages redirect back to rclone), and
// does nothing while the file "hold" exists beside it (a user who never signs in).
class Opener {
 public:
  Opener() {
    write_file(dir_ / "xdg-open",
               "#!/bin/sh\n"
               "echo \"$1\" >> \"" + (dir_ / "opened.txt").string() + "\"\n"
               "[ -e \"" + (dir_ / "hold").string() + "\" ] && exit 0\n"
               "case \"$1\" in http://*|https://*) ;; *) exit 1 ;; esac\n"
               "exec curl -s -L --noproxy '*' --max-time 30 -o /dev/null \"$1\"\n");
    fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "";
    ::setenv("PATH", (dir_.path().string() + ":" + saved_).c_str(), 1);
  }
  ~Opener() { ::setenv("PATH", saved_.c_str(), 1); }
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

  void hold() { write_file(dir_ / "hold", ""); }
  std::string opened() { return file_text(dir_ / "opened.txt"); }

 private:
  wrenharbor_testing::TempDir dir_{"wrenharbor-opener"};
  std::string saved_;
};

// A program that stands in for rclone as the browser sign-in's child: a shell script.
inline fs::path script(const wrenharbor_testing::TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path file = dir / name;
  write_file(file, "#!/bin/sh\n" + body);
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

// Whether a process with this pid still exists (a zombie counts as gone).
inline bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  const std::string status = file_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = status.rfind(')');
  return close == std::string::npos || close + 2 >= status.size() || status[close + 2] != 'Z';
}

}  // namespace signin_tests
