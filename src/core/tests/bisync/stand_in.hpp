#pragma once
// A stand-in for the rclone daemon on 127.0.0.1, for replies that a real rclone does not
// give on demand (virus findings, transfer limits, members of unexpected types). It answers
// each remote-control method with the reply set for it ("{}" when none) and keeps the calls.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bisync_fixture.hpp"
#include "wrenharbor_testing/http_server.hpp"

namespace bisync_tests {

using Json = wrenharbor_core::rclone::Json;

class StandIn {
 public:
  // The HTTP status and the JSON body of the reply to one call, given its parameters.
  using Answer = std::function<std::pair<int, Json>(const Json& params)>;

  StandIn() : server_([this](const std::string& request) { return answer(request); }) {}

  void reply(const std::string& method, Json body, int status = 200) {
    reply(method, Answer([body = std::move(body), status](const Json&) { return std::pair{status, body}; }));
  }
  void reply(const std::string& method, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[method] = std::move(answer);
  }

  // The parameters of every call of the method so far, in order.
  std::vector<Json> calls(const std::string& method) {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [called, params] : calls_)
      if (called == method) out.push_back(params);
    return out;
  }

  std::uint16_t port() const { return server_.port(); }

 private:
  std::string answer(const std::string& request) {
    // "POST /job/status HTTP/1.1", the head, an empty line and the JSON body.
    const std::string line = request.substr(0, request.find("\r\n"));
    const auto from = line.find(" /") + 2;
    const std::string method = line.substr(from, line.find(' ', from) - from);
    const auto body_at = request.find("\r\n\r\n");
    const Json params =
        body_at == std::string::npos ? Json() : Json::parse(request.substr(body_at + 4), nullptr, false);
    Answer chosen;
    {
      std::lock_guard lock(mutex_);
      calls_.emplace_back(method, params);
      if (auto it = answers_.find(method); it != answers_.end()) chosen = it->second;
    }
    const auto [status, body] = chosen ? chosen(params) : std::pair{200, Json::object()};
    return wrenharbor_testing::CannedHttpServer::reply(status, body.dump());
  }

  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::pair<std::string, Json>> calls_;
  wrenharbor_testing::CannedHttpServer server_;  // last: it stops before the members it uses go
};

// Points the engine's remote-control client at the stand-in while it lives; the real
// daemon keeps running behind it and gets its client back at the end.
class Redirect {
 public:
  Redirect(engine::Engine& engine, const StandIn& stand_in)
      : engine_(engine), other_(stand_in.port(), "stand-in", std::chrono::seconds(10)) {
    std::swap(engine_.rclone.client(), other_);
  }
  ~Redirect() { std::swap(engine_.rclone.client(), other_); }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  engine::Engine& engine_;
  wrenharbor_core::rclone::Client other_;
};

// The running sync as a start leaves it, with the job that the stand-in answers for.
inline void set_running(Bisync& fx, std::int64_t job, std::optional<bool> requested_resync = false) {
  fx.engine().running = engine::RunningSync{};
  fx.engine().running->account = fx.account().id;
  fx.engine().running->job_id = job;
  fx.engine().running->requested_resync = requested_resync;
}

}  // namespace bisync_tests
