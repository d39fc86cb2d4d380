#pragma once
// A tiny HTTP server on 127.0.0.1 for tests: it answers every request with one canned reply
// (or, when silent, takes connections and never answers; or with what a handler makes of
// the request) and keeps the last request and the request line of every request.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wrenharbor_testing {

class CannedHttpServer {
 public:
  explicit CannedHttpServer(std::string reply, bool silent = false);
  // Answers each request (head and body as received) with the complete reply the handler
  // returns. The handler runs on the server's thread.
  using Handler = std::function<std::string(const std::string& request)>;
  explicit CannedHttpServer(Handler handler);
  ~CannedHttpServer();
  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The whole last request (head and body) as received.
  std::string last_request();
  // The request lines ("POST /rc/noop HTTP/1.1") of every request so far, in order.
  std::vector<std::string> request_lines();

  // A complete HTTP/1.1 reply with a JSON content type.
  static std::string reply(int status, const std::string& body);

 private:
  void serve();

  void listen_on_loopback();

  std::string reply_;
  bool silent_;
  Handler handler_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::vector<int> clients_;
  std::mutex mutex_;
  std::string last_;
  std::vector<std::string> lines_;
};

}  // namespace wrenharbor_testing
