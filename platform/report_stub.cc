// Report engine placeholder: records the bound values of each page.
#include "platform/report.h"

namespace ech35 {
namespace {

class FieldsReport final : public Report {
 public:
  explicit FieldsReport(ReportDefinition d) : def_(std::move(d)) {}
  void Open() override {}
  // Adds one page per call, even when no control is bound. The bound values are fetched and
  // formatted here, so a page keeps what was current at the call and later changes to the data do
  // not reach it. Bands of other kinds and controls without a bind are passed over.
  void PrintDetail() override {
    PageFields p;
    for (const auto& b : def_.bands) {
      if (b.kind != BandKind::Detail) continue;
      for (const auto& c : b.controls)
        if (c.bind) p.fields.emplace_back(c.name, format_value(c, c.bind()));
    }
    pages_.push_back(std::move(p));
  }
  void SetImage(std::string_view, std::string_view) override {}
  int ControlCount() const override { return 0; }
  void SetControlFont(int, std::string_view, int, int, int) override {}
  void SetLandscape(bool) override {}
  void DeliverTo(PreviewQueue*) override {}
  void EndPage() override {}
  void PrintOnClose(PrintJob*) override {}
  void Close() override {}
  // The reference follows later PrintDetail calls, which may move the pages in memory.
  const std::vector<PageFields>& Pages() const override { return pages_; }

 private:
  ReportDefinition def_;
  std::vector<PageFields> pages_;
};

}  // namespace

std::unique_ptr<Report> make_report(const ReportDefinition& def, const ReportOptions&) {
  return std::make_unique<FieldsReport>(def);
}

}  // namespace ech35
