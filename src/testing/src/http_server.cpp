/*
 * Answers HTTP on a loopback port the kernel picks, one connection at a time, on a background
 * thread. Both constructors bind and listen before they start that thread, so port() is valid once
 * construction returns. The thread accepts, reads one request, records it under the mutex and
 * sends the answer, while the accessors copy those records under the same mutex. The destructor
 * wakes the blocked accept by shutting the listening socket down and then joins.
 */
#include "wrenharbor_testing/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace wrenharbor_testing {

CannedHttpServer::CannedHttpServer(std::string reply, bool silent) : reply_(std::move(reply)), silent_(silent) {
  listen_on_loopback();
}

CannedHttpServer::CannedHttpServer(Handler handler) : silent_(false), handler_(std::move(handler)) {
  listen_on_loopback();
}

void CannedHttpServer::listen_on_loopback() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot start the test HTTP server");
  // The bind asked for port 0, so the real number is known only from what getsockname wrote back
  // into `address`.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

CannedHttpServer::~CannedHttpServer() {
  done_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  thread_.join();
  // Until the join only the server thread touches clients_, so it needs no lock, but this loop
  // must stay after the join.
  for (int client : clients_) ::close(client);
}

std::string CannedHttpServer::last_request() {
  std::lock_guard lock(mutex_);
  return last_;
}

std::vector<std::string> CannedHttpServer::request_lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string CannedHttpServer::reply(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void CannedHttpServer::serve() {
  while (!done_) {
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    clients_.push_back(client);
    // The connection stays open in clients_, so the client waits for an answer instead of seeing a
    // close.
    if (silent_) continue;
    std::string request;
    char buffer[4096];
    // The head, then as many body bytes as Content-Length says.
    while (true) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
      auto end = request.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      size_t length = 0;
      auto at = request.find("Content-Length: ");
      if (at != std::string::npos) length = std::stoul(request.substr(at + 16));
      // With the blank line found at 60 and "Content-Length: 5", the request is complete at 60 + 4
      // + 5 = 69 bytes; without that header the body counts as empty.
      if (request.size() >= end + 4 + length) break;
    }
    {
      std::lock_guard lock(mutex_);
      last_ = request;
      lines_.push_back(request.substr(0, request.find("\r\n")));
    }
    // The lock is released by now, so a handler may call last_request() without a deadlock and
    // gets the request it is answering.
    const std::string answer = handler_ ? handler_(request) : reply_;
    ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
}

}  // namespace wrenharbor_testing
