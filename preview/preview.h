// The print preview: shows the page images of a queue and answers whether the
// user wants them printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "report/report.h"

namespace ech35 {

class FileSystem;

class PrintPreviewClass {
 public:
  virtual ~PrintPreviewClass() = default;
  virtual void Init(PreviewQueue& queue) = 0;         // prepare
  virtual void SetOption(int option, uint8_t value) = 0;  // display options
  // Not 0 when the user asked to print the pages.
  virtual uint8_t Display(int zoom, int first_page, int across, int down) = 0;
  virtual void Kill() = 0;                           // finish
  // Whether Display may show the pages to someone (and so read their page
  // images); false only where the answer is known without anyone looking.
  virtual bool ShowsPages() const { return true; }
};

enum class PreviewAnswer { Print, Close };

// How the preview was left, for the host's account of the run.
enum class PreviewEnd {
  NotShown,    // no preview was shown
  Given,       // not asked: the answer of the options
  Answered,    // the user answered (the terminal's y or n, Imprimir or Cerrar)
  InputEnded,  // the terminal's input ended before an answer: no
  TabClosed,   // the browser's page was closed: no
  TimedOut,    // no answer in the browser within its time: no
  NotServed,   // the browser's page could not be served: no
};

class PrintJob;
class WebSession;

struct PreviewOptions {
  PreviewAnswer answer = PreviewAnswer::Close;  // when not asked
  bool interactive = false;                     // ask on the terminal
  // Where the terminal preview draws the pictures of the pages asked for,
  // kept there; when empty, a private folder removed when the preview
  // finishes.
  std::string png_dir;
  FileSystem* files = nullptr;                  // the system's when null
  std::FILE* out = nullptr;                     // the terminal: stderr when null
  std::FILE* in = nullptr;                      // and its input: stdin when null
  // What page i (from 0) shows, for the list ("invoice 1001", UTF-8); the
  // page's file name when unset.
  std::function<std::string(size_t page)> describe;
  // Set by Display to how the preview was left, when not null.
  PreviewEnd* end = nullptr;
  // When set, the pages are shown in the browser through this session
  // (preview/web_session.h) and the options above are not used.
  std::shared_ptr<WebSession> web;
  // The run's print job: the browser page says where Imprimir sends the
  // pages (the file or the print queue). May be null.
  const PrintJob* print_job = nullptr;
};

// The preview in the browser when options.web is set, else on the terminal.
std::unique_ptr<PrintPreviewClass> make_preview(const PreviewOptions& options);
// The preview in the browser: the pages as the engine drew them, Imprimir
// and Cerrar; a closed tab or no answer in time is Cerrar.
// end: as PreviewOptions::end; job: where Imprimir sends the pages, told on
// the page (may be null).
std::unique_ptr<PrintPreviewClass> make_web_preview(std::shared_ptr<WebSession> web, PreviewEnd* end = nullptr,
                                                    const PrintJob* job = nullptr);
// Where the job sends its pages, as the page tells it after Imprimir (one
// Spanish sentence naming the file, with its full path, or the print queue).
std::string print_target_text(const PrintJob& job);

}  // namespace ech35
