// The run's page in the browser, served on 127.0.0.1 (preview/http_server.h).
//
// The page (preview/web_page.cc) asks for state every few seconds to learn
// which view to show (which also tells that it is still open, and whether it
// is on the screen), posts the user's answer, and says "gone" when the tab is
// closed or left. Only paths under the token are
// served, and only to a Host header naming the loopback address, so that no
// other site can reach the server through the user's browser; an answer is
// taken only from the page's own origin.
#include "preview/web_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <regex>

#include "base/i18n.h"
#include "platform/leftovers.h"
#include "preview/http_server.h"
#include "render/replay.h"

extern char** environ;

namespace ech35 {

extern const char kWebPage[];

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

bool same_token(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool display_there() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* d = std::getenv(v);
    if (d != nullptr && *d != '\0') return true;
  }
  return false;
}

}  // namespace

Status random_token(std::string* token) {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Error(trf("no random numbers from the system: {}", std::strerror(errno)));
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  token->clear();
  for (unsigned char b : bytes) {
    token->push_back(kHex[b >> 4]);
    token->push_back(kHex[b & 15]);
  }
  return Status::Ok();
}

struct WebSession::Impl {
  WebOptions o;
  std::unique_ptr<HttpServer> svr;
  bool started = false, stopped = false;
  std::string token, prefix, url, pages_dir;
  std::string failure;  // why the page could not be served, once asked
  int port = 0;
  pid_t browser = -1;

  std::mutex m;
  std::condition_variable cv;
  json view = json{{"view", "wait"}};
  int seq = 0;
  std::vector<std::string> actions;
  WebAnswerCheck check;
  json done_view;
  std::optional<WebAnswer> answer;
  bool seen = false;
  bool shown = false;  // the page's last state call was made on the screen
  Clock::time_point last_seen;
  std::optional<Clock::time_point> gone_at;

  std::mutex render_m;
  PreviewQueue pages;

  explicit Impl(WebOptions opts) : o(std::move(opts)) {
    if (o.out == nullptr) o.out = stderr;
  }

  static void Secure(HttpResponse& res) {
    res.Set("Cache-Control", "no-store");
    res.Set("Referrer-Policy", "no-referrer");
    res.Set("X-Content-Type-Options", "nosniff");
    res.Set("X-Frame-Options", "DENY");
  }

  static void NotFound(HttpResponse& res) {
    res.status = 404;
    res.Content("Not found\n", "text/plain");
  }

  std::string Origin(const char* name) const { return std::string("http://") + name + ":" + std::to_string(port); }

  // Only the loopback name of this server, as the URL gives it.
  bool HostOk(const HttpRequest& req) const {
    const std::string host = "http://" + req.Header("Host");
    return host == Origin("127.0.0.1") || host == Origin("localhost");
  }

  // A POST comes from the page itself: its Origin is this server's, or,
  // where a browser sends no Origin, it says the request is same-origin. A
  // form or script of another site (which cannot read the token, but could be
  // given it) is refused.
  bool SameOrigin(const HttpRequest& req) const {
    if (req.HasHeader("Origin")) {
      const std::string origin = req.Header("Origin");
      return origin == Origin("127.0.0.1") || origin == Origin("localhost");
    }
    return req.Header("Sec-Fetch-Site") == "same-origin";
  }

  void Serve(const HttpRequest& req, HttpResponse& res) {
    Secure(res);
    const bool under = req.path.size() >= prefix.size() && same_token(req.path.substr(0, prefix.size()), prefix);
    if (!under || !HostOk(req)) return NotFound(res);
    const std::string rest = req.path.substr(prefix.size());
    const bool post = req.method == "POST";
    if (post && !SameOrigin(req)) {
      res.status = 403;
      res.Content(json{{"error", "Solo la página de la ejecución puede responder."}}.dump(), "application/json");
      return;
    }
    // The page's calls show it is open. Only the page loaded again (a
    // reload) or an answer takes back a "gone": a call for the state or a
    // picture, sent before the tab was closed, can be answered after it.
    if (rest.empty() || rest == "state" || rest == "answer") {
      std::lock_guard<std::mutex> l(m);
      seen = true;
      last_seen = Clock::now();
      if (rest == "state") shown = req.Header("X-Page-Shown") == "1";
      else gone_at.reset();
    }
    static const std::regex page_path(R"(page/(\d{1,9}))");
    std::smatch match;
    if (!post && req.method != "GET") {
      res.status = 405;
      res.Content("Method not allowed\n", "text/plain");
    } else if (!post && rest.empty()) {
      res.Set("Content-Security-Policy",
              "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
              "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
      res.Content(kWebPage, "text/html; charset=utf-8");
    } else if (!post && rest == "state") {
      std::lock_guard<std::mutex> l(m);
      json v = view;
      v["seq"] = seq;
      res.Content(v.dump(), "application/json");
    } else if (post && rest == "gone") {
      std::lock_guard<std::mutex> l(m);
      gone_at = Clock::now();
      res.status = 204;
      cv.notify_all();
    } else if (post && rest == "answer") {
      Answer(req, res);
    } else if (!post && std::regex_match(rest, match, page_path)) {
      Page(std::stoul(match[1].str()), res);
    } else {
      NotFound(res);
    }
  }

  void Answer(const HttpRequest& req, HttpResponse& res) {
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("seq") || !body["seq"].is_number_integer() || !body.contains("action") ||
        !body["action"].is_string()) {
      res.status = 400;
      res.Content(json{{"error", "Respuesta no válida."}}.dump(), "application/json");
      return;
    }
    const std::string action = body["action"].get<std::string>();
    const json fields = body.contains("fields") && body["fields"].is_object() ? body["fields"] : json::object();
    std::lock_guard<std::mutex> l(m);
    if (body["seq"].get<int>() != seq || answer ||
        std::find(actions.begin(), actions.end(), action) == actions.end()) {
      res.status = 409;
      res.Content(json{{"error", "Esta ventana ya no espera esa respuesta."}}.dump(), "application/json");
      return;
    }
    std::string field;
    const std::string problem = check ? check(action, fields, &field) : std::string();
    if (!problem.empty()) {
      res.status = 422;
      res.Content(json{{"error", problem}, {"field", field}}.dump(), "application/json");
      return;
    }
    answer = WebAnswer{WebAnswer::Kind::Action, action, fields};
    view = done_view;
    ++seq;
    res.Content(json{{"ok", true}}.dump(), "application/json");
    cv.notify_all();
  }

  // A page as SVG (sharp at any zoom), or as PNG at 96 dots per inch (the
  // size of 100 % in the browser) when it cannot be drawn as SVG. Each is
  // drawn once, on first asking.
  void Page(size_t n, HttpResponse& res) {
    std::lock_guard<std::mutex> l(render_m);
    if (n < 1 || n > pages.size() || pages_dir.empty()) return NotFound(res);
    struct Kind {
      RenderFormat format;
      const char* ext;
      const char* type;
    };
    for (const Kind k : {Kind{RenderFormat::Svg, "svg", "image/svg+xml"}, Kind{RenderFormat::Png, "png", "image/png"}}) {
      const std::string path = pages_dir + "/page" + std::to_string(n) + "." + k.ext;
      std::error_code ec;
      if (!std::filesystem::exists(path, ec)) {
        const std::string part = path + ".part";
        if (!render_pages({pages.name(n - 1)}, part, k.format, 96).ok()) {
          std::filesystem::remove(part, ec);
          continue;
        }
        std::filesystem::rename(part, path, ec);
        if (ec) continue;
      }
      // The address names the set of pages, so a picture may be kept.
      res.Set("Cache-Control", "private, max-age=3600");
      res.Content(read_all(path), k.type);
      return;
    }
    res.status = 500;
    res.Content("The page cannot be drawn.\n", "text/plain");
  }

  // The URL carries the token: files that hold it are the user's alone.
  static bool write_private(const std::string& path, const std::string& text) {
    // A fresh name beside the file, created exclusively (mode 0600): a link
    // planted there is never followed.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    const int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    return false;
  }

  void Tell() {
    std::fprintf(o.out, "%s\n", trf("ech35: the run's page is at {} (open it in a browser)", url).c_str());
    std::fflush(o.out);
    if (!o.url_file.empty() && !write_private(o.url_file, url + "\n"))
      std::fprintf(o.out, "%s\n",
                   trf("ech35: cannot write the page's address into {}: {}; open the address above by hand",
                       o.url_file, std::strerror(errno))
                       .c_str());
    if (o.open_browser && display_there()) OpenBrowser();
  }

  // xdg-open, with nothing of it on the terminal; no browser is no error. It
  // opens a private file that leads to the URL, so that the token does not
  // show in the command lines of the processes, which every user can read.
  void OpenBrowser() {
    const std::string opener = pages_dir + "/open.html";
    const std::string html = "<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0; url=" +
                             url + "\"><title>ECH35</title><a href=\"" + url + "\">ECH35</a>\n";
    if (!write_private(opener, html)) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string prog = "xdg-open";
    std::string target = opener;
    char* argv[] = {prog.data(), target.data(), nullptr};
    // The browser gets the signals this process may have blocked for its
    // waiting thread (platform/leftovers.h).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", &fa, &attr, argv, environ) == 0) browser = pid;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
  }

  Status Start() {
    if (started) return stopped ? Status::Error(tr("the page's server has stopped")) : Status::Ok();
    if (Status s = random_token(&token); !s.ok()) return s;
    prefix = "/" + token + "/";
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ech35-web-XXXXXX";
    auto hold = hold_leftovers();
    if (::mkdtemp(pattern.data()) == nullptr)
      return Status::Error(trf("cannot make a folder for the pages ({}): {}", pattern, std::strerror(errno)));
    add_leftover(pattern, Leftover::Folder);
    hold.unlock();
    pages_dir = pattern;
    svr = std::make_unique<HttpServer>(HttpLimits{}, [this](const HttpRequest& req, HttpResponse& res) { Serve(req, res); });
    if (Status s = svr->Start(); !s.ok()) return s;
    port = svr->Port();
    url = "http://127.0.0.1:" + std::to_string(port) + prefix;
    started = true;
    Tell();
    return Status::Ok();
  }

  void Stop() {
    if (!started || stopped) return;
    stopped = true;
    svr->Stop();
    std::error_code ec;
    std::filesystem::remove_all(pages_dir, ec);
    drop_leftover(pages_dir);
    if (browser > 0) ::waitpid(browser, nullptr, WNOHANG);
  }
};

WebSession::WebSession(WebOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

WebSession::~WebSession() { Stop(); }

Status WebSession::Start() { return impl_->Start(); }

std::string WebSession::Url() const { return impl_->url; }

void WebSession::SetPages(PreviewQueue wmf_pages) {
  std::lock_guard<std::mutex> l(impl_->render_m);
  impl_->pages = std::move(wmf_pages);
  // Pictures of an earlier set are not served for this one.
  std::error_code ec;
  if (!impl_->pages_dir.empty())
    for (const auto& e : std::filesystem::directory_iterator(impl_->pages_dir, ec))
      if (e.path().filename().string().rfind("page", 0) == 0) std::filesystem::remove(e.path(), ec);
}

WebAnswer WebSession::Ask(json view, const std::vector<std::string>& actions, const WebAnswerCheck& check,
                          json done_view) {
  if (Status s = Start(); !s.ok()) {
    impl_->failure = "cannot show the run's page in a browser: " + s.message() +
                     "; the run went on as if the page were closed (use --preview terminal or a --dialog answer "
                     "instead)";
    return WebAnswer{WebAnswer::Kind::NotServed, "", {}};
  }
  Impl& d = *impl_;
  std::unique_lock<std::mutex> l(d.m);
  d.view = std::move(view);
  ++d.seq;
  d.actions = actions;
  d.check = check;
  d.done_view = std::move(done_view);
  d.answer.reset();
  const auto deadline = Clock::now() + std::chrono::seconds(d.o.timeout_seconds);
  while (!d.answer) {
    d.cv.wait_for(l, std::chrono::milliseconds(200));
    if (d.answer) break;
    const auto now = Clock::now();
    std::optional<WebAnswer::Kind> end;
    if (d.gone_at && now - *d.gone_at >= std::chrono::seconds(d.o.gone_seconds)) end = WebAnswer::Kind::Closed;
    else if (d.seen && now - d.last_seen >= std::chrono::seconds(d.shown ? d.o.shown_silence_seconds : d.o.silence_seconds))
      end = WebAnswer::Kind::Closed;
    else if (now >= deadline) end = WebAnswer::Kind::TimedOut;
    if (end) {
      d.answer = WebAnswer{*end, "", {}};
      d.view = d.done_view;
      ++d.seq;
    }
  }
  d.check = nullptr;
  d.actions.clear();
  return *d.answer;
}

void WebSession::Stop() { impl_->Stop(); }

std::string WebSession::Failure() const { return impl_->failure; }

const WebOptions& WebSession::Options() const { return impl_->o; }

}  // namespace ech35
