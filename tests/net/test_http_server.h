#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lb::test {

// A small HTTP/1.1 server on 127.0.0.1 with canned answers per path. Each connection gets one
// answer and is then closed, which lets an answer promise more body than it sends.
class TestHttpServer {
 public:
  struct Response {
    std::string raw;  // status line, headers and body, sent as they are
    int delayMs = 0;  // wait this long before answering
  };

  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  void route(const std::string& path, Response response);
  std::string url(const std::string& path) const;
  int port() const { return port_; }
  int requests(const std::string& path) const;
  int connections() const { return connections_; }

  static Response ok(const std::string& body, int status = 200);
  static Response status(int code, const std::string& reason);
  static Response redirect(const std::string& location);
  static Response chunked(const std::string& body);

 private:
  void acceptLoop();
  void serve(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::map<std::string, Response> routes_;
  std::map<std::string, int> counts_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace lb::test
