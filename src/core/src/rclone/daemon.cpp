// The rclone daemon: its start on a free loopback port, the session file, the stop.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_core/read_file.hpp"

namespace wrenharbor_core::rclone {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using i18n::tf;

namespace {

std::string os_error(int code) { return std::strerror(code); }

// The daemon forgets a finished job after this long. Every remote-control call can hold the
// engine for up to 300 s, several in a row, so the default of one minute could lose the
// end of a sync or a download that finished meanwhile.
constexpr const char* job_expiry = "--rc-job-expire-duration=1h";
// Each of the two calls that ask a daemon to quit may take this long; a daemon that
// hangs must not hold the engine's end for the client's full time-out.
constexpr auto quit_call_timeout = 3000ms;
// The wait status of a child that something else reaped.
constexpr int unknown_status = INT_MIN;

Result<std::uint16_t> free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_error(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int code = errno;
    ::close(fd);
    return fail(os_error(code));
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int code = errno;
    ::close(fd);
    return fail(os_error(code));
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// How often a start is made when rclone finds its port taken.
constexpr int port_attempts = 5;

std::uintmax_t log_size(const fs::path& log_file) {
  std::error_code ec;
  auto size = fs::file_size(log_file, ec);
  return ec ? 0 : size;
}

// Whether what rclone wrote to its log since `offset` says that its address was in use.
// rclone appends to the log; a log that shrank meanwhile is read whole.
bool log_says_port_taken(const fs::path& log_file, std::uintmax_t offset) {
  std::ifstream in(log_file, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  auto end = static_cast<std::uintmax_t>(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(static_cast<std::streamoff>(offset <= end ? offset : 0));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str().find("address already in use") != std::string::npos;
}

void ask_to_quit(Client& client) {
  (void)client.call("mount/unmountall", Json::object(), quit_call_timeout);
  (void)client.call("core/quit", Json::object(), quit_call_timeout);
}

// A daemon that an earlier run did not stop: ask it to quit when it still answers to the
// password of its session file. Its end is not awaited.
void stop_leftover(const fs::path& session_file) {
  // Only the file that an earlier start wrote: a pipe in its place would hold the start.
  auto text = files::read_regular(session_file, files::small_file_cap, files::Links::Refuse);
  if (!text && text.error().not_found()) return;  // nothing to go by
  if (auto session = text ? Session::parse(*text) : std::nullopt) {
    Client old(session->port, session->pass, 10s);
    if (old.call("rc/noop", Json::object())) ask_to_quit(old);
  }
  std::error_code ec;
  fs::remove(session_file, ec);
}

}  // namespace

std::optional<Session> Session::parse(std::string_view text) {
  // A repeated "port" or "pass" makes the file unreadable; the DOM parser alone would
  // silently keep the last one.
  int ports = 0;
  int passes = 0;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (key == "port") ++ports;
      if (key == "pass") ++passes;
    }
    return true;
  };
  Json value = Json::parse(text, callback, false);
  bool repeated = ports > 1 || passes > 1;
  if (value.is_discarded() || repeated) return std::nullopt;
  Session session;
  const Json* port = nullptr;
  const Json* pass = nullptr;
  if (value.is_object()) {
    auto p = value.find("port");
    auto s = value.find("pass");
    if (p == value.end() || s == value.end()) return std::nullopt;
    port = &*p;
    pass = &*s;
  } else if (value.is_array() && value.size() == 2) {
    port = &value[0];
    pass = &value[1];
  } else {
    return std::nullopt;
  }
  if (!port->is_number_unsigned() || port->get<std::uint64_t>() > 65535 || !pass->is_string()) return std::nullopt;
  session.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  session.pass = pass->get<std::string>();
  return session;
}

std::string Session::to_json() const {
  // Written by hand: nlohmann keeps object keys sorted, which would put "pass" first.
  return std::string("{\"port\":") + std::to_string(port) + ",\"pass\":" + Json(pass).dump() + "}";
}

Result<std::string> random_token() {
  unsigned char bytes[32];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("the OS random source does not work");
    }
    filled += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

std::string basic_authorization(std::string_view user, std::string_view password) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string input = std::string(user) + ":" + std::string(password);
  std::string out;
  size_t i = 0;
  for (; i + 2 < input.size(); i += 3) {
    unsigned value = (static_cast<unsigned char>(input[i]) << 16) | (static_cast<unsigned char>(input[i + 1]) << 8) |
                     static_cast<unsigned char>(input[i + 2]);
    out += alphabet[(value >> 18) & 63];
    out += alphabet[(value >> 12) & 63];
    out += alphabet[(value >> 6) & 63];
    out += alphabet[value & 63];
  }
  if (i + 1 == input.size()) {
    unsigned value = static_cast<unsigned char>(input[i]) << 16;
    out += alphabet[(value >> 18) & 63];
    out += alphabet[(value >> 12) & 63];
    out += "==";
  } else if (i + 2 == input.size()) {
    unsigned value = (static_cast<unsigned char>(input[i]) << 16) | (static_cast<unsigned char>(input[i + 1]) << 8);
    out += alphabet[(value >> 18) & 63];
    out += alphabet[(value >> 12) & 63];
    out += alphabet[(value >> 6) & 63];
    out += '=';
  }
  return "Basic " + out;
}

Rclone::Rclone(std::unique_ptr<Client> client, fs::path session_file, pid_t pid)
    : client_(std::move(client)), session_file_(std::move(session_file)), pid_(pid) {}

Rclone::Rclone(Rclone&& other) noexcept
    : client_(std::move(other.client_)),
      session_file_(std::move(other.session_file_)),
      pid_(other.pid_),
      stopped_(other.stopped_),
      wait_status_(other.wait_status_) {
  other.pid_ = -1;
  other.stopped_ = true;
}

Rclone& Rclone::operator=(Rclone&& other) noexcept {
  if (this != &other) {
    stop();
    client_ = std::move(other.client_);
    session_file_ = std::move(other.session_file_);
    pid_ = other.pid_;
    stopped_ = other.stopped_;
    wait_status_ = other.wait_status_;
    other.pid_ = -1;
    other.stopped_ = true;
  }
  return *this;
}

Rclone::~Rclone() { stop(); }

Result<bool> Rclone::reap() {
  if (wait_status_) return true;
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t result = ::waitpid(pid_, &status, WNOHANG);
  if (result == 0) return false;
  if (result < 0) {
    if (errno == EINTR) return false;
    // Reaped elsewhere (a process that ignores SIGCHLD): it has ended, and its id may
    // already belong to another process, which must never be killed.
    if (errno == ECHILD) {
      wait_status_ = unknown_status;
      return true;
    }
    return fail(os_error(errno));
  }
  wait_status_ = status;
  return true;
}

Result<Rclone> Rclone::start(const Paths& paths, const EnvPairs& extra) {
  stop_leftover(paths.session_file);
  // The free port can be taken by another program between the probe and rclone's own bind;
  // rclone then ends at once and says so in its log. Only that is tried again, on a new
  // port; any other early end is the start's failure.
  for (int attempt = 1;; ++attempt) {
    std::uintmax_t log_offset = log_size(paths.log_file);
    bool ended_at_start = false;
    auto daemon = launch(paths, extra, ended_at_start);
    if (daemon || !ended_at_start || attempt == port_attempts) return daemon;
    if (!log_says_port_taken(paths.log_file, log_offset)) return daemon;
  }
}

Result<Rclone> Rclone::launch(const Paths& paths, const EnvPairs& extra, bool& ended_at_start) {
  auto port = free_loopback_port();
  if (!port) return std::unexpected(port.error());
  auto password = random_token();
  if (!password) return std::unexpected(password.error());

  std::vector<std::string> args = {
      "rcd",
      "--config",
      paths.config.string(),
      "--cache-dir",
      paths.cache_dir.string(),
      "--rc-addr=127.0.0.1:" + std::to_string(*port),
      "--log-file",
      paths.log_file.string(),
      // Never more: rclone's debug output echoes request parameters, passwords included.
      "--log-level=INFO",
      job_expiry,
  };
  EnvPairs pairs = {{"RCLONE_RC_USER", std::string(rc_user)}, {"RCLONE_RC_PASS", *password}};
  pairs.insert(pairs.end(), extra.begin(), extra.end());
  auto pid = spawn_child(paths.program, args, child_environment(pairs));
  if (!pid) {
    return fail(std::move(pid.error()).context(tf("cannot start \"{file}\"", {{"file", paths.program.string()}})));
  }

  Rclone daemon(std::make_unique<Client>(*port, *password, 300s), paths.session_file, *pid);
  // From here on a failure drops `daemon`, which stops the process.
  auto deadline = std::chrono::steady_clock::now() + 15s;
  for (bool first = true;; first = false) {
    if (!first) std::this_thread::sleep_for(100ms);
    auto ended = daemon.reap();
    if (!ended) return std::unexpected(ended.error());
    if (*ended) {
      ended_at_start = true;
      std::string status = *daemon.wait_status_ == unknown_status ? std::string("exit status: unknown")
                                                                   : exit_status_text(*daemon.wait_status_);
      return fail(tf("rclone stopped at start ({status}). See {file}",
                     {{"status", status}, {"file", paths.log_file.string()}}));
    }
    // A short time-out per probe: a daemon that accepts but never answers must not hold the
    // start beyond its 15 s.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (daemon.client().call("rc/noop", Json::object(), std::max(left, std::chrono::milliseconds(500)))) break;
    if (std::chrono::steady_clock::now() > deadline) {
      return fail(tf("rclone did not answer in 15 seconds. See {file}", {{"file", paths.log_file.string()}}));
    }
  }

  auto written = write_private(paths.session_file, Session{*port, *password}.to_json());
  if (!written) return std::unexpected(written.error());
  return daemon;
}

void Rclone::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (pid_ <= 0) return;
  auto ended = reap();
  if (!(ended && *ended)) {
    if (client_) ask_to_quit(*client_);
    auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      auto done = reap();
      if (done && *done) break;
      std::this_thread::sleep_for(100ms);
    }
    auto done = reap();
    if (!done || !*done) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      wait_status_ = status;
    }
  }
  std::error_code ec;
  if (!session_file_.empty()) fs::remove(session_file_, ec);
}

std::optional<std::string> Rclone::exited() {
  if (stopped_) return std::nullopt;
  auto ended = reap();
  if (!ended || !*ended || !wait_status_) return std::nullopt;
  if (*wait_status_ == unknown_status) return std::string("exit status: unknown");
  return exit_status_text(*wait_status_);
}

Result<std::string> Rclone::version() {
  auto reply = client().call("core/version", Json::object());
  if (!reply) return std::unexpected(reply.error());
  if (reply->is_object()) {
    auto it = reply->find("version");
    if (it != reply->end() && it->is_string()) return it->get<std::string>();
  }
  return std::string("unknown");
}

}  // namespace wrenharbor_core::rclone
