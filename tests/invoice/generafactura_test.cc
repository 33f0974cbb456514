// GENERAFACTURA end to end over a small database, on every backend: the
// request queue through SelectInvoices to the bound values of each page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/cp1252.h"
#include "host/globals.h"
#include "items/classify_cases.h"
#include "support/pipeline_fixture.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "render/page_helpers.h"

namespace ech35::testing {
namespace {

const std::string kBasePrefix =
    "Base para Iva, Retenci\xF3n en la Fuente e Impuestos Territoriales, seg\xFAn Art 46 Ley 1607 de 2012 (";

std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// Customers, a city and the concepts of company "01".
void seed(PipelineHost& p) {
  p.city("11001", "Bogotá");
  p.customer("C1", "Alfa S.A.", "900123456", "7", "11001");
  p.customer("C2", "Beta Ltda", "800999888", "", "99999");  // city not in CIU
  p.customer("C3", "Gamma", "12345678901234567890", "5", "11001");
  p.ipf("VTA01", "Venta de equipos", "N", "DB", "");
  p.ipf("IVA19", "IVA", "C", "DB", "A");
  p.ipf("RTF", "Retención", "C", "CR", "R");
  p.ipf("DSC", "Descuento", "N", "CR", "");
}

// An invoice of one sale with IVA and a withholding at source.
void sale(PipelineHost& p, const std::string& cnsfct, const std::string& tercero, const std::string& n_factura,
          double amount) {
  p.header(cnsfct, tercero, n_factura, "Primera línea\r\nSegunda");
  p.item(cnsfct, "VTA01", amount);
  p.item(cnsfct, "IVA19", amount * 0.19, "CR", "", "", 19);
  p.item(cnsfct, "RTF", -amount * 0.025);
}

TEST(GENERAFACTURA, OnePagePerHeaderRowWithEveryValue) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    PipelineHost p(backend);
    seed(p);
    sale(p, "1001", "C1", "FV-1001", 1000);
    p.header("1001", "C1", "FV-1001B");  // a second header row of the same consecutive
    ech35::Run& r = p.select({"1001"});

    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(r.InvoiceCount, 2);
    EXPECT_EQ(p.pages[0].n_factura, "FV-1001");
    EXPECT_EQ(p.pages[1].n_factura, "FV-1001B");
    for (const auto& pg : p.pages) {
      EXPECT_EQ(pg.tipo_copia, "FACTURA ORIGINAL    ");
      EXPECT_EQ(pg.razonsocial, "Alfa S.A.");
      EXPECT_EQ(pg.idtercero, "900123456 - 7");
      EXPECT_EQ(pg.ciudad, "Bogot\xE1");
      EXPECT_EQ(pg.valor, 1000);
      EXPECT_EQ(pg.subtotal, 1000);
      EXPECT_EQ(pg.iva, 190);
      EXPECT_EQ(pg.tasa, "19 %");
      EXPECT_EQ(pg.retefuente, 25);
      EXPECT_EQ(pg.total, 1165);
      EXPECT_EQ(pg.mensaje1, padded(kBasePrefix + "$100).", 255));
      EXPECT_EQ(pg.monto, padded("WORDS(1165)", 255));
      EXPECT_EQ(pg.des_ipf[0], "VTA01 Venta de equipos");
      EXPECT_EQ(pg.valor_ipf[0], 1000);
      EXPECT_EQ(pg.nlinea, 1);
    }
    EXPECT_EQ(p.pages[0].concepto[0], "Primera l\xEDnea");
    EXPECT_EQ(p.pages[0].concepto[1], "Segunda");
    EXPECT_EQ(p.pages[1].concepto[0], "");  // the second row has no free text
    // Both rows are of the one entry requested: 100 %, not 200 %.
    EXPECT_EQ(count(p.log, "text ?PROGRESS:USERSTRING=Generando Factura 100"), 2u);
    EXPECT_EQ(GLO.TREG, 100);

    EXPECT_EQ(count(p.log, "sql FCT SELECT * FROM FCT WHERE FCT.CNSFCT = '1001'"), 1u);
    EXPECT_EQ(count(p.log, "sql FCTI SELECT * FROM FCTI WHERE FCTI.CNSFCT = '1001'"), 2u);
    EXPECT_EQ(count(p.utility.calls, "MONTOESC(1165)"), 2u);
    EXPECT_EQ(count(p.utility.calls, "LEERVSV(Rpt:logo,1)"), 2u);
    EXPECT_EQ(count(p.utility.calls, "LEERVSV(Rpt:logo1,1)"), 2u);
    ASSERT_EQ(p.h.outcome.invoices.size(), 1u);
    EXPECT_EQ(p.h.outcome.invoices[0].consecutive, "1001");
    EXPECT_EQ(p.h.outcome.invoices[0].rows, 2);
    EXPECT_EQ(p.h.outcome.invoices[0].pages, 2);
    EXPECT_TRUE(p.h.outcome.invoices[0].problems.empty());
    EXPECT_EQ(page_invoices(p.h.outcome), (std::vector<std::string>{"1001", "1001"}));
  }
}

TEST(GENERAFACTURA, MissingCustomerSkipsItsPageOnly) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    PipelineHost p(backend);
    seed(p);
    sale(p, "A", "C1", "FV-A", 1000);
    sale(p, "B", "NADIE", "FV-B", 2000);
    sale(p, "C", "C3", "FV-C", 3000);
    ech35::Run& r = p.select({"A", "B", "C"});

    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(p.pages[0].n_factura, "FV-A");
    EXPECT_EQ(p.pages[1].n_factura, "FV-C");
    EXPECT_EQ(p.pages[1].razonsocial, "Gamma");
    EXPECT_EQ(p.pages[1].idtercero, "12345678901234567890");  // the suffix is cut away
    EXPECT_EQ(p.pages[1].total, 3000 + 570 - 75);
    ASSERT_EQ(p.windows.messages.size(), 1u);
    EXPECT_EQ(p.windows.messages[0].text, "Tercero No Encontrado ");
    EXPECT_EQ(p.windows.messages[0].caption, "");
    EXPECT_EQ(p.windows.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(r.InvoiceCount, 3);  // the skipped row counts

    // The message comes after B's progress text and before C's.
    const auto at = [&](const std::string& s) { return std::find(p.log.begin(), p.log.end(), s) - p.log.begin(); };
    EXPECT_LT(at("text ?PROGRESS:USERSTRING=Generando Factura 66"), at("message Tercero No Encontrado "));
    EXPECT_LT(at("message Tercero No Encontrado "), at("text ?PROGRESS:USERSTRING=Generando Factura 100"));

    ASSERT_EQ(p.h.outcome.invoices.size(), 3u);
    EXPECT_EQ(p.h.outcome.invoices[1].rows, 1);
    EXPECT_EQ(p.h.outcome.invoices[1].pages, 0);
    EXPECT_EQ(p.h.outcome.invoices[1].problems.size(), 1u);
    EXPECT_EQ(page_invoices(p.h.outcome), (std::vector<std::string>{"A", "C"}));
  }
}

TEST(GENERAFACTURA, MissingCityPrintsBlank) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    PipelineHost p(backend);
    seed(p);
    sale(p, "A", "C1", "FV-A", 1000);
    sale(p, "B", "C2", "FV-B", 1000);
    p.select({"A", "B"});
    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(p.pages[0].ciudad, "Bogot\xE1");
    EXPECT_EQ(p.pages[1].ciudad, "");  // not the city of the page before
    EXPECT_EQ(p.pages[1].idtercero, "800999888 - ");
    EXPECT_EQ(p.pages[1].total, 1165);
  }
}

TEST(GENERAFACTURA, SameKeyTwiceAndKeyThatMatchesNothing) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    PipelineHost p(backend);
    seed(p);
    sale(p, "1001", "C1", "FV-1001", 1000);
    ech35::Run& r = p.select({"1001", "NADA", "1001"});
    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(p.pages[0].total, 1165);
    EXPECT_EQ(p.pages[1].total, 1165);  // the second print starts from zero again
    EXPECT_EQ(p.pages[1].nlinea, 1);
    EXPECT_EQ(r.InvoiceCount, 2);
    // The figure is of the entries begun: the second entry printed nothing.
    EXPECT_EQ(GLO.TREG, 100);
    EXPECT_EQ(count(p.log, "text ?PROGRESS:USERSTRING=Generando Factura 33"), 1u);
    EXPECT_EQ(count(p.log, "text ?PROGRESS:USERSTRING=Generando Factura 100"), 1u);
    ASSERT_EQ(p.h.outcome.invoices.size(), 3u);
    EXPECT_EQ(p.h.outcome.invoices[1].consecutive, "NADA");
    EXPECT_EQ(p.h.outcome.invoices[1].rows, 0);
    EXPECT_EQ(p.h.outcome.invoices[1].problems.size(), 1u);
    EXPECT_TRUE(p.windows.messages.empty());
  }
}

TEST(GENERAFACTURA, ConsecutiveWithAQuote) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    PipelineHost p(backend);
    seed(p);
    sale(p, "F'01", "C1", "FV-Q", 1000);
    sale(p, "F", "C3", "FV-F", 5);  // what a cut-off literal would find
    p.select({"F'01   "});          // trailing blanks of the entry are removed
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(p.pages[0].n_factura, "FV-Q");
    EXPECT_EQ(p.pages[0].total, 1165);
    EXPECT_EQ(count(p.log, "sql FCT SELECT * FROM FCT WHERE FCT.CNSFCT = 'F''01'"), 1u);
    EXPECT_EQ(count(p.log, "sql FCTI SELECT * FROM FCTI WHERE FCTI.CNSFCT = 'F''01'"), 1u);
  }
}

TEST(GENERAFACTURA, TwentyFiveGroupedCodes) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    PipelineHost p(backend);
    seed(p);
    GLO.TP_APLICACION = "1";
    p.header("G", "C1", "FV-G");
    for (int i = 25; i >= 1; --i) {  // out of order on purpose
      char code[8];
      std::snprintf(code, sizeof code, "S%02d", i);
      p.ipf(code, std::string("Servicio ") + code, "N", "CR", "", "IN", "");
      p.item("G", code, 100.4);
      p.item("G", code, 10, "DB");  // the item's own nature "DB" counts negative
    }
    p.select({"G"});
    ASSERT_EQ(p.pages.size(), 1u);
    const auto& pg = p.pages[0];
    for (int i = 1; i <= 18; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "S%02d", i);
      EXPECT_EQ(pg.des_ipf[static_cast<size_t>(i - 1)], std::string("Servicio ") + code);
      EXPECT_EQ(pg.valor_ipf[static_cast<size_t>(i - 1)], 90);
    }
    EXPECT_EQ(pg.des_ipf[18], "");
    EXPECT_EQ(pg.valor_ipf[18], 0);
    EXPECT_NEAR(pg.valor, 25 * 90.4, 1e-9);
    EXPECT_NEAR(pg.total, 25 * 90.4, 1e-9);
    EXPECT_EQ(pg.mensaje1, padded(kBasePrefix + "$226).", 255));
  }
}

TEST(GENERAFACTURA, TwentyFirstDirectLine) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    PipelineHost p(backend);
    seed(p);
    p.header("D", "C1", "FV-D");
    for (int i = 1; i <= 21; ++i) p.item("D", "VTA01", 10);
    p.select({"D"});
    ASSERT_EQ(p.pages.size(), 1u);
    const auto& pg = p.pages[0];
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(pg.valor_ipf[i], 10) << i;
    EXPECT_EQ(pg.valor, 210);
    EXPECT_EQ(pg.total, 210);
  }
}

// The logos are read for every row and set only when their files exist; an
// image control keeps what it had. The path is Windows-1252 in the parameter
// and reaches the file system in UTF-8.
TEST(GENERAFACTURA, LogosSetOnlyWhenTheFileExists) {
  PipelineHost p("sqlite");
  seed(p);
  sale(p, "1", "C1", "FV-1", 10);
  sale(p, "2", "C1", "FV-2", 20);
  sale(p, "3", "C1", "FV-3", 30);
  testing::TempDir dir;
  const std::string file = dir / "logo_se\xC3\xB1" "al.bmp";
  std::ofstream(file) << "BM";
  const std::string file_param = from_utf8(file);
  for (const char* c : {"1", "2", "3"}) GLO.QGCIG.Add(c);
  ech35::Run& r = p.start();
  const char* logo[] = {"/no/such/logo.bmp", file_param.c_str(), ""};
  for (int i = 1; i <= 3; ++i) {
    p.utility.params["Rpt:logo"] = logo[i - 1];
    p.utility.params["Rpt:logo1"] = "/no/such/logo1.bmp";
    ASSERT_EQ(GLO.QGCIG.Get(i), 0);
    r.GENERAFACTURA();
  }
  ASSERT_EQ(p.pages.size(), 3u);
  EXPECT_TRUE(p.pages[0].images.empty());
  EXPECT_EQ(p.pages[1].images, (std::map<std::string, std::string>{{"?LOGO", file}}));
  EXPECT_EQ(p.pages[2].images, (std::map<std::string, std::string>{{"?LOGO", file}}));
  EXPECT_EQ(r.LOC.LOGO1.str(), "/no/such/logo1.bmp");
}

// A logo that is there and cannot be drawn is asked for and not delivered:
// the pages print without it and the run names the file and why once (its
// problems make status 4); a logo that is not there is no problem, and a
// picture is drawn.
TEST(GENERAFACTURA, ALogoThatCannotBeDrawnIsAProblemOfTheRun) {
  testing::TempDir dir;
  write_png(dir / "good.png", 40, 20, 0x0D4C8C);
  const std::string good = testing::read_file(dir / "good.png");
  testing::write_file(dir / "cut.png", good.substr(0, good.size() / 2));
  testing::write_file(dir / "garbage.png", "this is no picture at all, only words");
  testing::write_file(dir / "empty.png", "");
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.png");
  const struct {
    const char* file;
    const char* why;  // part of the line; nullptr: no line
    bool set;         // the control shows the file
  } cases[] = {
      {"good.png", nullptr, true},
      {"missing.png", nullptr, false},
      {"cut.png", "damaged or cut short", true},
      {"garbage.png", "not a picture", true},
      {"empty.png", "the file is empty", true},
      {"fifo.png", "not a regular file", true},
      {"folder.png", "it is a folder", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    PipelineHost p("sqlite");
    seed(p);
    sale(p, "1", "C1", "FV-1", 10);
    sale(p, "2", "C1", "FV-2", 20);
    const std::string file = dir / c.file;
    p.utility.params["Rpt:logo1"] = from_utf8(file);
    p.select({"1", "2"});
    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(p.pages[1].images.count("?LOGO1"), c.set ? 1u : 0u);
    const auto& problems = p.h.outcome.problems;
    if (c.why == nullptr) {
      EXPECT_TRUE(problems.empty()) << problems[0];
      continue;
    }
    ASSERT_EQ(problems.size(), 1u) << "once for the run";
    EXPECT_NE(problems[0].find("logo " + file + " (Rpt:logo1) cannot be drawn: "), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find(c.why), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("the pages are printed without it"), std::string::npos) << problems[0];
  }
}

// An invoice without items after one with IVA: zero totals, blank lines and
// a blank rate caption.
TEST(GENERAFACTURA, TotalsStartFromZeroForEveryRow) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    PipelineHost p(backend);
    seed(p);
    sale(p, "A", "C1", "FV-A", 1000);
    p.item("A", "DSC", 100);  // a deduction
    p.header("E", "C1", "FV-E");
    p.select({"A", "E"});
    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(p.pages[0].deducir, 100);
    EXPECT_EQ(p.pages[0].total, 1065);
    const auto& e = p.pages[1];
    EXPECT_EQ(e.tasa, "");
    EXPECT_EQ(e.nlinea, 0);
    EXPECT_EQ(e.des_ipf[0], "");
    for (double v : {e.valor, e.iva, e.iva2, e.retefuente, e.reteiva, e.retecree, e.aiu, e.deducir, e.total})
      EXPECT_EQ(v, 0);
    EXPECT_EQ(e.mensaje1, padded(kBasePrefix + "$0).", 255));
  }
}

}  // namespace
}  // namespace ech35::testing
