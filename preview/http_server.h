// A small HTTP/1.1 server for the run's page, on the loopback interface only.
//
// One thread watches every connection (poll); a connection holds no thread
// while it sends its request, so connections that say nothing, or send their
// headers a byte at a time, cannot keep the page from being served. Each
// request must arrive whole within its time limit; a connection that is quiet
// between requests is closed after its idle time; when the connections reach
// their limit, a slow sender's (the request coming the longest), else the
// one quiet the longest, makes room for the new one. Whole requests are
// answered by a few handler threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace ech35 {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // the target as sent, without its query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of the header (name in any letter case), "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sets a header, replacing one of the same name: one value per name.
  void Set(std::string_view name, std::string value);
  std::string Header(std::string_view name) const;
  void Content(std::string body_text, std::string type) {
    body = std::move(body_text);
    Set("Content-Type", std::move(type));
  }
};

struct HttpLimits {
  std::chrono::milliseconds request_time{10000};  // first byte to last of one request
  std::chrono::milliseconds idle_time{5000};      // a connection quiet between requests
  std::chrono::milliseconds write_time{10000};    // one response sent whole
  size_t header_bytes = 16 * 1024;
  size_t body_bytes = 1 << 20;
  size_t connections = 512;  // open at once (fewer when the process may open fewer files)
  int requests_per_connection = 100;
  int handlers = 4;
};

// Where the head of a request ends in bytes (past its empty line), npos
// while it has not come whole.
size_t http_head_end(std::string_view bytes);

// What the head of a request (through its empty line) says, or the status
// that refuses it.
struct HttpHead {
  HttpRequest request;  // without its body
  size_t body_length = 0;
  bool close = false;  // the client asks to close after the answer
  int refused = 0;     // 400, 413, 431 or 501; 0 when taken
};
HttpHead parse_http_head(std::string_view head, const HttpLimits& limits);

class HttpServer {
 public:
  // handler is called on a handler thread, for each whole request.
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
  HttpServer(HttpLimits limits, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1 on a free port and starts serving.
  Status Start();
  int Port() const;
  // Stops serving: no new connection or request is taken, the answers being
  // made are sent (for a second at most), then every connection is closed.
  // Idempotent.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ech35
