/*
 * Runs a loopback HTTP server on background threads. The constructor binds and starts the acceptor
 * thread, which gives each connection its own worker; a worker reads one request head, counts its
 * path, sends the canned bytes and closes. Routes and counts share one mutex, so routes can change
 * while requests run. The stop flag ends the accept, read, delay and send loops, and the
 * destructor joins the acceptor before the workers because only the acceptor adds workers.
 */
#include "tests/net/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace lb::test {

TestHttpServer::TestHttpServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  const int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // any free port
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("bind/listen failed");
  }
  // Port 0 let the kernel choose, so the real port is known only once the bound address is read
  // back.
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// The polls in the loops time out after 20 ms, so even a client that connects and stays silent
// can't hold up the joins for long. The listener is closed last because the acceptor polls it
// until it is joined.
TestHttpServer::~TestHttpServer() {
  stop_ = true;
  acceptor_.join();
  for (std::thread& t : threads_) t.join();
  ::close(listenFd_);
}

void TestHttpServer::route(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::string TestHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Paths without a route are counted too, since serve() counts before it looks up the answer.
int TestHttpServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

TestHttpServer::Response TestHttpServer::ok(const std::string& body, int status) {
  return {"HTTP/1.1 " + std::to_string(status) + " OK\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
          0};
}

TestHttpServer::Response TestHttpServer::status(int code, const std::string& reason) {
  const std::string body = reason + "\n";
  return {"HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
          0};
}

TestHttpServer::Response TestHttpServer::redirect(const std::string& location) {
  return {"HTTP/1.1 302 Found\r\nLocation: " + location +
              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
          0};
}

TestHttpServer::Response TestHttpServer::chunked(const std::string& body) {
  std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  constexpr std::size_t kChunk = 256;
  // A body of 600 bytes goes out as chunks of 256, 256 and 88, with the hex sizes 100, 100 and 58.
  // An empty body skips the loop and sends just the closing zero chunk.
  for (std::size_t i = 0; i < body.size(); i += kChunk) {
    const std::string part = body.substr(i, kChunk);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    raw += size + part + "\r\n";
  }
  raw += "0\r\n\r\n";
  return {raw, 0};
}

void TestHttpServer::acceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestHttpServer::serve(int fd) {
  std::string request;
  char buffer[1024];
  while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
    // Not plain HTTP (a TLS hello, say): hang up.
    if (request[0] < 'A' || request[0] > 'Z') break;
  }
  const auto firstSpace = request.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the path "/a". With no space at
  // all, npos + 1 wraps to 0 and this search fails as well, so the check below covers both.
  const auto secondSpace = request.find(' ', firstSpace + 1);
  if (request.find("\r\n\r\n") == std::string::npos || secondSpace == std::string::npos) {
    ::close(fd);
    return;
  }
  const std::string path = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  Response response = status(404, "Not Found");
  {
    // The answer is copied out under the lock, so a long delay or a slow send never blocks route()
    // or requests().
    std::lock_guard lock(mutex_);
    ++counts_[path];
    const auto it = routes_.find(path);
    if (it != routes_.end()) response = it->second;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(response.delayMs);
  while (!stop_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::size_t sent = 0;
  while (!stop_ && sent < response.raw.size()) {
    // send() may take only part of the data, hence the running offset. MSG_NOSIGNAL turns a client
    // that has hung up into an error return instead of a SIGPIPE that would kill the test process.
    const ssize_t n =
        ::send(fd, response.raw.data() + sent, response.raw.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace lb::test
