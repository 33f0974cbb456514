// The run's page in the browser: a small HTTP server on the loopback interface
// that shows one view at a time (the device dialog, the preview) and waits for
// the user's answer. The server listens on 127.0.0.1 only, on a free port, and
// answers only requests whose path starts with a random token of 128 bits:
// http://127.0.0.1:PORT/TOKEN/. Everything else gets 404.
//
// One session serves a whole run, so that the dialog and the preview share one
// browser tab; it starts with the first view and stops when it goes, or when
// Stop is called.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/report.h"
#include "base/status.h"

namespace ech35 {

struct WebOptions {
  std::string url_file;      // the URL is written here too (for scripts) when set
  bool open_browser = true;  // xdg-open the URL when a display is there
  int timeout_seconds = 900; // no answer in this time counts as the tab closed
  std::FILE* out = nullptr;  // where the URL is told: stderr when null
  bool preview_follows = false;  // the preview comes in this page after the dialog
  // The page calls in every few seconds and says each time whether it is on
  // the screen. Silent for shown_silence_seconds after a call made on the
  // screen, or for silence_seconds after one made hidden (a browser may slow
  // the timers of a hidden tab to one a minute), it is taken as closed: a
  // closed tab's "gone" is a last word the browser may never send. A page
  // that says it is going (tab closed, navigated away) and does not come back
  // within gone_seconds is closed as well.
  int silence_seconds = 120;
  int shown_silence_seconds = 20;
  int gone_seconds = 3;
};

// How a view ended.
struct WebAnswer {
  enum class Kind { Action, Closed, TimedOut, NotServed };
  Kind kind = Kind::Closed;
  std::string action;             // the button, for Kind::Action
  nlohmann::json fields;          // the form's values sent with it
};

// Checks an answer on the server's thread before it is taken: "" takes it;
// anything else refuses it, and the page shows the text (Spanish) and
// marks the field named in *field.
using WebAnswerCheck =
    std::function<std::string(const std::string& action, const nlohmann::json& fields, std::string* field)>;

class WebSession {
 public:
  explicit WebSession(WebOptions options);
  ~WebSession();
  WebSession(const WebSession&) = delete;
  WebSession& operator=(const WebSession&) = delete;

  // Starts serving (once); the URL is told, written and opened then.
  Status Start();
  // http://127.0.0.1:PORT/TOKEN/ once started.
  std::string Url() const;

  // The page images served at page/N (1 to the number of pages).
  void SetPages(PreviewQueue wmf_pages);

  // Shows view (an object with at least "view": "dialog" or "preview") and
  // waits for an answer with one of actions, a closed tab or the timeout.
  // After it the page shows done_view until the next Ask or the end.
  WebAnswer Ask(nlohmann::json view, const std::vector<std::string>& actions, const WebAnswerCheck& check,
                nlohmann::json done_view);

  const WebOptions& Options() const;

  // Stops the server; the page sees that the run has gone on.
  void Stop();

  // Why the page could not be served when it was asked for ("" when it was):
  // the caller reports it, since the answer it stood in for was never given.
  std::string Failure() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A random token of 128 bits from the kernel's generator, as 32 hex digits.
Status random_token(std::string* token);

}  // namespace ech35
