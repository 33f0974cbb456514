/*
 * Serves HTTP by splitting the work between one loop thread, which does the socket input and
 * output, and handler threads, which compute the answers. Read gathers a connection's bytes,
 * TryRequest parses them and queues a Job, Handle turns the Job into a Done holding the serialised
 * answer, and TakeAnswers passes that to Write. The two sides share the queues and the stop flags
 * under the mutex m, and Wake pulls the loop out of poll when an answer is ready. The connections
 * map has no lock because the loop thread alone uses it once serving starts.
 */
#include "preview/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/i18n.h"

namespace ech35 {
namespace {

using Clock = std::chrono::steady_clock;

// Folds ASCII letters by hand, so the result does not depend on the process's locale.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// A status without an entry still gives a valid status line: 418 is sent as "HTTP/1.1 418 Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// The characters HTTP allows in a method or header name. Space, tab and colon are not among them,
// which is what makes parse_http_head refuse "Name : value" and folded header lines.
bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

// Takes whichever empty line comes first, with CRLF or bare LF line ends. npos is the largest
// size_t, so std::min drops the form that was not found. "GET / HTTP/1.1" followed by two CRLFs
// has its match at 14 and gives 18.
size_t http_head_end(std::string_view bytes) {
  const size_t crlf = bytes.find("\r\n\r\n"), lf = bytes.find("\n\n");
  return std::min(crlf == std::string_view::npos ? std::string_view::npos : crlf + 4,
                  lf == std::string_view::npos ? std::string_view::npos : lf + 2);
}

// Works in three steps: split the head into lines, check the request line, then check the headers
// and draw the body length from them. Each refusal uses the comma operator to set refused and then
// return h, so a refused head may be partly filled in and its request should not be used.
HttpHead parse_http_head(std::string_view text, const HttpLimits& limits) {
  HttpHead h;
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the end of the head
    lines.push_back(line);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  // 101 lines are the request line and 100 headers.
  if (lines.empty() || lines.size() > 101) return h.refused = lines.empty() ? 400 : 431, h;
  // METHOD SP TARGET SP HTTP/1.x
  const std::string_view first = lines[0];
  // Splits at the first and the last space, so a stray space ends up inside the target and is
  // refused below. "GET /a?x=1 HTTP/1.1" has s1 = 3 and s2 = 10, which gives the target "/a?x=1"
  // and the path "/a".
  const size_t s1 = first.find(' '), s2 = first.rfind(' ');
  if (s1 == std::string_view::npos || s1 == s2 || s1 == 0) return h.refused = 400, h;
  const std::string_view method = first.substr(0, s1), target = first.substr(s1 + 1, s2 - s1 - 1),
                         version = first.substr(s2 + 1);
  if (!std::all_of(method.begin(), method.end(), is_token_char) || target.empty() || target[0] != '/' ||
      target.find(' ') != std::string_view::npos || (version != "HTTP/1.1" && version != "HTTP/1.0"))
    return h.refused = 400, h;
  h.request.method = std::string(method);
  h.request.path = std::string(target.substr(0, target.find('?')));
  // An HTTP/1.0 connection closes after its answer even if the client asks for keep-alive, as
  // nothing below sets close back to false.
  h.close = version == "HTTP/1.0";
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::all_of(line.begin(), line.begin() + static_cast<long>(colon), is_token_char))
      return h.refused = 400, h;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    h.request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  bool length_seen = false;
  for (const auto& [name, value] : h.request.headers) {
    // Bodies are measured by Content-Length alone. Ignoring a transfer coding would make the
    // body's bytes look like the next request on the connection.
    if (same_name(name, "Transfer-Encoding")) return h.refused = 501, h;
    if (same_name(name, "Connection") && same_name(value, "close")) h.close = true;
    if (!same_name(name, "Content-Length")) continue;
    // Nine digits at most keep std::stoul in range, since 999999999 fits in 32 bits. The digit
    // check also turns away signs, spaces and lists such as "5, 5", so stoul has nothing to throw
    // on.
    if (value.empty() || value.size() > 9 || !std::all_of(value.begin(), value.end(), [](char c) {
          return c >= '0' && c <= '9';
        }))
      return h.refused = 400, h;
    const size_t n = std::stoul(value);
    // Repeated lengths are accepted if they agree as numbers. Two different ones would leave the
    // end of the body, and so the start of the next request, ambiguous.
    if (length_seen && n != h.body_length) return h.refused = 400, h;
    length_seen = true;
    h.body_length = n;
  }
  // Judged from the announced length, so a body that is too large is refused before it has been
  // gathered.
  if (h.body_length > limits.body_bytes) return h.refused = 413, h;
  return h;
}

namespace {

std::string serialise(const HttpResponse& res, bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
  for (const auto& [name, value] : res.headers) {
    // These two are written below from the real body size and the loop's own decision. A handler's
    // value could contradict them and make the client misjudge where the answer ends.
    if (same_name(name, "Content-Length") || same_name(name, "Connection")) continue;
    out += name + ": " + value + "\r\n";
  }
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  return out + res.body;
}

}  // namespace

// The first match wins when a name is repeated. An empty value looks the same as an absent header
// here; HasHeader tells them apart.
std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  return {};
}

bool HttpRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
}

void HttpResponse::Set(std::string_view name, std::string value) {
  headers.erase(std::remove_if(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }),
                headers.end());
  headers.emplace_back(std::string(name), std::move(value));
}

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  return {};
}

// A connection goes from Reading to Handling when a whole request is queued, to Writing when its
// answer is taken, and back to Reading unless it is to close. Refuse goes straight from Reading to
// Writing. While Handling, it is not polled and its deadline is not applied, so one connection has
// at most one request being answered and its answers keep their order.
struct HttpServer::Impl {
  enum class State { Reading, Handling, Writing };
  struct Connection {
    int fd = -1;
    State state = State::Reading;
    std::string in, out;
    size_t sent = 0;
    bool begun = false;  // a byte of the current request has come
    bool close = false;  // closed once the answer is sent
    bool ended = false;  // the peer has sent all it will send
    int served = 0;
    // deadline belongs to the current state: idle time before a request, request time once its
    // first byte is in, write time for an answer. active and begun_at serve to choose which
    // connection Accept gives up.
    Clock::time_point deadline, active, begun_at;
  };
  struct Job {
    uint64_t id;
    HttpRequest request;
    bool close;
  };
  struct Done {
    uint64_t id;
    std::string bytes;
    bool close;
  };

  HttpLimits limits;
  Handler handler;
  int listener = -1, wake = -1, port = 0;
  bool started = false, stopped = false;
  std::thread loop;
  std::vector<std::thread> handlers;

  std::mutex m;  // guards the jobs, the answers and stopping
  std::condition_variable jobs_cv;
  std::deque<Job> jobs;
  std::vector<Done> answers;
  bool stopping = false;  // the loop sends what is being answered, then ends
  bool finished = false;  // the handlers end

  // The loop thread's own.
  std::map<uint64_t, Connection> connections;
  // Ids count up and are not reused, unlike file descriptors, so an id kept after its connection
  // has closed cannot lead to a newer one. 0 is left for the poll slots that are not connections.
  uint64_t next_id = 1;

  Impl(HttpLimits l, Handler h) : limits(l), handler(std::move(h)) {}

  // Closes descriptors only. The threads must have been joined by Stop before this runs.
  ~Impl() {
    if (listener >= 0) ::close(listener);
    if (wake >= 0) ::close(wake);
  }

  // Adds one to the eventfd's counter, so several calls before the loop reads it merge into one
  // wake-up. The result can be ignored: a full counter is readable anyway.
  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
  }

  // Leaves descriptors for the rest of the process: of a soft limit of 1024, (1024 - 64) / 2 = 480
  // may be connections, which is below the default 512. The result is at least 8, even if the
  // configured number is smaller.
  size_t ConnectionLimit() const {
    struct rlimit r;
    size_t limit = limits.connections;
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
      limit = std::min<size_t>(limit, r.rlim_cur > 128 ? (r.rlim_cur - 64) / 2 : 8);
    return std::max<size_t>(limit, 8);
  }

  void Close(uint64_t id) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    ::close(it->second.fd);
    connections.erase(it);
  }

  void Accept() {
    const size_t limit = ConnectionLimit();
    for (;;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN, or out of files: the next round tries again
      if (connections.size() >= limit) {
        // Room for the new one. A browser sends a request whole at once, so
        // the request that has been coming the longest goes first (a slow
        // sender's); without one, the connection quiet the longest.
        auto oldest = connections.end();
        // false sorts before true, so any begun request ranks ahead of every quiet connection, and
        // within each group the earliest time comes first.
        auto rank = [](const Connection& c) { return std::make_pair(!c.begun, c.begun ? c.begun_at : c.active); };
        for (auto it = connections.begin(); it != connections.end(); ++it)
          if (it->second.state == State::Reading &&
              (oldest == connections.end() || rank(it->second) < rank(oldest->second)))
            oldest = it;
        // Every connection is being answered, and those are not cut off for a newcomer, so the
        // newcomer is dropped instead.
        if (oldest == connections.end()) {
          ::close(fd);
          continue;
        }
        Close(oldest->first);
      }
      Connection c;
      c.fd = fd;
      c.active = Clock::now();
      c.deadline = c.active + limits.idle_time;
      connections.emplace(next_id++, std::move(c));
    }
  }

  // Answers at once, from the loop thread, and closes after.
  void Refuse(Connection& c, int status) {
    HttpResponse res;
    res.status = status;
    res.Content(std::string(reason(status)) + "\n", "text/plain");
    res.Set("Cache-Control", "no-store");
    // Only prepares the answer; it goes out when the loop next finds the socket writable, or at
    // once if the caller runs Write. Closing afterwards matters because what remains in c.in
    // cannot be split into requests reliably.
    c.out = serialise(res, true);
    c.sent = 0;
    c.close = true;
    c.state = State::Writing;
    c.deadline = Clock::now() + limits.write_time;
  }

  // A whole request in c.in goes to a handler.
  void TryRequest(uint64_t id, Connection& c) {
    // Called after each read and again after an answer, since c.in may hold part of a request, or
    // one and the start of the next. An incomplete request returns with the state still Reading,
    // and the head is looked for afresh next time.
    const size_t head_end = http_head_end(c.in);
    if (head_end == std::string::npos) {
      if (c.in.size() > limits.header_bytes) Refuse(c, 431);
      return;
    }
    // One read can bring the end of the head together with bytes past the limit, so a head that
    // was found needs the check as well.
    if (head_end > limits.header_bytes) return Refuse(c, 431);
    HttpHead h = parse_http_head(std::string_view(c.in).substr(0, head_end), limits);
    if (h.refused != 0) return Refuse(c, h.refused);
    if (c.in.size() < head_end + h.body_length) return;
    h.request.body = c.in.substr(head_end, h.body_length);
    // Removes just this request; pipelined bytes stay for the TryRequest call at the end of Write.
    c.in.erase(0, head_end + h.body_length);
    ++c.served;
    c.close = h.close || c.ended || c.served >= limits.requests_per_connection;
    c.state = State::Handling;
    {
      std::lock_guard<std::mutex> l(m);
      jobs.push_back(Job{id, std::move(h.request), c.close});
    }
    jobs_cv.notify_one();
  }

  // Reads until the socket is dry, then looks for a request once. Close erases the map entry that
  // c refers to, so c must not be touched after it.
  void Read(uint64_t id, Connection& c) {
    char buf[16384];
    for (;;) {
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0) return Close(id);
      if (n == 0) {
        // A request that came whole before the end is still handled (a
        // closing tab's last word often comes that way); then it closes.
        c.ended = true;
        break;
      }
      const Clock::time_point now = Clock::now();
      c.active = now;
      if (!c.begun) {
        c.begun = true;
        c.begun_at = now;
        // Set at the first byte and not moved by later ones, so sending a byte now and then does
        // not stretch request_time.
        c.deadline = now + limits.request_time;
      }
      c.in.append(buf, static_cast<size_t>(n));
      // Beyond this size TryRequest either takes a request or refuses it, because head and body
      // each have their own limit. That bounds c.in to the two limits plus one buffer; the rest
      // waits in the socket.
      if (c.in.size() > limits.header_bytes + limits.body_bytes) break;
    }
    TryRequest(id, c);
    // Still Reading after the peer's end means that the request can no longer become whole.
    if (c.ended && c.state == State::Reading) Close(id);
  }

  void Write(uint64_t id, Connection& c) {
    while (c.sent < c.out.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
      // by default end the process.
      const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // c.sent keeps the place, and the loop calls again on POLLOUT. The deadline stays as it was,
      // so write_time covers the whole answer.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) return Close(id);
      c.sent += static_cast<size_t>(n);
    }
    if (c.close) return Close(id);
    c.out.clear();
    c.sent = 0;
    c.state = State::Reading;
    c.begun = !c.in.empty();
    c.active = c.begun_at = Clock::now();
    c.deadline = c.active + (c.begun ? limits.request_time : limits.idle_time);
    // Must be tried here: poll reports bytes waiting in the socket, not those already moved into
    // c.in, so the request could otherwise sit until its deadline.
    if (c.begun) TryRequest(id, c);  // the next request came with the last
  }

  void TakeAnswers() {
    std::vector<Done> done;
    {
      std::lock_guard<std::mutex> l(m);
      // Swapping keeps the lock short, so handlers can add answers while these are being sent.
      done.swap(answers);
    }
    for (Done& d : done) {
      auto it = connections.find(d.id);
      if (it == connections.end()) continue;
      Connection& c = it->second;
      c.out = std::move(d.bytes);
      c.sent = 0;
      c.close = d.close;
      c.state = State::Writing;
      c.deadline = Clock::now() + limits.write_time;
      Write(d.id, c);
    }
  }

  void Loop() {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    std::optional<Clock::time_point> drain_end;
    for (;;) {
      bool stop;
      {
        std::lock_guard<std::mutex> l(m);
        stop = stopping;
      }
      // Stopping: no new connection or request; the answers being made are
      // still sent (the last answer of a page usually is one), for a second
      // at most.
      if (stop && !drain_end) drain_end = Clock::now() + std::chrono::seconds(1);
      if (drain_end) {
        // Collected first, because Close erases from the map being walked.
        std::vector<uint64_t> idle;
        for (auto& [id, c] : connections)
          if (c.state == State::Reading) idle.push_back(id);
        for (uint64_t id : idle) Close(id);
        if (connections.empty() || Clock::now() >= *drain_end) break;
      }
      // poll ignores a negative descriptor, so the listener's slot stays in place while stopping,
      // and connections start at index 2 in both fds and ids.
      fds.assign({pollfd{drain_end ? -1 : listener, POLLIN, 0}, pollfd{wake, POLLIN, 0}});
      ids.assign(2, 0);
      Clock::time_point next = Clock::now() + std::chrono::seconds(1);
      for (auto& [id, c] : connections) {
        if (c.state == State::Handling) continue;
        fds.push_back(pollfd{c.fd, static_cast<short>(c.state == State::Reading ? POLLIN : POLLOUT), 0});
        ids.push_back(id);
        next = std::min(next, c.deadline);
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      // The cast drops fractions of a millisecond. Adding 1 turns 0.4 ms left into a wait of 1 ms
      // rather than 0, which would spin until the deadline; a deadline already past clamps to 0.
      const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long>(wait + 1, 0, 1000)));
      if (ready < 0 && errno != EINTR) break;
      // The counter is cleared before TakeAnswers, so an answer added after the swap raises it
      // again and ends the next poll at once. In the other order its wake-up could be lost.
      if (fds[1].revents != 0) {
        uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
      }
      TakeAnswers();
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        auto it = connections.find(ids[i]);
        if (it == connections.end()) continue;
        Connection& c = it->second;
        if (c.state == State::Reading) Read(ids[i], c);
        else if (c.state == State::Writing) Write(ids[i], c);
      }
      // Comes after the reads, so a request that has just arrived whole is already Handling and
      // cannot be pushed out to make room.
      if (!drain_end && fds[0].revents != 0) Accept();
      // Time is up for requests that did not come whole, connections quiet
      // too long and answers not taken.
      const Clock::time_point now = Clock::now();
      std::vector<uint64_t> late;
      for (auto& [id, c] : connections)
        if (c.state != State::Handling && now >= c.deadline) late.push_back(id);
      for (uint64_t id : late) {
        Connection& c = connections[id];
        // A client in the middle of a request is told why, with a fresh write deadline from
        // Refuse. Quiet connections and answers not taken in time are closed without a word.
        if (c.state == State::Reading && c.begun) {
          Refuse(c, 408);
          Write(id, c);
        } else {
          Close(id);
        }
      }
    }
    for (auto& [id, c] : connections) ::close(c.fd);
    connections.clear();
  }

  // Each handler thread runs this loop, so the server's handler can be called from several threads
  // at once and must allow for that.
  void Handle() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> l(m);
        jobs_cv.wait(l, [this] { return finished || !jobs.empty(); });
        // Checked before the queue: finished is set after the loop has ended, when no one is left
        // to send an answer, so remaining jobs are dropped.
        if (finished) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      HttpResponse res;
      try {
        handler(job.request, res);
      } catch (const std::exception&) {
        // Starts from a new response, so headers or body set before the exception do not leak into
        // the 500.
        res = HttpResponse{};
        res.status = 500;
        res.Content("Internal error\n", "text/plain");
      }
      {
        std::lock_guard<std::mutex> l(m);
        answers.push_back(Done{job.id, serialise(res, job.close), job.close});
      }
      Wake();
    }
  }

  Status Start() {
    if (started) return Status::Ok();
    wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (wake < 0 || listener < 0) return Status::Error(trf("cannot listen on 127.0.0.1: {}", std::strerror(errno)));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back into a.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 128) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return Status::Error(trf("cannot listen on 127.0.0.1: {}", std::strerror(errno)));
    port = ntohs(a.sin_port);
    // Set after every call has succeeded, so Stop does nothing after a failed Start and ~Impl
    // closes the descriptors.
    started = true;
    for (int i = 0; i < std::max(1, limits.handlers); ++i) handlers.emplace_back([this] { Handle(); });
    loop = std::thread([this] { Loop(); });
    return Status::Ok();
  }

  // The loop is joined while the handlers still run, because it waits for the answers they are
  // making; ending them first would lose queued requests. wake stays open until ~Impl, as a
  // handler finishing late still writes to it. The join also waits for a handler call in progress,
  // however long it takes.
  void Stop() {
    if (!started || stopped) return;
    stopped = true;
    {
      std::lock_guard<std::mutex> l(m);
      stopping = true;
    }
    Wake();
    if (loop.joinable()) loop.join();
    {
      std::lock_guard<std::mutex> l(m);
      finished = true;
    }
    jobs_cv.notify_all();
    for (std::thread& t : handlers) t.join();
    handlers.clear();
    ::close(listener);
    // Keeps ~Impl from closing the same descriptor number again, which might by then belong to
    // something else.
    listener = -1;
  }
};

HttpServer::HttpServer(HttpLimits limits, Handler handler)
    : impl_(std::make_unique<Impl>(limits, std::move(handler))) {}

// Defined here, where Impl is complete, as unique_ptr needs it to delete. Stop comes first because
// destroying a std::thread that is still joinable ends the process.
HttpServer::~HttpServer() { Stop(); }

Status HttpServer::Start() { return impl_->Start(); }

int HttpServer::Port() const { return impl_->port; }

void HttpServer::Stop() { impl_->Stop(); }

}  // namespace ech35
