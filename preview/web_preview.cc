// The print preview in the browser, over the run's web session.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "preview/preview.h"
#include "preview/web_session.h"
#include "report/print_job.h"

namespace ech35 {
namespace {

class WebPreview final : public PrintPreviewClass {
 public:
  WebPreview(std::shared_ptr<WebSession> web, PreviewEnd* end, const PrintJob* job)
      : web_(std::move(web)), end_(end), job_(job) {}

  // The queue's names as it holds them: runs of numbered names, not a string
  // each.
  void Init(PreviewQueue& queue) override { pages_ = queue; }

  // The page has its own zoom and navigation.
  void SetOption(int, uint8_t) override {}

  // The answer ends the session: the server stops and the run goes on.
  uint8_t Display(int, int first_page, int, int) override {
    web_->SetPages(pages_);
    const nlohmann::json view = {{"view", "preview"},
                                 {"pages", pages_.size()},
                                 {"first", first_page < 1 ? 1 : first_page},
                                 {"target", job_ != nullptr ? print_target_text(*job_) : std::string()}};
    const WebAnswer a = web_->Ask(view, {"print", "close"}, nullptr,
                                  {{"view", "done"}, {"message", "La vista previa terminó."}});
    web_->Stop();
    if (end_ != nullptr) *end_ = a.kind == WebAnswer::Kind::Action     ? PreviewEnd::Answered
                                 : a.kind == WebAnswer::Kind::TimedOut ? PreviewEnd::TimedOut
                                 : a.kind == WebAnswer::Kind::Closed   ? PreviewEnd::TabClosed
                                                                       : PreviewEnd::NotServed;
    return a.kind == WebAnswer::Kind::Action && a.action == "print" ? 1 : 0;
  }

  void Kill() override { pages_.clear(); }

 private:
  std::shared_ptr<WebSession> web_;
  PreviewEnd* end_;
  const PrintJob* job_;
  PreviewQueue pages_;
};

}  // namespace

std::string print_target_text(const PrintJob& job) {
  if (job.print_to_file) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(job.file_name, ec);
    return "Las páginas se imprimen en el archivo " + (ec ? job.file_name : full.lexically_normal().string()) + ".";
  }
  if (job.Printer().empty()) return "No hay impresora: el sistema de impresión no tiene una predeterminada.";
  return "Las páginas se imprimen en la cola de impresión " + job.Printer() + ".";
}

std::unique_ptr<PrintPreviewClass> make_web_preview(std::shared_ptr<WebSession> web, PreviewEnd* end,
                                                    const PrintJob* job) {
  return std::make_unique<WebPreview>(std::move(web), end, job);
}

}  // namespace ech35
