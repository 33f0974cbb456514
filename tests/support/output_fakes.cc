/*
 * Supplies the output tests with in-memory streams, a small metafile built through libUEMF, and a
 * host wired to fakes. OutputHost resets the process-wide globals on entry and exit because they
 * are shared by every test in the process. RunECH35 then drives a whole run over that host and
 * reads the response back from it.
 */
#include "support/output_fakes.h"

#include <gtest/gtest.h>
#include <uwmf.h>

#include <cstdlib>

#include "host/globals.h"
#include "state/run_state.h"
#include "support/test_db.h"

namespace ech35::testing::output {

MemoryTerminal::MemoryTerminal(const std::string& input) : input_(input) {
  out_ = ::open_memstream(&buf_, &size_);
  // fmemopen refuses an empty buffer.
  in_ = input_.empty() ? std::fopen("/dev/null", "r") : ::fmemopen(input_.data(), input_.size(), "r");
}

MemoryTerminal::~MemoryTerminal() {
  // Closing comes before the free: fclose may still flush into buf_ and move it, and the buffer of
  // open_memstream is the caller's to release.
  std::fclose(out_);
  std::fclose(in_);
  std::free(buf_);
}

std::string MemoryTerminal::written() {
  // buf_ and size_ are only brought up to date by a flush or a close.
  std::fflush(out_);
  return std::string(buf_, size_);
}

void write_test_page(const std::string& path, const std::string& text) {
  WMFTRACK* wt = nullptr;
  WMFHANDLES* wht = nullptr;
  ASSERT_EQ(wmf_start(path.c_str(), 4096, 4096, &wt), 0) << path;
  ASSERT_EQ(wmf_htable_create(32, 32, &wht), 0);
  U_PAIRF* size = U_PAIRF_set(8.5f, 11.0f);
  // The final 1 hands the record over to be freed, so only size and font are freed by hand.
  wmf_header_append(reinterpret_cast<U_METARECORD*>(U_WMRHEADER_set(size, 1000)), wt, 1);
  std::free(size);
  wmf_append(reinterpret_cast<U_METARECORD*>(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC)), wt, 1);
  wmf_append(reinterpret_cast<U_METARECORD*>(U_WMRSETWINDOWORG_set(point16_set(0, 0))), wt, 1);
  // 8.5 by 11 inches at 1000 units per inch gives 8500 by 11000; the text at (1000, 1000) thus
  // starts one inch in and down.
  wmf_append(reinterpret_cast<U_METARECORD*>(U_WMRSETWINDOWEXT_set(point16_set(8500, 11000))), wt, 1);
  char face[] = "Arial";
  U_FONT* font = U_FONT_set(-200, 0, 0, 0, 400, 0, 0, 0, U_ANSI_CHARSET, 0, 0, 0, 0, face);
  uint32_t ih = 0;
  wmf_append(reinterpret_cast<U_METARECORD*>(wcreatefontindirect_set(&ih, wht, font)), wt, 1);
  std::free(font);
  wmf_append(reinterpret_cast<U_METARECORD*>(wselectobject_set(ih, wht)), wt, 1);
  std::string t = text;
  wmf_append(reinterpret_cast<U_METARECORD*>(U_WMRTEXTOUT_set(point16_set(1000, 1000), t.data())), wt, 1);
  wmf_append(reinterpret_cast<U_METARECORD*>(U_WMREOF_set()), wt, 1);
  ASSERT_EQ(wmf_finish(wt), 0);
  wmf_free(&wt);
  wmf_htable_free(&wht);
}

OutputHost::OutputHost() {
  reset_process_globals();
  controls = 0;
  db_ = make_test_db("sqlite");
  data_ = make_sql_data_module(*db_, host.records);
  asc4_ = make_text_file();
  install(host);
  host.data = data_.get();
  host.utility = &utility_;
  host.ASC4 = asc4_.get();
  job.printer_name = "Sistema";
}

OutputHost::~OutputHost() { reset_process_globals(); }

int OutputHost::RunECH35() {
  // Nothing is reset between calls, so a second run sees the rows left by the first.
  Run run(host);
  run.Execute();
  return host.GLOBALRESPONSE;
}

}  // namespace ech35::testing::output
