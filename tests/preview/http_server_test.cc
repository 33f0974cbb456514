// The browser page's HTTP server, spoken to over raw sockets: requests that
// are whole, malformed, slow or never sent.
#include "preview/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ech35 {
namespace {

using namespace std::chrono_literals;

// A server answering every request with its method and path.
struct Echo {
  explicit Echo(HttpLimits limits = {}) {
    server = std::make_unique<HttpServer>(limits, [this](const HttpRequest& req, HttpResponse& res) {
      ++handled;
      if (req.path == "/slow") std::this_thread::sleep_for(300ms);
      res.Set("Cache-Control", "no-store");
      res.Set("Cache-Control", "private");  // replaced, not added
      res.Content(req.method + " " + req.path + " " + req.body, "text/plain");
    });
    EXPECT_TRUE(server->Start().ok());
  }
  std::unique_ptr<HttpServer> server;
  std::atomic<int> handled{0};
};

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// What the server sends until it closes, or until timeout passes.
std::string read_until_closed(int fd, std::chrono::milliseconds timeout) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return got + "<still open>";
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

// One request on a fresh connection; the whole answer (the server closes).
std::string exchange(int port, const std::string& request) {
  const int fd = connect_to(port);
  if (fd < 0) return "<no connection>";
  send_all(fd, request);
  std::string got = read_until_closed(fd, 5s);
  ::close(fd);
  return got;
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST(HttpServer, AnswersWholeRequestsAndRefusesMalformedOnes) {
  Echo e;
  const int port = e.server->Port();
  const struct {
    const char* what;
    std::string request;
    const char* status;
    const char* body;  // the answer ends with it, when set
  } cases[] = {
      {"a GET", "GET /a/b?x=1 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", "GET /a/b "},
      {"a POST with a body", "POST /p HTTP/1.1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello",
       "HTTP/1.1 200 OK", "POST /p hello"},
      {"HTTP/1.0 closes by itself", "GET /old HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", "GET /old "},
      {"no version", "GET /\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
      {"a target that is no path", "GET http://evil/ HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
      {"a header without a colon", "GET / HTTP/1.1\r\nnonsense\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
      {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 400 Bad Request", nullptr},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400 Bad Request",
       nullptr},
      {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 501 Not Implemented", nullptr},
      {"a body past the limit", "POST / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 413 Content Too Large",
       nullptr},
      {"headers past the limit", "GET / HTTP/1.1\r\nX: " + std::string(20000, 'x') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = exchange(port, c.request);
    EXPECT_EQ(status_line(got), c.status) << got;
    if (c.body != nullptr) {
      EXPECT_TRUE(got.size() >= std::string(c.body).size() && got.ends_with(c.body)) << got;
      // One Cache-Control, one length, one connection header.
      for (const char* h : {"Cache-Control: ", "Content-Length: ", "Connection: "})
        EXPECT_EQ(got.find(h), got.rfind(h)) << h << " twice in " << got;
      EXPECT_NE(got.find("Cache-Control: private\r\n"), std::string::npos) << got;
    }
  }
}

// Requests sent together on one connection are answered in order, and a
// connection serves a bounded number of requests.
// A request sent whole just before the client ends its side (as a closing
// tab sends its last word) is handled and answered, never dropped with the
// connection; a part of a request left at the end is not handled.
TEST(HttpServer, HandlesAWholeRequestSentJustBeforeTheEnd) {
  Echo e;
  const int fd = connect_to(e.server->Port());
  ASSERT_GE(fd, 0);
  send_all(fd, "POST /gone HTTP/1.1\r\nContent-Length: 0\r\n\r\nGET /half HTTP/1.1\r\nHo");
  ::shutdown(fd, SHUT_WR);
  const std::string got = read_until_closed(fd, 5s);
  ::close(fd);
  EXPECT_EQ(status_line(got), "HTTP/1.1 200 OK") << got;
  EXPECT_TRUE(got.ends_with("POST /gone ")) << got;
  EXPECT_EQ(e.handled.load(), 1);
}

TEST(HttpServer, KeepsConnectionsForABoundedNumberOfRequests) {
  HttpLimits limits;
  limits.requests_per_connection = 3;
  Echo e(limits);
  const int fd = connect_to(e.server->Port());
  ASSERT_GE(fd, 0);
  std::string requests;
  for (int i = 1; i <= 5; ++i) requests += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: h\r\n\r\n";
  send_all(fd, requests);
  const std::string got = read_until_closed(fd, 5s);
  ::close(fd);
  EXPECT_NE(got.find("GET /1 "), std::string::npos) << got;
  EXPECT_LT(got.find("GET /1 "), got.find("GET /2 "));
  EXPECT_LT(got.find("GET /2 "), got.find("GET /3 "));
  EXPECT_EQ(got.find("GET /4 "), std::string::npos) << "served past its limit: " << got;
  EXPECT_NE(got.find("Connection: close"), std::string::npos);
  EXPECT_EQ(got.find("<still open>"), std::string::npos);
}

// Connections that send nothing, or their headers a byte at a time, neither
// hold the server nor stay open past their time; when the connections reach
// their limit, the quiet ones make room.
TEST(HttpServer, IdleAndSlowConnectionsCannotStallIt) {
  HttpLimits limits;
  limits.request_time = 600ms;
  limits.idle_time = 400ms;
  limits.connections = 64;
  Echo e(limits);
  const int port = e.server->Port();

  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  // A slow sender, a byte every 100 ms, never done.
  const int slow = connect_to(port);
  ASSERT_GE(slow, 0);
  std::atomic<bool> stop{false};
  std::thread drip([&] {
    const std::string head = "GET /slow HTTP/1.1\r\nX-Long: ";
    for (size_t i = 0; !stop && i < 100; ++i) {
      send_all(slow, std::string(1, i < head.size() ? head[i] : 'x'));
      std::this_thread::sleep_for(100ms);
    }
  });
  // Meanwhile a real request is answered, again and again.
  for (int i = 0; i < 5; ++i) {
    const std::string got = exchange(port, "GET /page HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_line(got), "HTTP/1.1 200 OK") << i;
  }
  // The slow request is cut off: at its time with 408, or, when the
  // connections were at their limit as it dripped, closed to make room for
  // the page's requests (slow senders go first); either way it does not stay.
  const std::string slow_answer = read_until_closed(slow, 3s);
  stop = true;
  drip.join();
  EXPECT_TRUE(status_line(slow_answer) == "HTTP/1.1 408 Request Timeout" || slow_answer.empty()) << slow_answer;
  int closed = 0;
  for (int fd : idle) {
    if (read_until_closed(fd, 2s).find("<still open>") == std::string::npos) ++closed;
    ::close(fd);
  }
  EXPECT_EQ(closed, 300);
  ::close(slow);
}

// At the limit of connections, slow senders make room before a page's
// quiet connection between its requests: that one is served again.
TEST(HttpServer, AtTheLimitSlowSendersGoFirst) {
  HttpLimits limits;
  limits.connections = 8;
  limits.request_time = 5s;
  limits.idle_time = 5s;
  Echo e(limits);
  const int port = e.server->Port();
  const int page = connect_to(port);
  ASSERT_GE(page, 0);
  send_all(page, "GET /first HTTP/1.1\r\nHost: h\r\n\r\n");
  pollfd p{page, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  char buf[4096];
  ASSERT_GT(::recv(page, buf, sizeof buf, 0), 0);
  // Then twelve connections that begin a request and never end it.
  std::vector<int> slow;
  for (int i = 0; i < 12; ++i) {
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    send_all(fd, "GET /never HTTP/1.1\r\nX: ");
    slow.push_back(fd);
    std::this_thread::sleep_for(20ms);
  }
  send_all(page, "GET /again HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  const std::string got = read_until_closed(page, 3s);
  EXPECT_NE(got.find("GET /again "), std::string::npos) << "the page's connection was closed: " << got;
  ::close(page);
  for (int fd : slow) ::close(fd);
}

// Stop ends the server even with connections open and a request waiting;
// an answer being made when it is called is still sent (the last answer of a
// page comes just before the server stops).
TEST(HttpServer, StopsWithConnectionsOpenAndSendsTheAnswersBeingMade) {
  Echo e;
  const int half = connect_to(e.server->Port());
  const int answered = connect_to(e.server->Port());
  ASSERT_GE(half, 0);
  ASSERT_GE(answered, 0);
  send_all(half, "GET / HTTP/1.1\r\nHost: h\r\n");  // half a request
  send_all(answered, "GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
  for (int i = 0; i < 200 && e.handled == 0; ++i) std::this_thread::sleep_for(5ms);
  e.server->Stop();
  EXPECT_EQ(read_until_closed(half, 2s).find("<still open>"), std::string::npos);
  const std::string got = read_until_closed(answered, 2s);
  EXPECT_EQ(status_line(got), "HTTP/1.1 200 OK") << got;
  EXPECT_TRUE(got.ends_with("GET /slow ")) << got;
  ::close(half);
  ::close(answered);
  EXPECT_LT(connect_to(e.server->Port()), 0) << "still listening";
}

}  // namespace
}  // namespace ech35
