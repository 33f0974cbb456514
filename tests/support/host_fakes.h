// Fakes of the host's services for tests of the run: a data module wrapper
// that records the opens and closes, an operator library with fixed answers,
// a window system and report that record what they are told, and a host set
// up over a test database.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/datamodule.h"
#include "host/db/database.h"
#include "host/host.h"
#include "host/operator_library.h"
#include "host/utility.h"
#include "platform/preview.h"
#include "platform/print_job.h"
#include "platform/report.h"
#include "platform/window.h"

namespace ech35::testing {

using Log = std::vector<std::string>;

// Forwards every call to another data module and logs the table managers'
// opens and closes ("open FCT", "use PRO", "close FCT").
class RecordingDataModule : public DataModule {
 public:
  RecordingDataModule(DataModule& inner, Log& log) : DataModule(inner.rec), inner_(inner), log_(log) {}
  uint8_t RelateOpen(Table t, uint8_t m) override {
    log_.push_back(std::string("open ") + table_name(t));
    return inner_.RelateOpen(t, m);
  }
  uint8_t RelateClose(Table t, uint8_t m) override {
    log_.push_back(std::string("close ") + table_name(t));
    return inner_.RelateClose(t, m);
  }
  uint8_t UseFile(Table t, uint8_t k) override {
    log_.push_back(std::string("use ") + table_name(t) + " " + std::to_string(k));
    return inner_.UseFile(t, k);
  }
  void SetSQL(Table t, std::string_view sql) override { inner_.SetSQL(t, sql); }
  int Next(Table t) override { return inner_.Next(t); }
  int Fetch(Key k) override { return inner_.Fetch(k); }
  void Get(Key k) override { inner_.Get(k); }
  int ErrorCode() const override { return inner_.ErrorCode(); }
  std::string Error() const override { return inner_.Error(); }
  void Clear(Table t) override { inner_.Clear(t); }

 private:
  DataModule& inner_;
  Log& log_;
};

class FakeOperatorLibrary : public OperatorLibrary {
 public:
  explicit FakeOperatorLibrary(Log& log) : log_(log) {}
  uint8_t permit = 1;
  DialogAnswer answer = DialogAnswer::Confirm;
  uint8_t O_VERIFI(std::string_view p, std::string_view a, std::string_view u) override;
  void O_GETDEV() override;

 private:
  Log& log_;
};

class RecordingWindow : public Window {
 public:
  explicit RecordingWindow(Log& log) : log_(log) {}
  void Open() override { log_.push_back("window open"); }
  void SetTitle(std::string_view t) override { log_.push_back("title " + std::string(t)); }
  void SetText(std::string_view c, std::string_view t) override {
    log_.push_back("text " + std::string(c) + "=" + std::string(t));
  }
  void SetValue(std::string_view c, int v) override { log_.push_back("value " + std::string(c) + "=" + std::to_string(v)); }
  void ProcessEvents() override { log_.push_back("events"); }
  ~RecordingWindow() override { log_.push_back("window destroyed"); }

 private:
  Log& log_;
};

class RecordingWindowSystem : public WindowSystem {
 public:
  explicit RecordingWindowSystem(Log& log) : log_(log) {}
  std::unique_ptr<Window> CreateWindow(const WindowDef& def) override {
    log_.push_back("window created " + def.name);
    return std::make_unique<RecordingWindow>(log_);
  }
  void Message(std::string_view text, std::string_view, MessageIcon) override {
    log_.push_back("message " + std::string(text));
  }

 private:
  Log& log_;
};

// Records the report's operations and the bound values of every printed page.
class RecordingReport : public Report {
 public:
  RecordingReport(const ReportDefinition& def, Log& log) : def_(def), log_(log) {}
  void Open() override { log_.push_back("report open"); }
  void PrintDetail() override;
  void SetImage(std::string_view c, std::string_view f) override {
    log_.push_back("image " + std::string(c) + "=" + std::string(f));
  }
  int ControlCount() const override { return 3; }
  void SetControlFont(int c, std::string_view face, int size, int, int style) override {
    log_.push_back("font " + std::to_string(c) + " " + std::string(face) + " " + std::to_string(size) + " " +
                   std::to_string(style));
  }
  void SetLandscape(bool on) override { log_.push_back(on ? "landscape" : "portrait"); }
  void DeliverTo(PreviewQueue*) override { log_.push_back("deliver"); }
  void EndPage() override { log_.push_back("end page"); }
  void PrintOnClose(PrintJob*) override { log_.push_back("print on close"); }
  void Close() override { log_.push_back("report close"); }
  const std::vector<PageFields>& Pages() const override { return pages_; }

 private:
  ReportDefinition def_;
  Log& log_;
  std::vector<PageFields> pages_;
};

class FixedClock : public Clock {
 public:
  int32_t Today() override { return 82000; }
  int32_t Now() override { return 4320001; }
};

// A host on this thread over db, with every service faked but the data module
// (the real one over db, wrapped in a recorder) and the utility library (the
// real one over db). Restores a clean host when it goes.
class TestHost {
 public:
  explicit TestHost(Database& db);
  ~TestHost();
  Host& h;
  Log log;
  std::unique_ptr<DataModule> inner;
  std::unique_ptr<RecordingDataModule> data;
  std::unique_ptr<UtilityLibrary> utility;
  FakeOperatorLibrary operators{log};
  RecordingWindowSystem windows{log};
  FixedClock clock;
  PreviewAnswer preview_answer = PreviewAnswer::Close;
};

}  // namespace ech35::testing
