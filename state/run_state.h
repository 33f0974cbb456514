// The state of one run of ECH35, created at entry and destroyed before the call
// returns. The run's routines are members of Run and share this state instead
// of passing arguments; each is defined in the file of its subsystem:
//
//   run/ech35.cc             ECH35, the steps of the run, the exit step
//   run/company_parameters.cc ReadCompanyParameters (the 52 company
//                            parameters, listed there as data)
//   run/selection.cc         SelectInvoices (the walk over GLO:QGCIG)
//   run/destinations.cc      the output destinations (printer routing, copies,
//                            marker file, fonts, orientation, export, preview)
//   invoice/generafactura.cc GENERAFACTURA
//   invoice/lineasconcepto.cc LINEASCONCEPTO, CUENTAENTERS
//   items/leeritems.cc       LEERITEMS, CLASIFICA, AGRUPALINEA, PASALINEAS
//   items/clasifica_gen.cc   CLASIFICA_GEN
//   items/clasifica_cptv.cc  CLASIFICA_CPTV (both rules' rows as data: items/rules.*)
//   items/qite.cc            the QITE queue
//   form/invoice_form.cc     the report's controls, bound to this state
//
// The declaration sits on a floor of its own, below every folder that defines
// or binds to a routine of the run, so each of those folders points one way:
// down to this state, never across to another.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/text.h"
#include "host/host.h"
#include "platform/file_batch.h"
#include "platform/file_system.h"
#include "preview/preview.h"
#include "report/report.h"
#include "preview/window.h"

namespace ech35 {

class DataModule;
class UtilityLibrary;

// LOC: the run's working record. Cleared at entry: texts blank, numbers zero.
struct LOCRecord {
  // Company parameters.
  String<100> RESOLUCION;
  String<50> FECHA;
  String<200> RAZON;
  String<30> RAZON_ALT;
  String<50> NIT;
  String<100> IVA_REG;
  String<100> DIRECCION;
  String<40> CIUDAD;
  String<20> TELEFONO;
  String<20> FAX;
  String<30> NUM_DESDE;
  String<30> NUM_HASTA;
  String<60> TIPOEMP;
  String<60> RES_TIPOEMP;
  String<60> RES_TIPO;
  String<60> FECHA_TIPO;
  String<60> TIPO_IVA;
  String<100> EMPRESA;
  String<10> COMISION;
  String<20> WEB;
  String<50> MISION;
  String<100> RES_CONTRIBUYENTE;
  String<100> RETENEDOR;
  String<100> OTRORET;
  String<6> PREFIJO;
  // Composed header texts.
  String<120> NITT;
  String<120> DIRECCIONT;
  String<120> TELEFONOT;
  String<120> CIUDADT;
  String<120> WEBT;

  // Invoice assembly.
  CString<10040> FILTRADO;  // SQL text of the header and item queries
  CString<21> IDTERCERO;
  String<255> LOGO;
  String<255> LOGO1;
  double VALOR = 0;
  double SUBTOTAL = 0;
  double SUBTOTAL1 = 0;
  double SUBTOTAL2 = 0;
  double TOTAL = 0;
  double AIU = 0;
  double IVA = 0;
  double IVA2 = 0;
  double VLR_RETEFUENTE = 0;
  double RETEIVA = 0;
  double RETECREE = 0;
  String<20> TIPO_COPIA;

  // Free-text lines.
  std::array<CString<100>, 10> CONCEPTO;  // CONCEPTO[0] is LOC:CONCEPTO[1]
  int32_t ENTERS = 0;

  // Item lines.
  std::array<String<60>, 20> DES_IPF;  // DES_IPF[0] is LOC:DES_IPF[1]
  std::array<double, 20> VALOR_IPF{};
  String<16> COD_IPF;
  String<16> COD_ITE;
  String<60> DES_ITE;
  CString<10> TASA;
};

// QITE: the grouped item lines of the current invoice, kept in ascending order
// of code (character-code order, trailing blanks ignored).
struct QITERecord {
  String<16> COD_IPF;
  String<60> DES_IPF;
  double VALOR_IPF = 0;
};

class QITEQueue {
 public:
  QITERecord rec;  // the queue's record buffer

  void Free() { entries_.clear(); }
  int Records() const { return static_cast<int>(entries_.size()); }
  // Finds the entry whose code is rec.COD_IPF; 0 and the entry in rec when found.
  int GetByKey();
  // Writes rec back to the entry of its code.
  void Put();
  // Adds rec at its place in key order.
  void Add();
  // Reads the entry at position i (1-based, in key order) into rec; 0 on success.
  int Get(int i);

 private:
  struct Less {
    bool operator()(const std::string& a, const std::string& b) const { return compare_text(a, b) < 0; }
  };
  std::map<std::string, QITERecord, Less> entries_;
};

class Run {
 public:
  explicit Run(Host& h);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The whole run of ECH35, from the permission check to the exit step.
  void Execute();

  // Company parameters.
  void ReadCompanyParameters();
  // Invoice selection, and one entry of it.
  void SelectInvoices();
  void SelectEntry(RunOutcome::Invoice& entry, int n, int* not_printed);
  // Tells the data module the statements of the invoices ahead of the one
  // being printed (its header and its items: entries up to SelectionIndex
  // plus half of DataModule::ExpectAhead), built as GENERAFACTURA and
  // LEERITEMS build them, so that it may read them ahead.
  void ExpectReads();
  int32_t expected_index = 0;  // the last entry told
  // The text of the header statement (GENERAFACTURA) and of the item
  // statement (LEERITEMS) of a consecutive, given as its SQL literal.
  static std::string HeaderQuery(std::string_view literal);
  static std::string ItemQuery(std::string_view literal);
  // Invoice assembly and free text.
  void GENERAFACTURA();
  void LINEASCONCEPTO();
  void CUENTAENTERS();
  // Item pass and the two classification rules.
  void LEERITEMS();
  void CLASIFICA();
  void CLASIFICA_GEN();
  void CLASIFICA_CPTV();
  void AGRUPALINEA();
  void PASALINEAS();
  // Appends an entry to the line table (a 21st and later entry is not stored).
  void AppendLine(std::string_view caption, double amount);
  // Output destinations.
  void SetUpPrintJob();        // disk routing and copies (after the device dialog)
  void CreateMarkerFile();     // the marker file of "Archivo"
  void SetReportAppearance();  // fonts, orientation, page delivery
  void DeliverPages();         // export of "MetaFile", preview, print request
  void CloseMarkerFile();      // closing the marker file
  bool LockOutput();           // the lock on the output base; false: in use
  void ExportPages();          // the export of "MetaFile"
  // The line for page n of the export that failed.
  void PageNotExported(int n, size_t page, const Status& st, std::string_view what, std::string_view elsewhere);
  void ReportPageLosses();     // pages lost and pages not kept, into the outcome
  // The files staged under the run's output base are put in place, all or
  // none (when the host has not asked to do it with its own).
  void PutFilesInPlace();

  Host& h;
  DataModule& dm;
  Records& rec;
  UtilityLibrary& utl;

  LOCRecord LOC;
  QITEQueue QITE;
  PreviewQueue preview_queue;
  std::unique_ptr<PrintPreviewClass> preview;
  std::unique_ptr<Window> progress;
  std::unique_ptr<Report> report;
  // The job handed to the report when the user asks for printing: prints
  // through the host's job and records the outcome (run/destinations.cc).
  std::shared_ptr<PrintJob> print_request;
  // Held for the whole run when it writes under KRD:TMPFILE.
  std::unique_ptr<PathLock> output_lock;
  // Where the run's files wait to be put in place: the host's, or own_placement.
  FileBatch* placement = nullptr;
  std::unique_ptr<FileBatch> own_placement;

  // Run values.
  int32_t InvoiceCount = 0;
  int32_t SelectionIndex = 0;
  int32_t RunResponse = 0;
  int32_t TablesOpened = 0;
  int32_t PageCount = 0;
  int32_t NLINEA = 0;
  double FACTOR_IVA = 0;
  double FACTOR_BASE = 0;
  double VLR_DEDUCIR = 0;
  String<255> MENSAJE1, MENSAJE2, MENSAJE3;
  String<255> MONTO;  // LOC:MONTO, the total in words (a run value)
  String<100> REGTRIESP1, REGTRIESP2, REGTRIESP3;
  std::array<String<24>, 5> CIUDADn, DIRECCIONn, TELEFONOn, FAXn;  // CIUDAD1 is CIUDADn[0]
  uint8_t progress_value = 0;  // the bar's bound value
  uint8_t print_requested = 0; // the preview's answer

  // The consecutive of the entry being printed, for the host's report.
  RunOutcome::Invoice* current_invoice = nullptr;

  // A read of the database that failed is not an empty answer: the invoice
  // being read gets no page, and the run reads nothing more (after a lost
  // connection no later read can be trusted; there is no reconnection). The
  // pages finished before are delivered as usual.
  // Notes the failure: cause is the text of the data module or the library
  // (UTF-8). Only the first failure of a run counts.
  void ReadFailed(const std::string& cause);
  bool Stopped() const { return !read_failure.empty(); }
  std::string read_failure;    // the cause of the first failed read, UTF-8
  std::string failed_invoice;  // the consecutive being read then (Windows-1252); "" for the parameters
  int32_t failed_invoice_pages = 0;  // its pages printed before the failure (header rows before it)

 private:
  void ExitStep();
};

// The entry procedure: one call, one run, on the host of the calling thread.
void ECH35();

}  // namespace ech35
