// The print preview in the browser, over the run's web session.
#include <nlohmann/json.hpp>

#include "preview/preview.h"
#include "preview/web_session.h"

namespace ech35 {
namespace {

class WebPreview final : public PrintPreviewClass {
 public:
  WebPreview(std::shared_ptr<WebSession> web, PreviewEnd* end) : web_(std::move(web)), end_(end) {}

  void Init(PreviewQueue& queue) override {
    pages_.clear();
    for (const auto& entry : queue) pages_.emplace_back(entry.trimmed());
  }

  // The page has its own zoom and navigation.
  void SetOption(int, uint8_t) override {}

  // The answer ends the session: the server stops and the run goes on.
  uint8_t Display(int, int first_page, int, int) override {
    web_->SetPages(pages_);
    const nlohmann::json view = {{"view", "preview"}, {"pages", pages_.size()}, {"first", first_page < 1 ? 1 : first_page}};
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
  std::vector<std::string> pages_;
};

}  // namespace

std::unique_ptr<PrintPreviewClass> make_web_preview(std::shared_ptr<WebSession> web, PreviewEnd* end) {
  return std::make_unique<WebPreview>(std::move(web), end);
}

}  // namespace ech35
