// The host's globals. GLO: and KRD: exist once per process and must not change
// while a run is under way; GLOBALREQUEST, GLOBALRESPONSE, the record buffers
// and the table managers exist once per thread (see host/host.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/text_list.h"

namespace ech35 {

// The request queue GLO:QGCIG: one invoice consecutive per entry, in print order.
// Its entries are held compactly (a run may name hundreds of thousands), and
// shared with whoever took them (Entries) until the queue changes.
class QGCIGQueue {
 public:
  // The record buffer: the entry last fetched.
  CString<41> CNSFCT;

  void Add(std::string_view consecutive) { Own().push_back(consecutive); }
  void Add(const TextList& consecutives) { Own().append(consecutives); }
  void Free() { entries_ = std::make_shared<TextList>(); }
  int Records() const { return static_cast<int>(entries_->size()); }
  // Fetches entry number i (1-based) into the record buffer. 0 on success,
  // non-zero (and the buffer unchanged) when there is no such entry.
  int Get(int i) {
    if (i < 1 || i > Records()) return 30;  // the host's "entry not found"
    CNSFCT = (*entries_)[static_cast<size_t>(i - 1)];
    return 0;
  }
  // Entry number i (1-based) as it stands, the buffer left alone; "" when
  // there is no such entry.
  std::string Peek(int i) const {
    return i < 1 || i > Records() ? std::string() : (*entries_)[static_cast<size_t>(i - 1)];
  }
  // The entries as they are now: they stay so for the holder whatever
  // becomes of the queue.
  std::shared_ptr<const TextList> Entries() const { return entries_; }

 private:
  // The entries to change: copied first when someone else holds them.
  TextList& Own() {
    if (entries_.use_count() > 1) entries_ = std::make_shared<TextList>(*entries_);
    return *entries_;
  }
  std::shared_ptr<TextList> entries_ = std::make_shared<TextList>();
};

struct GLOGlobals {
  QGCIGQueue QGCIG;
  CString<21> CIAUSR;         // the user's company
  String<10> TP_APLICACION;   // application type; "1" selects the concept-variable rule
  String<100> EMPRESA;        // company name
  String<30> NIT;             // company tax number
  String<20> USUARIO;         // user name printed on the invoice
  int32_t FECHA = 0;          // host date of the run
  int32_t HORA = 0;           // host time of the run
  int32_t TREG = 0;           // progress number of the invoice being printed
};

struct KRDGlobals {
  String<25> PROCESO;
  String<12> APLICACION;
  CString<31> USUARIO;
  String<9> DESTINO;
  int16_t NCOPIAS = 1;
  CString<31> GENPRINT;
  String<30> SAVPRINTER;
  String<60> TMPFILE;
  uint8_t SLCFONT = 0;
  String<20> TYPEFACE;
  int32_t FONTSIZE = 0;
  int32_t FONTCOLOR = 0;
  int32_t FONTSTYLE = 0;   // font weight: 400 regular, 700 bold
  uint8_t LANDSCAPE = 0;
};

extern GLOGlobals GLO;
extern KRDGlobals KRD;

// Puts both back to a freshly loaded host's values (tools and tests).
void reset_process_globals();

}  // namespace ech35
