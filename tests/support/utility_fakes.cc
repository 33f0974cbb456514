#include "support/utility_fakes.h"

#include "host/datamodule.h"
#include "platform/preview.h"
#include "platform/report.h"
#include "platform/window.h"
#include "host/utility/fnsqlfmt.h"

namespace ech35::testing {
namespace {

std::optional<std::string> copy(OptText t) { return t ? std::optional<std::string>(std::string(*t)) : std::nullopt; }

class NoRowsDataModule final : public DataModule {
 public:
  using DataModule::DataModule;
  uint8_t RelateOpen(Table, uint8_t) override { return 0; }
  uint8_t RelateClose(Table, uint8_t) override { return 0; }
  uint8_t UseFile(Table, uint8_t) override { return 0; }
  void SetSQL(Table, std::string_view) override {}
  int Next(Table) override { return kEndOfFile; }
  int Fetch(Key) override { return kRecordNotFound; }
  void Get(Key) override {}
  int ErrorCode() const override { return kNoError; }
  std::string Error() const override { return {}; }
};

class QuietWindow final : public Window {
 public:
  void Open() override {}
  void SetTitle(std::string_view) override {}
  void SetText(std::string_view, std::string_view) override {}
  void SetValue(std::string_view, int) override {}
  void ProcessEvents() override {}
};

class QuietWindows final : public WindowSystem {
 public:
  std::unique_ptr<Window> CreateWindow(const WindowDef&) override { return std::make_unique<QuietWindow>(); }
  void Message(std::string_view, std::string_view, MessageIcon) override {}
};

class QuietReport final : public Report {
 public:
  void Open() override {}
  void PrintDetail() override {}
  void SetImage(std::string_view, std::string_view) override {}
  int ControlCount() const override { return 0; }
  void SetControlFont(int, std::string_view, int, int, int) override {}
  void SetLandscape(bool) override {}
  void DeliverTo(PreviewQueue*) override {}
  void EndPage() override {}
  void PrintOnClose(PrintJob*) override {}
  void Close() override {}
  const std::vector<PageFields>& Pages() const override { return pages_; }

 private:
  std::vector<PageFields> pages_;
};

class QuietPreview final : public PrintPreviewClass {
 public:
  void Init(PreviewQueue&) override {}
  void SetOption(int, uint8_t) override {}
  uint8_t Display(int, int, int, int) override { return 0; }
  void Kill() override {}
};

}  // namespace

std::string RecordingUtility::LEERVSV(std::string_view name, uint8_t flag, OptText description, OptText type,
                                      OptText deflt, OptText opt6, OptText opt7) {
  calls.push_back({std::string(name), flag, copy(description), copy(type), copy(deflt), copy(opt6), copy(opt7)});
  if (auto it = values.find(std::string(name)); it != values.end()) return it->second;
  return deflt ? std::string(*deflt) : std::string();
}

std::string RecordingUtility::FNSQLFMT(std::string_view text) { return fnsqlfmt(text); }

struct UtilityFakeHost::Parts {
  explicit Parts(Records& r) : data(r) {}
  NoRowsDataModule data;
  QuietWindows windows;
};

UtilityFakeHost::UtilityFakeHost(UtilityLibrary& utility) : parts_(std::make_unique<Parts>(host.records)) {
  host.data = &parts_->data;
  host.utility = &utility;
  host.windows = &parts_->windows;
  host.make_report = [](const ReportDefinition&) -> std::unique_ptr<Report> { return std::make_unique<QuietReport>(); };
  host.make_preview = []() -> std::unique_ptr<PrintPreviewClass> { return std::make_unique<QuietPreview>(); };
}

UtilityFakeHost::~UtilityFakeHost() = default;

}  // namespace ech35::testing
