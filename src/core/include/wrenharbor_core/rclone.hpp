#pragma once
// The rclone daemon ("rclone rcd") that does every transfer, its remote-control client,
// the session file that lets a later start stop a daemon left behind, and the small file
// helpers of the engine's start (finding rclone, rclone's default configuration file,
// copying sections of it, private files).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "wrenharbor_core/error.hpp"

namespace wrenharbor_core::rclone {

using Json = nlohmann::json;
// Environment pairs (name, value), in order.
using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The user name of every remote-control session.
inline constexpr std::string_view rc_user = "wrenharbor";

// Whether the member `key` of a reply is the JSON value true. A missing member, a member of
// another type and a reply that is no object all count as false: nothing throws, whatever
// rclone sends.
inline bool is_true(const Json& reply, std::string_view key) {
  if (!reply.is_object()) return false;
  auto it = reply.find(key);
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// One HTTP(S) connection that is reused for every request. Requests time out after the
// given duration; a reply of any status is a reply (only a failure to get one is an error).
// HTTPS servers are checked against the system's trust store. Not thread-safe: one user
// at a time.
class HttpAgent {
 public:
  struct Reply {
    long status = 0;
    std::string body;
  };

  explicit HttpAgent(std::chrono::milliseconds timeout);
  ~HttpAgent();
  HttpAgent(HttpAgent&&) noexcept;
  HttpAgent& operator=(HttpAgent&&) noexcept;
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // method is "GET", "POST", ...; headers are complete "Name: value" lines. A body is sent
  // only when given. `timeout` overrides the agent's time-out for this request.
  Result<Reply> request(std::string_view method, const std::string& url, const std::vector<std::string>& headers,
                        const std::optional<std::string>& body,
                        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Loopback agents talk straight to the address, never through a proxy of the environment.
  void bypass_proxies();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An agent for the provider web services (HTTPS, certificates checked).
HttpAgent http_agent(std::chrono::seconds timeout);

// The remote-control client of one daemon on 127.0.0.1.
class Client {
 public:
  Client(std::uint16_t port, const std::string& password, std::chrono::seconds timeout);

  // One remote-control call: POST {base}/{method} with a JSON body. The reply's JSON (null
  // when the body is not JSON) for status 200; otherwise the error "{method}: {error}" with
  // rclone's "error" text ("unknown error" when it has none), or "{method}: no connection
  // to rclone" over the transport's error. A reply body is never put into an error: rclone
  // echoes the request, passwords included.
  Result<Json> call(std::string_view method, const Json& params);
  // The same with a time-out of its own for this call.
  Result<Json> call(std::string_view method, const Json& params, std::chrono::milliseconds timeout);

  const std::string& base() const { return base_; }
  const std::string& authorization() const { return authorization_; }

 private:
  std::string base_;
  std::string authorization_;
  std::chrono::milliseconds timeout_;
  HttpAgent agent_;
};

// The content of "rclone-session.json": {"port":N,"pass":"..."}.
struct Session {
  std::uint16_t port = 0;
  std::string pass;

  // An object with both keys (others ignored) or an array [port, pass]; anything else,
  // a repeated key or a value of another type is none.
  static std::optional<Session> parse(std::string_view text);
  std::string to_json() const;
  bool operator==(const Session&) const = default;
};

// 32 bytes of the operating system's random source as 64 lower-case hexadecimal digits.
Result<std::string> random_token();
// "Basic " and the Base64 of "user:password".
std::string basic_authorization(std::string_view user, std::string_view password);

// The running daemon. Dropping it stops it.
class Rclone {
 public:
  struct Paths {
    std::filesystem::path program;
    std::filesystem::path config;
    std::filesystem::path cache_dir;
    std::filesystem::path log_file;
    std::filesystem::path session_file;
  };

  // Stops a daemon that an earlier run left (found through the session file), starts a new
  // one on a free loopback port with a new password, waits until it answers (15 s at most)
  // and writes the session file. A daemon whose port was taken before it could bind it
  // (its log says "address already in use") is started again on a new port, a few times. `extra` is added to the daemon's environment after the
  // remote-control credentials.
  static Result<Rclone> start(const Paths& paths, const EnvPairs& extra);

  Rclone(Rclone&& other) noexcept;
  Rclone& operator=(Rclone&& other) noexcept;
  Rclone(const Rclone&) = delete;
  Rclone& operator=(const Rclone&) = delete;
  ~Rclone();

  // Asks the daemon to unmount everything and quit, waits up to 5 s, then kills it, and
  // removes the session file. A second call does nothing.
  void stop();
  // The exit status text ("exit status: 1", "signal: 9 (SIGKILL)") when the daemon ended by
  // itself; nothing while it runs and always after stop. Never waits.
  std::optional<std::string> exited();
  // The daemon's version text ("unknown" when the reply has none).
  Result<std::string> version();

  Client& client() { return *client_; }
  pid_t pid() const { return pid_; }
  bool stopped() const { return stopped_; }
  const std::filesystem::path& session_file() const { return session_file_; }

 private:
  Rclone(std::unique_ptr<Client> client, std::filesystem::path session_file, pid_t pid);

  // One daemon start on a new port; `ended_at_start` tells that the process ended during
  // the wait for its first answer.
  static Result<Rclone> launch(const Paths& paths, const EnvPairs& extra, bool& ended_at_start);

  // Reaps the child without waiting: true when it has ended (its status is kept).
  Result<bool> reap();

  std::unique_ptr<Client> client_;
  std::filesystem::path session_file_;
  pid_t pid_ = -1;
  bool stopped_ = false;
  std::optional<int> wait_status_;
};

// Starts a program without a shell: argv[0] is the program's path, `env` whole
// "NAME=value" entries. Standard input and error go to /dev/null, standard output to
// `stdout_fd` when it is given (else /dev/null); no other descriptor is passed on. The
// child ends when the thread that calls this ends (vetra_process::spawn): the engine's
// thread starts the daemon and stops it before it ends; the other callers wait for their
// child and reap it.
Result<pid_t> spawn_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, int stdout_fd = -1);
// Runs a program to its end and returns its standard output.
Result<std::string> run_capture(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env);
// "exit status: N" or "signal: N (SIGNAME)" for a waitpid status.
std::string exit_status_text(int wait_status);

// The environment of an rclone child: the process's environment without any inherited
// RCLONE_* variable, then `pairs` in order (a later pair replaces an earlier one).
std::vector<std::string> child_environment(const EnvPairs& pairs);

// rclone names a file system with "{...}" after its remote when a backend option was
// overridden ("acct{lUE4q}:/path"); this drops that part so the name compares with the
// account's remote.
std::string strip_fs_suffix(std::string_view fs_name);

// The real name of a file on this computer from the name rclone reports: rclone writes
// control characters as the symbols of the "Control Pictures" block (a line feed as
// "␊", delete as "␡"), and a real such symbol, or its quote mark "‛", after
// that quote mark.
std::string local_name(std::string_view reported);
// The name rclone gives a file of this computer, the other way round: each control
// character as its symbol, and a real such symbol or quote mark after the quote mark. rclone
// matches its filter rules against these names. Equal to `real` for most names.
std::string rclone_name(std::string_view real);

// The rclone program: a non-empty `rclone_path` unchecked; else the first regular file of
// "<program folder>/rclone", "<program folder>/../Resources/rclone" and the fallback.
Result<std::filesystem::path> find_binary(const std::string& rclone_path,
                                          const std::optional<std::filesystem::path>& fallback);
// The last non-empty line that "rclone config file" prints, or nothing.
std::optional<std::filesystem::path> default_config_file(const std::filesystem::path& program);
// The section "[name]" of a configuration text (header trimmed, lines up to the next header),
// or nothing (also for an encrypted configuration).
std::optional<std::string> config_section(std::string_view text, std::string_view name);
// Narrows an existing file to its owner's permission bits; a missing file is fine.
Result<void> make_private(const std::filesystem::path& path);
// Creates (mode 0600) or truncates the file and writes the bytes.
Result<void> write_private(const std::filesystem::path& path, std::string_view bytes);

}  // namespace wrenharbor_core::rclone
