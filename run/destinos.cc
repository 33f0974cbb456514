// Output destinations: the print job's settings from the KRD: print settings,
// the marker file of "Archivo", the report's fonts, orientation and page
// delivery, the export of "MetaFile", the preview and the print request.
//
// File names are built in Windows-1252 from KRD:TMPFILE, as the host sees them,
// and handed to the file system in UTF-8.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "host/globals.h"
#include "platform/files.h"
#include "platform/print_job.h"
#include "state/run.h"

namespace ech35 {
namespace {

enum class Destino { Disco, Archivo, MetaFile, Otro };

// The destinations KRD:DESTINO names, and how each is recognised. Trailing
// blanks never count.
struct DestinoDef {
  const char* name;
  bool ignore_case;
  Destino destino;
};
constexpr DestinoDef kDestinos[] = {
    {"Disco", false, Destino::Disco},
    {"Archivo", true, Destino::Archivo},
    {"MetaFile", true, Destino::MetaFile},
};

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  a = rtrim(a);
  b = rtrim(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

Destino destino() {
  for (const DestinoDef& d : kDestinos)
    if (d.ignore_case ? same_ignoring_case(KRD.DESTINO.view(), d.name) : same_text(KRD.DESTINO.view(), d.name))
      return d.destino;
  return Destino::Otro;
}

// T: the base name of every output file.
std::string base_name() { return std::string(KRD.TMPFILE.trimmed()); }

// The first line of every description file.
constexpr std::string_view kDescripcion =
    "#REPORT,AT(271,479,7927,10063),PAPER(PAPER:USER,8500,11000)#DETAIL,AT()";

// The name of page copy n: T + the number in three digits + ".wmf". Past 999
// the number simply grows a digit (T1000.wmf), so no page of a long run is
// lost; the description file lists those names like the others.
std::string nombre_copia(int n) { return fmt::format("{}{:03d}.wmf", base_name(), n); }

// Open, close, delete, create, close, open again: the text file ends up empty
// and held open, whether or not it existed. No result is looked at.
void abrir_vacio(TextFile& f) {
  f.Open(Access::ReadWrite, Share::DenyWrite);
  f.Close();
  f.Remove();
  f.Create();
  f.Close();
  f.Open(Access::ReadWrite, Share::DenyWrite);
}

// The print job handed to the report: prints through the host's job and puts
// the outcome where the host reads it (a failed print among the problems, which
// the host reports), so a failed print is never silent.
class PrintRequest final : public PrintJob {
 public:
  explicit PrintRequest(Host& h) : h_(h) {
    printer_name = h.print_job->printer_name;
    print_to_file = h.print_job->print_to_file;
    file_name = h.print_job->file_name;
    copies = h.print_job->copies;
  }
  Status Print(const std::vector<std::string>& pages) override {
    PrintJob& job = *h_.print_job;
    const Status s = job.Print(pages);
    if (!s.ok()) {
      h_.outcome.problems.push_back("printing failed: " + s.message());
      return s;
    }
    h_.outcome.printed = true;
    if (job.print_to_file) h_.outcome.files.push_back(job.file_name);
    return s;
  }

 private:
  Host& h_;
};

// The two display options of the preview that the run switches on.
constexpr int kPreviewOptionA = 1;
constexpr int kPreviewOptionB = 2;

}  // namespace

// Disk routing for "Disco" (letter case counting), and the copies for every
// destination. The settings stay as set after the run.
void Run::DestinoImpresora() {
  if (h.print_job == nullptr) return;
  PrintJob& job = *h.print_job;
  if (destino() == Destino::Disco) {
    KRD.SAVPRINTER = from_utf8(job.printer_name);
    job.printer_name = to_utf8(KRD.GENPRINT.view());
    job.print_to_file = true;
    job.file_name = to_utf8(base_name());
  }
  job.copies = KRD.NCOPIAS;
}

// The marker file T.krt of "Archivo": empty, held open until CerrarMarcador.
void Run::CrearMarcador() {
  if (destino() != Destino::Archivo || h.ASC4 == nullptr) return;
  TextFile& f = *h.ASC4;
  f.SetName(to_utf8(base_name() + ".krt"));
  abrir_vacio(f);
  if (file_exists(f.Name())) h.outcome.files.push_back(f.Name());
}

void Run::AparienciaReporte() {
  if (KRD.SLCFONT != 0) {
    const int n = report->ControlCount();
    for (int c = 1; c <= n; ++c)
      report->SetControlFont(c, KRD.TYPEFACE.trimmed(), KRD.FONTSIZE, KRD.FONTCOLOR, KRD.FONTSTYLE);
  }
  if (KRD.LANDSCAPE != 0) report->SetLandscape(true);
  report->DeliverTo(&preview_queue);
}

void Run::EntregarPaginas() {
  // The export of "MetaFile", before the preview, so it does not depend on
  // whether the user prints.
  PageCount = 0;
  if (destino() == Destino::MetaFile && h.ASC4 != nullptr) {
    // The copies and the description file are written under temporary names
    // and put in place together once complete.
    TextFile& f = *h.ASC4;
    FileBatch batch;
    std::vector<std::string> staged;
    const size_t pages = preview_queue.size();
    for (size_t i = 0; i < pages; ++i) {
      std::string_view page = preview_queue[i].trimmed();
      if (page.size() > 254) page = page.substr(0, 254);
      f.SetName(page);  // the queue holds the names as the file system has them
      if (f.Open(Access::ReadOnly, Share::DenyAll) != 0) {
        f.Close();
        continue;
      }
      if (f.Bytes() == 0) {
        f.Close();
        continue;
      }
      f.Close();
      ++PageCount;
      const std::string copia = to_utf8(nombre_copia(PageCount));
      if (batch.Copy(f.Name(), copia) == 0)
        staged.push_back(copia);
      else
        h.outcome.problems.push_back("page " + std::to_string(PageCount) + " could not be copied to " + copia);
    }

    if (PageCount >= 1) {
      const std::string descripcion = to_utf8(base_name() + ".wkr");
      f.SetName(batch.Stage(descripcion));
      abrir_vacio(f);
      int rc = 0;
      f.STRING = kDescripcion;
      rc |= f.Add();
      for (int n = 1; n <= PageCount; ++n) {
        f.STRING = nombre_copia(n);
        rc |= f.Add();
      }
      rc |= f.Close();
      if (rc == 0) {
        staged.push_back(descripcion);
      } else {
        batch.Drop(descripcion);
        h.outcome.problems.push_back("the description file " + descripcion + " could not be written");
      }
    }

    const std::vector<std::string> failed = batch.Commit();
    for (const auto& name : staged) {
      if (std::find(failed.begin(), failed.end(), name) == failed.end())
        h.outcome.files.push_back(name);
      else
        h.outcome.problems.push_back(name + " could not be put in place");
    }
  }

  // The preview.
  preview->Init(preview_queue);
  preview->SetOption(kPreviewOptionA, 1);
  preview->SetOption(kPreviewOptionB, 1);
  PrintRequested = preview->Display(0, 1, 1, 1);
  preview->Kill();

  // The print request: the pages go to the print job when the report closes.
  if (PrintRequested != 0 && h.print_job != nullptr) {
    print_request = std::make_shared<PrintRequest>(h);
    report->PrintOnClose(print_request.get());
  }
}

void Run::CerrarMarcador() {
  if (destino() == Destino::Archivo && h.ASC4 != nullptr) h.ASC4->Close();
}

}  // namespace ech35
