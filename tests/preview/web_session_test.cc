// The run's page server, spoken to as the page speaks to it: state, answer,
// gone, page/N. The browser itself is driven in web_page_test.py.
#include "preview/web_session.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "support/output_fakes.h"
#include "support/temp_dir.h"

namespace ech35 {
namespace {

using nlohmann::json;
using testing::TempDir;

// A session told on a scratch stream, answering within seconds.
struct Served {
  explicit Served(WebOptions o = {}, bool browser = false) {
    out = std::tmpfile();
    o.out = out;
    o.open_browser = browser;
    if (o.timeout_seconds == 900) o.timeout_seconds = 20;
    web = std::make_unique<WebSession>(o);
    EXPECT_TRUE(web->Start().ok());
    const std::string url = web->Url();
    const size_t slash = url.find('/', 7);
    origin = url.substr(0, slash);
    path = url.substr(slash);
  }
  ~Served() {
    web.reset();
    std::fclose(out);
  }
  httplib::Client client() const {
    httplib::Client c(origin);
    c.set_read_timeout(10);
    c.set_default_headers({{"Origin", origin}});  // as the page's own requests say
    return c;
  }
  // shown: what the page says of itself, on the screen or hidden (nothing
  // when unset).
  int seq(std::optional<bool> shown = std::nullopt) {
    httplib::Headers h;
    if (shown) h.emplace("X-Page-Shown", *shown ? "1" : "0");
    auto r = client().Get(path + "state", h);
    return r ? json::parse(r->body)["seq"].get<int>() : -1;
  }
  // The view's number once a view is asked (-1 when none comes in 2 s).
  int asked_seq() {
    for (int i = 0; i < 100; ++i) {
      if (const int n = seq(); n >= 1) return n;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  int answer(int seq, const std::string& action, json fields = json::object(), json* reply = nullptr) {
    auto r = client().Post(path + "answer", json{{"seq", seq}, {"action", action}, {"fields", fields}}.dump(),
                           "application/json");
    if (!r) return -1;
    if (reply != nullptr) *reply = json::parse(r->body, nullptr, false);
    return r->status;
  }

  std::FILE* out = nullptr;
  std::unique_ptr<WebSession> web;
  std::string origin, path;
};

const json kView = {{"view", "dialog"}};
const json kDone = {{"view", "done"}};

// An answer is taken only from the page's own origin: a form or script of
// another site that was given the address is refused, and the view waits on.
TEST(WebSession, TakesAnswersOnlyFromItsOwnPage) {
  Served s;
  const std::string port = s.origin.substr(s.origin.rfind(':') + 1);
  const struct {
    const char* what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"another site", {{"Origin", "http://evil.example"}}, 403},
      {"another port of this machine", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"an opaque origin", {{"Origin", "null"}}, 403},
      {"another site, without Origin", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"neither header", {}, 403},
      {"another site that says same-origin", {{"Origin", "http://evil.example"}, {"Sec-Fetch-Site", "same-origin"}}, 403},
      {"the page under its other name", {{"Origin", "http://localhost:" + port}}, 409},  // taken; not this view's action
      {"the page, by Sec-Fetch-Site", {{"Sec-Fetch-Site", "same-origin"}}, 200},
  };
  std::thread page([&] {
    const int seq = s.asked_seq();
    for (const auto& c : cases) {
      httplib::Client bare(s.origin);
      bare.set_read_timeout(10);
      const std::string action = c.status == 409 ? "print" : "confirm";
      for (const char* path : {"answer", "gone"}) {
        if (std::string(path) == "gone" && c.status != 403) continue;
        auto r = bare.Post(s.path + path, c.headers, json{{"seq", seq}, {"action", action}}.dump(), "application/json");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << " " << path;
      }
    }
  });
  const WebAnswer a = s.web->Ask(kView, {"confirm"}, nullptr, kDone);
  page.join();
  EXPECT_EQ(a.kind, WebAnswer::Kind::Action);
}

// Every answer of the page's server carries one Cache-Control: pages may be
// kept (their address names their set), everything else is never stored.
TEST(WebSession, SaysOnceHowEachAnswerMayBeKept) {
  TempDir dir;
  ech35::testing::output::write_test_page(dir / "a.wmf", "A");
  Served s;
  s.web->SetPages({dir / "a.wmf"});
  const struct {
    std::string path;
    int status;
    const char* cache;
  } cases[] = {{s.path, 200, "no-store"},
               {s.path + "state", 200, "no-store"},
               {s.path + "page/1?v=3", 200, "private, max-age=3600"},
               {s.path + "page/2", 404, "no-store"},
               {"/elsewhere", 404, "no-store"}};
  for (const auto& c : cases) {
    auto r = s.client().Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->headers.count("Cache-Control"), 1u) << c.path;
    EXPECT_EQ(r->get_header_value("Cache-Control"), c.cache) << c.path;
  }
}

// Only the current view's own actions are taken, once, and only when the
// check lets them through; the refusal names the field.
TEST(WebSession, TakesOnlyAnAnswerTheViewWaitsForAndTheCheckPasses) {
  Served s;
  struct Step {
    const char* what;
    int seq_offset;
    const char* action;
    json fields;
    int status;
  } steps[] = {
      {"an earlier view's answer", -1, "confirm", json::object(), 409},
      {"an action this view does not have", 0, "print", json::object(), 409},
      {"refused by the check", 0, "confirm", {{"n", "0"}}, 422},
      {"taken", 0, "confirm", {{"n", "2"}}, 200},
      {"a second answer", 0, "cancel", json::object(), 409},
  };
  std::vector<std::string> log;
  std::thread page([&] {
    const int seq = s.asked_seq();
    for (const Step& st : steps) {
      json reply;
      const int status = s.answer(seq + st.seq_offset, st.action, st.fields, &reply);
      EXPECT_EQ(status, st.status) << st.what;
      if (status == 422) {
        EXPECT_EQ(reply["field"], "n");
        EXPECT_EQ(reply["error"], "Copias: no");
      }
    }
  });
  const WebAnswer a = s.web->Ask(
      kView, {"confirm", "cancel"},
      [](const std::string&, const json& f, std::string* field) {
        *field = "n";
        return f.value("n", "") == "2" ? std::string() : std::string("Copias: no");
      },
      kDone);
  page.join();
  EXPECT_EQ(a.kind, WebAnswer::Kind::Action);
  EXPECT_EQ(a.action, "confirm");
  EXPECT_EQ(a.fields["n"], "2");
  // The page sees that the view is over.
  auto st = s.client().Get(s.path + "state");
  ASSERT_TRUE(st);
  EXPECT_EQ(json::parse(st->body)["view"], "done");
}

// A page that says it is going and does not come back is closed (also when a
// picture or a state call it sent is answered after its "gone"); one that
// comes back at once (a reload) is still waited for; a page that stops
// calling is closed, soon when its last call was made on the screen (a tab
// closed without its "gone"), late when hidden; with no page at all, the
// timeout ends the wait.
TEST(WebSession, EndsWhenThePageGoesOrNoAnswerComes) {
  enum class Page {
    GoneForGood,
    GoneThenALatePicture,
    GoneThenALateState,
    Reloaded,
    FallsSilent,
    FallsSilentOnScreen,
    FallsSilentHidden,
    NeverCame
  };
  const struct {
    Page page;
    WebAnswer::Kind kind;
  } cases[] = {{Page::GoneForGood, WebAnswer::Kind::Closed},
               {Page::GoneThenALatePicture, WebAnswer::Kind::Closed},
               {Page::GoneThenALateState, WebAnswer::Kind::Closed},
               {Page::Reloaded, WebAnswer::Kind::Action},
               {Page::FallsSilent, WebAnswer::Kind::Closed},
               {Page::FallsSilentOnScreen, WebAnswer::Kind::Closed},
               {Page::FallsSilentHidden, WebAnswer::Kind::TimedOut},
               {Page::NeverCame, WebAnswer::Kind::TimedOut}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.page));
    WebOptions o;
    o.gone_seconds = 1;
    const bool late = c.page == Page::GoneThenALatePicture || c.page == Page::GoneThenALateState;
    const bool says = c.page == Page::FallsSilentOnScreen || c.page == Page::FallsSilentHidden;
    o.silence_seconds = late || says ? 10 : 2;
    o.shown_silence_seconds = says ? 2 : 10;
    o.timeout_seconds = c.page == Page::Reloaded || late ? 20 : 4;
    Served s(o);
    std::thread page([&] {
      if (c.page == Page::NeverCame) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (says) {
        s.seq(c.page == Page::FallsSilentOnScreen);
        return;
      }
      int seq = s.seq();
      if (c.page == Page::FallsSilent) return;
      s.client().Post(s.path + "gone", "", "text/plain");
      if (c.page == Page::GoneForGood) return;
      if (c.page == Page::GoneThenALatePicture) {
        s.client().Get(s.path + "page/1");
        return;
      }
      if (c.page == Page::GoneThenALateState) {
        s.seq();
        return;
      }
      s.client().Get(s.path);  // the page loads again
      seq = s.seq();
      std::this_thread::sleep_for(std::chrono::milliseconds(1600));
      s.answer(seq, "confirm");
    });
    const auto started = std::chrono::steady_clock::now();
    const WebAnswer a = s.web->Ask(kView, {"confirm"}, nullptr, kDone);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    page.join();
    EXPECT_EQ(a.kind, c.kind);
    if (c.kind != WebAnswer::Kind::Action) {
      EXPECT_LT(took, 6.0);
    }
  }
}

// Pages are served as SVG, each by its number; others are not found, and the
// drawn pictures go with the session.
TEST(WebSession, ServesEachPageAsSvgAndCleansUp) {
  TempDir dir;
  ech35::testing::output::write_test_page(dir / "a.wmf", "A");
  ech35::testing::output::write_test_page(dir / "b.wmf", "B");
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path scratch = dir / "tmp";
  std::filesystem::create_directories(scratch);
  ::setenv("TMPDIR", scratch.c_str(), 1);
  {
    Served s;
    s.web->SetPages({dir / "a.wmf", dir / "b.wmf"});
    std::string first;
    for (const auto& [n, status] : {std::pair{1, 200}, {2, 200}, {0, 404}, {3, 404}}) {
      auto r = s.client().Get(s.path + "page/" + std::to_string(n));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, status) << n;
      if (status != 200) continue;
      EXPECT_EQ(r->get_header_value("Content-Type"), "image/svg+xml");
      EXPECT_NE(r->body.find("<svg"), std::string::npos);
      if (n == 1) first = r->body;
      else EXPECT_NE(r->body, first) << "page 2 is page 1";
    }
    EXPECT_FALSE(std::filesystem::is_empty(scratch));
  }
  if (tmp != nullptr) ::setenv("TMPDIR", tmp, 1);
  else ::unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(scratch)) << "pictures left behind";
}

// The URL goes into the URL file whole, and the token is 128 random bits.
TEST(WebSession, TellsItsUrlWithAFreshToken) {
  TempDir dir;
  // A link planted at a name beside the URL file is not followed.
  std::ofstream(dir / "victim") << "untouched";
  std::filesystem::create_symlink(dir / "victim", dir / "url.tmp");
  WebOptions o;
  o.url_file = dir / "url";
  Served s(o);
  EXPECT_EQ(testing::read_file(dir / "victim"), "untouched");
  std::ifstream in(dir / "url");
  std::string url;
  std::getline(in, url);
  EXPECT_EQ(url, s.web->Url());
  EXPECT_EQ(std::filesystem::status(dir / "url").permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none)
      << "others may read the token";
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u);
  std::string a, b;
  ASSERT_TRUE(random_token(&a).ok());
  ASSERT_TRUE(random_token(&b).ok());
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(s.path.size(), 1 + 32 + 1u);
  EXPECT_EQ(s.path.find_first_not_of("/0123456789abcdef"), std::string::npos);
}

// The browser is opened with xdg-open when there is a display, through a
// private file that leads to the page: the token is not on any command line.
TEST(WebSession, OpensTheBrowserWithoutTheTokenOnItsCommandLine) {
  TempDir dir;
  const std::string fake = dir / "xdg-open";
  std::ofstream(fake) << "#!/bin/sh\necho \"$1\" > " << (dir / "argument") << ".tmp\ncat \"$1\" > " << (dir / "page")
                      << "\nmv " << (dir / "argument") << ".tmp " << (dir / "argument") << "\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path() + ":" + path).c_str(), 1);
  ::setenv("DISPLAY", ":99", 1);
  {
    Served s({}, true);
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "argument"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string argument = testing::read_file(dir / "argument");
    const std::string page = testing::read_file(dir / "page");
    const std::string token = s.path.substr(1, 32);
    ASSERT_NE(argument, "") << "xdg-open was not run";
    EXPECT_EQ(argument.find(token), std::string::npos) << argument;
    EXPECT_NE(page.find(s.web->Url()), std::string::npos) << page;
  }
  ::setenv("PATH", path.c_str(), 1);
  ::unsetenv("DISPLAY");
}

// A page that cannot be served answers as closed and says why, once, for the
// caller to report.
TEST(WebSession, APageThatCannotBeServedSaysWhy) {
  TempDir dir;
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
  WebOptions o;
  o.out = std::tmpfile();
  WebSession web(o);
  const WebAnswer a = web.Ask(kView, {"confirm"}, nullptr, kDone);
  if (old != nullptr) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  EXPECT_EQ(a.kind, WebAnswer::Kind::NotServed);
  EXPECT_NE(web.Failure().find("cannot show the run's page"), std::string::npos) << web.Failure();
  std::fclose(o.out);
}

// A session that is stopped right after it started ends (its server thread
// may not have begun to listen yet).
TEST(WebSession, StopsRightAfterStarting) {
  for (int i = 0; i < 20; ++i) {
    Served s;
    s.web->Stop();
    EXPECT_FALSE(s.client().Get(s.path + "state")) << "still served after Stop";
  }
}

}  // namespace
}  // namespace ech35
