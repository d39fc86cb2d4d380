/*
 * Starts an rclone daemon with posix_spawn and talks to it over HTTP with curl. The constructor
 * picks a port and a password, spawns the process and polls it until it answers; later calls use
 * the same port and password. pid_ is the shared state: it is positive while there is a child to
 * reap, and running() resets it to -1 once the child has ended, which wait_exit() and stop() rely
 * on. The remaining helpers probe ports and look up processes through /proc and signal 0.
 */
#include "wrenharbor_testing/rclone_fixture.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "wrenharbor_testing/temp_dir.hpp"

extern char** environ;

namespace wrenharbor_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::pair<std::string, std::string>> loopback_env() {
  return {{"HTTP_PROXY", "http://127.0.0.1:9"},  {"HTTPS_PROXY", "http://127.0.0.1:9"},
          {"http_proxy", "http://127.0.0.1:9"},  {"https_proxy", "http://127.0.0.1:9"},
          {"NO_PROXY", "127.0.0.1,localhost"},   {"no_proxy", "127.0.0.1,localhost"}};
}

// Lets the kernel choose by binding to port 0, then gives the port up again. Another process can
// take it before the caller uses it, so a caller has to be ready to try again.
std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// The caller owns the returned descriptor and must close it.
int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool accepts(std::uint16_t port) {
  const int fd = connect_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string local_remotes_config(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += "[" + name + "]\ntype = local\n\n";
  return text;
}

namespace {

// curl treats a return value other than the number of bytes it handed over as an error and aborts
// the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::string random_hex(size_t bytes) {
  std::random_device device;
  std::string out;
  static const char digits[] = "0123456789abcdef";
  // Each byte gives two digits, high half first: 0xAF becomes "af", so 32 bytes make 64
  // characters.
  for (size_t i = 0; i < bytes; ++i) {
    unsigned value = device() & 0xFF;
    out += digits[value >> 4];
    out += digits[value & 15];
  }
  return out;
}

std::vector<std::string> daemon_environment(const std::string& password) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    // rclone reads its options from RCLONE_ variables as well, so settings of the user running the
    // tests would otherwise change the daemon.
    if (text.starts_with("RCLONE_")) continue;
    bool proxy = false;
    // Inherited proxy entries are left out before the loopback ones are added, so no name appears
    // twice. Comparing with the "=" included keeps longer names that merely begin alike.
    for (const auto& [name, value] : loopback_env())
      if (text.starts_with(name + "=")) proxy = true;
    if (!proxy) env.push_back(text);
  }
  for (const auto& [name, value] : loopback_env()) env.push_back(name + "=" + value);
  // The user name must match the one rc_post sends.
  env.push_back("RCLONE_RC_USER=wrenharbor");
  env.push_back("RCLONE_RC_PASS=" + password);
  return env;
}

}  // namespace

RcReply rc_post(std::uint16_t port, const std::string& password, const std::string& method,
                const nlohmann::json& params, std::chrono::milliseconds timeout) {
  // The global setup of curl has to happen once, before any handle is made, even when several
  // threads post at the same time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  RcReply reply;
  CURL* curl = curl_easy_init();
  if (!curl) {
    reply.error = "curl_easy_init failed";
    return reply;
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/" + method;
  std::string body = params.dump();
  std::string received;
  std::string user_password = "wrenharbor:" + password;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // Keeps curl from using signals for its timeouts, which matters in a program with threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // curl keeps only the pointer, so `body` must live until the transfer is done. Setting this
  // option also makes the request a POST.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  if (!password.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERPWD, user_password.c_str());
  }
  CURLcode code = curl_easy_perform(curl);
  // An HTTP error such as 404 still counts as CURLE_OK here, so it arrives in `status` with its
  // body and leaves `error` empty.
  if (code == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // With exceptions turned off, a malformed text gives a discarded value, which is then turned
    // into a plain null.
    reply.body = nlohmann::json::parse(received, nullptr, false);
    if (reply.body.is_discarded()) reply.body = nullptr;
  } else {
    reply.error = curl_easy_strerror(code);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

RcloneDaemon::RcloneDaemon(const fs::path& dir, const std::vector<std::string>& remotes) : config_(dir / "rclone.conf") {
  fs::create_directories(dir);
  if (!fs::exists(config_)) write_file(config_, local_remotes_config(remotes));
  password_ = random_hex(32);
  std::string program = rclone_program().string();
  // The port from free_port() may be gone by the time rclone binds it, so each attempt takes a new
  // one; the password and configuration stay the same.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_port();
    std::vector<std::string> args = {program,
                                     "rcd",
                                     "--config",
                                     config_.string(),
                                     "--cache-dir",
                                     (dir / "cache").string(),
                                     "--rc-addr=127.0.0.1:" + std::to_string(port_),
                                     "--log-file",
                                     (dir / "rclone.log").string(),
                                     "--log-level=INFO"};
    // argv and envp point into the strings of `args` and `env_text`, so neither vector may change
    // before the spawn. Both arrays must end with a null pointer.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    auto env_text = daemon_environment(password_);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: the standard streams are replaced first, then
    // everything from 3 up is closed, so the daemon holds none of the test's descriptors.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    int code = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (code != 0) throw std::runtime_error("cannot start " + program);
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!running()) break;  // the port was taken meanwhile: try another
      // Until the daemon listens, the call comes back with status 0 and the loop tries again after
      // a pause.
      if (call("rc/noop").status == 200) return;
      std::this_thread::sleep_for(50ms);
    }
    // Ends a daemon that runs but never answered, before the next attempt overwrites pid_. If it
    // has already exited, this returns at once.
    stop();
  }
  throw std::runtime_error("the test rclone daemon did not start; see " + (dir / "rclone.log").string());
}

RcloneDaemon::~RcloneDaemon() { stop(); }

RcReply RcloneDaemon::call(const std::string& method, const nlohmann::json& params) const {
  return rc_post(port_, password_, method, params);
}

bool RcloneDaemon::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t result = ::waitpid(pid_, &status, WNOHANG);
  // waitpid gives 0 while the child runs, and its pid when it has ended and was reaped just now.
  // ECHILD means it was reaped elsewhere. Forgetting the pid in both cases keeps a later kill from
  // hitting an unrelated process that got the same number.
  if (result == pid_ || (result < 0 && errno == ECHILD)) {
    pid_ = -1;
    return false;
  }
  return true;
}

bool RcloneDaemon::wait_exit(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (!running()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last look after the deadline catches an end during the final sleep, and makes a limit of 0
  // a single check.
  return !running();
}

void RcloneDaemon::stop() {
  if (!running()) return;
  // The reply is ignored, since the daemon may quit before it sends one; only the end of the
  // process counts. The destructor can call stop() again because a finished stop leaves pid_ at
  // -1.
  rc_post(port_, password_, "core/quit", nlohmann::json::object(), 3s);
  if (wait_exit(5s)) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::vector<pid_t> rclone_children(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code code;
  // The error_code forms end the loop on a failure instead of throwing.
  for (fs::directory_iterator it("/proc", code), end; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(it->path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto open = stat.find(" (");
    // The name may itself contain parentheses, so the last ")" ends it. In "1234 (rclone) S 1"
    // open is 4 and close is 12, so the name is the 6 characters from 6, and the fields start at
    // 14. A process that ended meanwhile gives an empty text and is skipped.
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || stat.substr(open + 2, close - open - 2) != "rclone")
      continue;
    // After the name: the state, then the parent's id.
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent && state != "Z") found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

bool wait_gone(pid_t pid, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // Signal 0 only tests whether the process exists. A zombie still does, so this turns true only
    // after its parent has reaped it; a refusal for lack of permission also counts as existing.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

}  // namespace wrenharbor_testing
