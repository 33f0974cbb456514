// The print preview: shows the page images of a queue and answers whether the
// user wants them printed.
#pragma once

#include <cstdint>
#include <cstdio>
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
};

enum class PreviewAnswer { Print, Close };

class PrintJob;
class WebSession;

struct PreviewOptions {
  PreviewAnswer answer = PreviewAnswer::Close;  // without a terminal
  bool interactive = false;
  // Where the terminal preview draws its pictures, kept there; when empty, a
  // private folder removed when the preview finishes.
  std::string png_dir;
  FileSystem* files = nullptr;                  // the system's when null
  std::FILE* out = nullptr;                     // the terminal: stderr when null
  std::FILE* in = nullptr;                      // and its input: stdin when null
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
std::unique_ptr<PrintPreviewClass> make_web_preview(std::shared_ptr<WebSession> web, const PrintJob* job = nullptr);
// Where the job sends its pages, as the page tells it after Imprimir (one
// Spanish sentence naming the file, with its full path, or the print queue).
std::string print_target_text(const PrintJob& job);

}  // namespace ech35
