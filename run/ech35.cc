// ECH35: the entry procedure, the order of the run's steps, the exit step and
// the final clean-up.
#include "form/invoice_form.h"
#include "form/progress_window.h"
#include "host/clock.h"
#include "host/datamodule.h"
#include "host/globals.h"
#include "host/operator_library.h"
#include "host/utility.h"
#include "host/files.h"
#include "platform/leftovers.h"
#include "state/run_state.h"

namespace ech35 {
namespace {

// The tables of the relation managers, in their opening order.
constexpr Table kOpenOrder[] = {Table::FCT, Table::FCTI, Table::IPF,  Table::RET, Table::GCSS,
                                Table::DTS, Table::WDUM, Table::CPTV, Table::CVRV};
// The closing order: RET comes after GCSS and DTS.
constexpr Table kCloseOrder[] = {Table::FCT, Table::FCTI, Table::IPF,  Table::GCSS, Table::DTS,
                                 Table::RET, Table::WDUM, Table::CPTV, Table::CVRV};

}  // namespace

// The run state. LOC and the run values start cleared by construction.
Run::Run(Host& host_ctx)
    : h(host_ctx), dm(*host_ctx.data), rec(host_ctx.records), utl(*host_ctx.utility) {
  set_run_files_placed(false);  // a signal from here on: nothing of this run is in place yet
  report = h.make_report(invoice_form(*this));
  progress = h.windows->CreateWindow(progress_window());
  preview = h.make_preview();
}

// Final clean-up: the run values, the preview object, the page queue, the
// report, the progress window (which leaves the screen here), QITE and LOC go,
// in that order.
Run::~Run() {
  preview.reset();
  preview_queue.clear();
  report.reset();
  progress.reset();
  QITE.Free();
}

void Run::Execute() {
  // The permission of the user to run the process.
  KRD.PROCESO = "ECH35";
  if (h.operators->O_VERIFI("ECH35", KRD.APLICACION.view(), KRD.USUARIO.view()) == 0) return ExitStep();

  // GLO:CIAUSR is set for run-time expressions, and this platform evaluates
  // none: nothing to do. The host's request and response start cleared.
  h.GLOBALREQUEST = 0;
  h.GLOBALRESPONSE = 0;

  // The tables: the relation managers in their order, then PRO and CIU.
  for (Table t : kOpenOrder) dm.RelateOpen(t, 0);
  dm.UseFile(Table::PRO, 2);
  dm.UseFile(Table::CIU, 2);
  TablesOpened = 1;
  // The reads of the first invoices go ahead now, while the dialog, the
  // report and the company parameters are made ready: on a server they are
  // a chain of round trips (header, customer, city) that the first invoice
  // would otherwise wait for.
  expected_index = 0;
  ExpectReads();

  // The process, and the date and time of the run.
  KRD.PROCESO = "ECH35";
  GLO.FECHA = h.clock->Today();
  GLO.HORA = h.clock->Now();

  // The device dialog; a blank KRD:PROCESO after it means the user gave up.
  h.operators->O_GETDEV();
  if (KRD.PROCESO.blank()) return ExitStep();

  // The print job's settings, whatever the dialog answered.
  SetUpPrintJob();

  // A confirmed run whose output no other run holds: the progress window,
  // the marker file, the report, the company parameters and the report's look.
  if (h.GLOBALRESPONSE == 1 && LockOutput()) {
    progress_value = 0;
    progress->Open();
    progress->SetValue("?PROGRESS:THERMOMETER", progress_value);
    progress->SetText("?PROGRESS:PCTTEXT", "0% Proceso");
    progress->SetTitle("Generando   Reporte");
    progress->SetText("?PROGRESS:USERSTRING", "");
    CreateMarkerFile();
    report->Open();
    ReadCompanyParameters();
    QITE.Free();
    SetReportAppearance();

    // The invoices, the end of the last page, and the pages' delivery.
    SelectInvoices();
    RunResponse = 1;
    report->EndPage();
    DeliverPages();
  }

  // Closing: the marker file, the report, and what became of the pages.
  CloseMarkerFile();
  report->Close();
  h.outcome.pages = report->Pages();
  ReportPageLosses();
  PutFilesInPlace();
  output_lock.reset();
  preview_queue.clear();
  ExitStep();
}

void Run::ExitStep() {
  if (TablesOpened != 0)
    for (Table t : kCloseOrder) dm.RelateClose(t, 0);
  h.GLOBALRESPONSE = static_cast<uint8_t>(RunResponse != 0 ? RunResponse : 2);
}

void ECH35() {
  Host& h = host();
  static thread_local std::unique_ptr<TextFile> asc4;
  if (h.ASC4 == nullptr) {
    asc4 = make_text_file(h.files != nullptr ? *h.files : default_file_system());
    h.ASC4 = asc4.get();
  }
  Run run(h);
  run.Execute();
}

}  // namespace ech35
