// The ech35 command: exit statuses, errors, the request file and the summary;
// what it tells the user (refusals, grants, invoices, the demo database).
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/db/database.h"
#include "platform/free_cores.h"
#include "support/command.h"
#include "support/test_db.h"
#include "support/test_db_pg.h"

namespace ech35 {
namespace {

namespace fs = std::filesystem;

using Result = testing::CommandResult;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    db = (dir / "demo.db").string();
    ASSERT_EQ(run("demo-db " + db).status, 0);
  }

  // Runs the command in the test's folder; env: assignments put before it.
  Result run(const std::string& args, const std::string& env = "") { return testing::run_ech35(args, dir, env); }
  std::string write(const std::string& name, const std::string& text) {
    const auto p = (dir / name).string();
    std::ofstream(p) << text;
    return p;
  }
  std::string print_args() {
    return "print --db " + db + " --user ana --app FACTURACION --company 01 --dialog confirm ";
  }

  testing::TempDir temp_dir;
  fs::path dir = temp_dir.path();
  std::string db;
};

TEST_F(Command, GrantedUserGetsResponseOneAndOthersThree) {
  EXPECT_EQ(run(print_args()).status, 0);
  EXPECT_EQ(run("print --db " + db + " --user bob --app FACTURACION").status, 3);
  EXPECT_EQ(run("grant --db " + db + " bob FACTURACION ECH35").status, 0);
  EXPECT_EQ(run("print --db " + db + " --user bob --app FACTURACION").status, 0);
  EXPECT_EQ(run("revoke --db " + db + " bob FACTURACION ECH35").status, 0);
  EXPECT_EQ(run("print --db " + db + " --user bob --app FACTURACION").status, 3);
  // A grant for another process does not let the user run this one.
  EXPECT_EQ(run("grant --db " + db + " bob FACTURACION ECH99").status, 0);
  EXPECT_EQ(run("print --db " + db + " --user bob --app FACTURACION").status, 3);
}

TEST_F(Command, DialogAnswersGiveTheirResponses) {
  EXPECT_EQ(run(print_args() + "--dialog give-up").status, 3);
  EXPECT_EQ(run(print_args() + "--dialog cancel --dest Disco --tmpfile f.pdf").status, 3);
  EXPECT_EQ(run(print_args() + "--dialog confirm").status, 0);
}

TEST_F(Command, ErrorsOfTheCommandExitOneWithOneLine) {
  const std::string bad_json = write("bad.json", "{\"GLO:QGCIG\": [\"1001\"");
  const std::string unknown = write("unknown.json", "{\"GLO:NOPE\": 1}");
  const std::string wrong_type = write("type.json", "{\"GLO:QGCIG\": \"1001\"}");
  const std::string long_tmpfile = write("long.json", "{\"KRD:TMPFILE\": \"" + std::string(61, 't') + "\"}");
  const std::string trailing = write("trailing.json", "{\"GLO:QGCIG\": [\"1001\"]} {\"GLO:QGCIG\": [\"1002\"]}");
  const std::string font_size = write("font.json", "{\"KRD:FONTSIZE\": 5000}");
  const std::string nul = write("nul.json", "{\"GLO:QGCIG\": [\"10\\u000001\"]}");
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {print_args() + "--request " + bad_json, "not valid JSON"},
      {print_args() + "--request " + unknown, "unknown key GLO:NOPE"},
      {print_args() + "--request " + wrong_type, "GLO:QGCIG must be a list"},
      {print_args() + "--request " + (dir / "missing.json").string(), "No such file or directory"},
      {print_args() + "--request " + dir.string(), "Is a directory"},
      {print_args() + "--request /dev/zero", "is larger than 16 MiB"},
      {"print --db " + (dir / "nowhere.db").string() + " --user ana --app FACTURACION", "no database at"},
      {print_args() + "--request " + long_tmpfile, "KRD:TMPFILE holds at most 60"},
      {print_args() + "--request " + trailing, "not valid JSON"},
      {print_args() + "--request " + font_size, "KRD:FONTSIZE must be a whole number from 0 to 200"},
      {print_args() + "--request " + nul, "an invoice consecutive holds a zero byte"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere.db"));
}

// Mistakes of the command line are found before the database is opened (one
// that does not exist is not even looked for), exit 2, one line naming the fix.
TEST_F(Command, UsageMistakesExitTwoBeforeTheDatabaseIsOpened) {
  const std::string nowhere = "print --db " + (dir / "nowhere.db").string() + " ";
  const std::string who = nowhere + "--user ana --app FACTURACION --dialog confirm ";
  const std::string disco_no_file = write("disco.json", R"({"KRD:DESTINO": "Disco"})");
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {nowhere + "--app FACTURACION", "no user: pass --user U"},
      {nowhere + "--user ana", "no application: pass --app A"},
      {who + "--dest Disco", "destination Disco writes files named by --tmpfile, and none is given: pass --tmpfile "
                             "FILE.pdf"},
      {who + "--dest metafile", "pass --tmpfile BASE"},
      {who + "--request " + disco_no_file, "pass --tmpfile FILE.pdf"},
      {who + "--dest disco --tmpfile f.pdf", "--dest disco: the destination of a PDF file is Disco, with a capital D"},
      {who + "--dest Dsico --tmpfile f.pdf", "--dest Dsico is no destination (Disco, Archivo, MetaFile, Impresora) and "
                                             "no print queue of the print server"},
      {who + "--dest Dsico --tmpfile f.pdf", "did you mean Disco?"},
      {who + "--preview web --preview-answer print", "leave out one of the two"},
      {who + "--no-browser", "--no-browser is for the browser's page: add --preview web or --dialog web"},
      {who + "--preview-timeout 5", "--preview-timeout is for the browser's page"},
      {who + "--tmpfile " + std::string(61, 'x'), "--tmpfile holds at most 60 characters"},
      {who + "--printer " + std::string(31, 'p'), "--printer holds at most 30 characters"},
      {who + "--invoice " + std::string(41, '1'), "an invoice consecutive holds at most 40"},
      {who + "--invoice 1001\xD0\x96", "an invoice consecutive holds a character outside Windows-1252"},
      {nowhere + "--app FACTURACION --user " + std::string(31, 'u'), "--user holds at most 30 characters"},
      {nowhere + "--user ana --app " + std::string(13, 'a'), "--app holds at most 12 characters"},
      {who + "--dest " + std::string(10, 'd'), "--dest holds at most 9 characters"},
      {who + "--company " + std::string(21, 'c'), "--company holds at most 20 characters"},
      {who + "--font Arial,x,0,400", "is not a number"},
      {who + "--copies 0", "--copies must be"},
      {who + "--invocie 1001", "unknown option --invocie (did you mean --invoice?)"},
      {who + "--dialog maybe", "--dialog: \"maybe\" is not one of"},
  };
  for (const auto& c : cases) {
    // No print server to ask: a word that is no destination is no queue either.
    const Result r = run(c.args, "CUPS_SERVER=127.0.0.1:1");
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere.db"));
  // On a terminal the device dialog asks for the destination and its file:
  // not a mistake of the command line then (tests/app/terminal_test.py).
}

// Every error of the option parser is one line: "ech35: ", what is wrong, and
// the help of the command that was being read.
TEST_F(Command, ParserErrorsSayWhatAndPointToTheCommandsHelp) {
  const struct {
    std::string args;
    std::string says;
    std::string help;
  } cases[] = {
      {print_args() + "--dialog maybe", "--dialog: \"maybe\" is not one of confirm,cancel,give-up,web", "ech35 print"},
      {print_args() + "--preview-answer later", "--preview-answer: \"later\" is not one of", "ech35 print"},
      {print_args() + "--copies many", "--copies: \"many\" is not a valid value", "ech35 print"},
      {print_args() + "--invoice", "--invoice needs a value", "ech35 print"},
      {print_args() + "--no-such-option", "unknown option --no-such-option", "ech35 print"},
      {print_args() + "--invocie 1001", "unknown option --invocie (did you mean --invoice?)", "ech35 print"},
      {"grants --db " + db + " extra", "unexpected argument: extra", "ech35 grants"},
      {"invoices --comapny 01", "unknown option --comapny (did you mean --company?)", "ech35 invoices"},
      {"param set --db " + db + " Fct:Nit", "VALUE is required", "ech35 param set"},
      {"param", "name a command", "ech35 param"},
      {"parm list", "unknown command: parm (did you mean param?)", "ech35"},
      {"xyzzy", "unknown command: xyzzy", "ech35"},
      {"", "name a command", "ech35"},
      {"render --dpi 0 a.wmf b.png", "--dpi: 0 is not between 1 and 2400;", "ech35 render"},
      {"revoke --db " + db + " ana", "APPLICATION is required", "ech35 revoke"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err.rfind("ech35: " + c.says, 0), 0u) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find("; see " + c.help + " --help\n"), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
  }
}

TEST_F(Command, HelpShowsTheDefaultsAndVersionTheProjectsVersion) {
  const Result help = run("print --help");
  EXPECT_EQ(help.status, 0);
  for (const char* shown : {"--dialog TEXT:{confirm,cancel,give-up,web}", "[default: asked on a terminal, else confirm]",
                            "--preview-answer TEXT:{print,close}", "[default: asked on a terminal, else close]",
                            "--queue", "[default: the demo database", "--quiet"})
    EXPECT_NE(help.out.find(shown), std::string::npos) << shown << "\n" << help.out;
  const Result v = run("--version");
  EXPECT_EQ(v.status, 0);
  // The version the demo database carries is the one the command shows.
  Status st;
  auto d = open_database(db, false, &st);
  ASSERT_TRUE(d) << st.message();
  auto c = d->Query("SELECT VERSION FROM ECH35_DEMO");
  ASSERT_TRUE(c->Next());
  EXPECT_EQ(v.out.substr(0, v.out.find('\n')), "ech35 " + c->Text(0));
  // And the files it found beside itself: those of the build tree.
  EXPECT_NE(v.out.find("\nfonts: " ECH35_BUILD_DIR "/fonts.conf\n"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("\nmessages: " ECH35_BUILD_DIR "/locale"), std::string::npos) << v.out;
}

// The libraries loaded on first use stay unloaded where nothing needs them:
// --version loads none of them; a run from SQLite into a PDF loads SQLite's
// and the fonts' but neither PostgreSQL's, the print system's nor cairo.
// (With LD_DEBUG=libs the dynamic loader names each library it starts.)
TEST_F(Command, LibrariesAreLoadedOnlyWhenTheCommandNeedsThem) {
  const auto started = [](const std::string& err) {
    std::vector<std::string> libs;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("calling init: ");
      if (at == std::string::npos) continue;
      const std::string path = line.substr(at + 14);
      const std::string name = path.substr(path.rfind('/') + 1);
      libs.push_back(name.substr(0, name.find(".so")));
    }
    return libs;
  };
  const auto has = [](const std::vector<std::string>& libs, const std::string& lib) {
    return std::find(libs.begin(), libs.end(), lib) != libs.end();
  };
  const Result v = run("--version", "LD_DEBUG=libs");
  ASSERT_EQ(v.status, 0) << v.err;
  const auto at_version = started(v.err);
  ASSERT_TRUE(has(at_version, "libc")) << v.err;
  for (const char* lib : {"libsqlite3", "libfontconfig", "libfreetype", "libz", "libpq", "libcups", "libcairo"})
    EXPECT_FALSE(has(at_version, lib)) << lib;
  const Result p =
      run(print_args() + "--invoice 1001 --dest Disco --tmpfile f.pdf --preview-answer print", "LD_DEBUG=libs");
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_TRUE(fs::exists(dir / "f.pdf"));
  const auto at_print = started(p.err);
  for (const char* lib : {"libsqlite3", "libfontconfig", "libfreetype"}) EXPECT_TRUE(has(at_print, lib)) << lib;
  for (const char* lib : {"libpq", "libcups", "libcairo"}) EXPECT_FALSE(has(at_print, lib)) << lib;
}

// A refusal says who may not run what, and the command that grants it, which works.
TEST_F(Command, RefusalNamesWhoAndWhatAndTheGrantThatLetsThemIn) {
  const Result r = run("print --db " + db + " --user bob --app FACTURACION");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("user bob may not run process ECH35 of application FACTURACION"), std::string::npos) << r.err;
  const size_t at = r.err.find("ech35 grant ");
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string grant = r.err.substr(at + 6, r.err.find(" grants it") - at - 6);
  EXPECT_EQ(grant, "grant --db " + db + " bob FACTURACION ECH35");
  EXPECT_EQ(run(grant).status, 0);
  EXPECT_EQ(run("print --db " + db + " --user bob --app FACTURACION").status, 0);
  // An abandoned run says so too.
  const Result gave_up = run(print_args() + "--dialog give-up");
  EXPECT_EQ(gave_up.status, 3);
  EXPECT_NE(gave_up.err.find("the device dialog was given up; nothing was printed"), std::string::npos) << gave_up.err;
  const Result cancelled = run(print_args() + "--dialog cancel");
  EXPECT_EQ(cancelled.status, 3);
  EXPECT_NE(cancelled.err.find("the device dialog was not confirmed"), std::string::npos) << cancelled.err;
}

// The demo's luis may run every process of FACTURACION: revoking one process
// of it is refused and names the revoke that takes the grant back.
TEST_F(Command, RevokeOfAGrantThatIsNotThereSaysSo) {
  const Result one = run("revoke --db " + db + " luis FACTURACION ECH35");
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(lines(one.err), 1u) << one.err;
  const std::string hint = "ech35 revoke --db " + db + " luis FACTURACION takes that back";
  EXPECT_NE(one.err.find(hint), std::string::npos) << one.err;
  EXPECT_EQ(run("print --db " + db + " --user luis --app FACTURACION").status, 0);
  EXPECT_EQ(run("revoke --db " + db + " luis FACTURACION").status, 0);
  EXPECT_EQ(run("print --db " + db + " --user luis --app FACTURACION").status, 3);

  const Result none = run("revoke --db " + db + " bob FACTURACION ECH35");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("bob has no grant of process ECH35 of application FACTURACION"), std::string::npos)
      << none.err;
  // A grant of one process beside the grant of every process: revoked, with a note.
  ASSERT_EQ(run("grant --db " + db + " eva FACTURACION").status, 0);
  ASSERT_EQ(run("grant --db " + db + " eva FACTURACION ECH35").status, 0);
  const Result both = run("revoke --db " + db + " eva FACTURACION ECH35");
  EXPECT_EQ(both.status, 0);
  EXPECT_NE(both.out.find("eva may still run every process of FACTURACION"), std::string::npos) << both.out;
}

TEST_F(Command, GrantsListsWhoMayRunWhatWithFilters) {
  ASSERT_EQ(run("grant --db " + db + " bob VENTAS ECH35").status, 0);
  const struct {
    std::string filter;
    std::vector<std::string> rows;  // user, application, process; blanks squeezed
  } cases[] = {
      {"", {"ana FACTURACION ECH35", "bob VENTAS ECH35", "luis FACTURACION (every process)"}},
      {"--user bob", {"bob VENTAS ECH35"}},
      {"--app FACTURACION", {"ana FACTURACION ECH35", "luis FACTURACION (every process)"}},
      {"--user bob --app FACTURACION", {}},
  };
  for (const auto& c : cases) {
    const Result r = run("grants --db " + db + " " + c.filter);
    EXPECT_EQ(r.status, 0) << c.filter;
    std::vector<std::string> rows;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::string squeezed;
      for (char ch : line)
        if (ch != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += ch;
      rows.push_back(squeezed);
    }
    EXPECT_EQ(rows, c.rows) << c.filter << "\n" << r.out;
  }
}

void sql(const std::string& file, const std::string& script);

// One line per consecutive: number, date, items, header rows, customer; a
// control character from the database shown escaped.
TEST_F(Command, InvoicesListsTheConsecutives) {
  const std::string inv = (dir / "inv.db").string();
  ASSERT_EQ(run("init-db " + inv).status, 0);
  sql(inv, R"(
    INSERT INTO PRO (TERCERO, RAZONSOCIAL) VALUES ('C1', 'Café Ñandú S.A.'), ('C2', 'Plain' || char(27) || '[2J Ltd');
    INSERT INTO IPF (CIA, COD_IPF) VALUES ('01', 'S1'), ('02', 'S2');
    INSERT INTO FCT (CNSFCT, TERCERO, N_FACTURA, F_FACTURA) VALUES
      ('A1', 'C1', 'N-1', '2026-01-02'), ('A1', 'C1', 'N-1B', '2026-01-02'),
      ('B2', 'X9', 'N-2', '2026-01-03'), ('C3', 'C2', 'N-3', '2026-01-04');
    INSERT INTO FCTI (CNSFCT, COD_IPF, VALOR) VALUES ('A1', 'S1', 1), ('A1', 'S1', 2), ('B2', 'S2', 3);
  )");
  const struct {
    std::string company;
    std::string out;
  } cases[] = {
      {"",
       "CONSECUTIVE  NUMBER  DATE        ITEMS  PAGES  CUSTOMER\n"
       "A1           N-1     2026-01-02  2      2      Café Ñandú S.A.\n"
       "B2           N-2     2026-01-03  1      1      X9 (no such customer)\n"
       "C3           N-3     2026-01-04  0      1      Plain\\x1B[2J Ltd\n"},
      {"01",
       "CONSECUTIVE  NUMBER  DATE        ITEMS  PAGES  CUSTOMER\n"
       "A1           N-1     2026-01-02  2      2      Café Ñandú S.A.\n"},
      {"02",
       "CONSECUTIVE  NUMBER  DATE        ITEMS  PAGES  CUSTOMER\n"
       "B2           N-2     2026-01-03  1      1      X9 (no such customer)\n"},
      {"99", ""},
  };
  for (const auto& c : cases) {
    const Result r = run("invoices --db " + inv + (c.company.empty() ? "" : " --company " + c.company));
    EXPECT_EQ(r.status, 0) << c.company;
    EXPECT_EQ(r.out, c.out) << c.company;
    if (c.out.empty()) {
      EXPECT_EQ(r.err, "ech35: no invoices with items of company 99\n");
    }
  }
}

TEST_F(Command, CompanyWithoutParametersIsOneWarning) {
  const Result r = run("print --db " + db + " --user ana --app FACTURACION --company 99 --invoice 1001 --dialog confirm "
                       "--preview-answer close");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("warning: company 99 has no parameters"), std::string::npos) << r.err;
  EXPECT_EQ(run(print_args() + "--invoice 1001 --preview-answer close").err, "");
}

// A run that printed nothing, or less than asked, ends with one line saying
// why; one that did what was asked says nothing; --quiet says nothing but
// failures.
TEST_F(Command, RunsThatPrintLessThanAskedSaySoInOneLine) {
  const std::string who = "print --db " + db + " --user ana --app FACTURACION --company 01 ";
  const std::string pdf = "--dest Disco --tmpfile f.pdf ";
  const struct {
    std::string args;
    int status;
    std::string err;  // the whole of stderr
  } cases[] = {
      {who + "--dialog confirm --preview-answer print", 0,
       "ech35: nothing printed: the request names no invoice; pass --invoice C (ech35 invoices lists them)\n"},
      {who + "--dialog confirm --invoice 1001 --invoice 1002", 0,
       "ech35: nothing printed (2 pages): no terminal to ask \"Print these pages?\" on, and the preview closes by "
       "default; pass --preview-answer print to print\n"},
      {who + "--dialog confirm --invoice 1001 --dest MetaFile --tmpfile F", 0,
       "ech35: nothing printed (1 page, exported): no terminal to ask \"Print these pages?\" on, and the preview "
       "closes by default; pass --preview-answer print to print\n"},
      {who + "--dialog confirm --invoice 9999 --preview-answer print " + pdf, 0,
       "ech35: invoice 9999: no invoice header with this consecutive; nothing printed for it\n"
       "ech35: nothing printed: the requested invoice has no page\n"},
      {who + "--dialog confirm --invoice 1001 --invoice 9999 --preview-answer print " + pdf, 0,
       "ech35: invoice 9999: no invoice header with this consecutive; nothing printed for it\n"
       "ech35: printed 1 page, of 1 of the 2 requested invoices\n"},
      {who + "--dialog confirm --invoice 1001 --preview-answer print " + pdf, 0, ""},
      {who + "--dialog confirm --invoice 1001 --preview-answer close", 0, ""},
      {who + "--invoice 1001 --preview-answer close", 0,
       "ech35: no terminal to ask the device dialog on: confirmed, as it is by default (--dialog confirm)\n"},
      {who + "--invoice 9999 --quiet", 0, ""},
      {who + "--invoice 1001 --dialog give-up --quiet", 3, ""},
      {"print --db " + db + " --user bob --app FACTURACION --quiet", 3, ""},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// The browser's page unanswered within its time prints nothing, and says so.
TEST_F(Command, BrowserPreviewWithoutAnAnswerSaysSo) {
  const Result r = run(print_args() + "--invoice 1001 --preview web --no-browser --preview-timeout 1");
  EXPECT_EQ(r.status, 0);
  const std::string last = "ech35: nothing printed (1 page): the preview's page in the browser had no answer within 1 "
                           "seconds (--preview-timeout)\n";
  ASSERT_GE(r.err.size(), last.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
}

// A database without the tables a command reads says that ech35 init-db adds them.
TEST_F(Command, DatabaseWithoutTheTablesNamesInitDb) {
  const std::string bare = (dir / "bare.db").string();
  ASSERT_EQ(run("init-db " + bare).status, 0);
  sql(bare, "DROP TABLE FCTI; DROP TABLE PERMISOS");
  for (const std::string& args : {"print --db " + bare + " --user ana --app FACTURACION --dialog confirm",
                                 "grants --db " + bare, "invoices --db " + bare}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("the database " + bare + " lacks table "), std::string::npos) << args << "\n" << r.err;
    EXPECT_NE(r.err.find("; ech35 init-db " + bare + " adds the tables it lacks"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
  }
  ASSERT_EQ(run("init-db " + bare).status, 0);
  EXPECT_EQ(run("grants --db " + bare).status, 0);
}

// A server that refuses the connection, or a database on it without a table
// or a column a run reads: the one line and status 1, before the run, with
// the opening on a thread of its own or not; a usage error still comes first.
TEST_F(Command, ServerThatCannotServeARunIsAnErrorBeforeTheRun) {
  if (const char* url = std::getenv("ECH35_TEST_PG_URL"); url == nullptr || *url == '\0')
    GTEST_SKIP() << "no PostgreSQL test server";
  auto no_table = testing::make_test_db("postgresql");
  auto no_column = testing::make_test_db("postgresql");
  ASSERT_TRUE(no_table && no_column);
  testing::exec(*no_table, "DROP TABLE VSV");
  testing::exec(*no_column, "ALTER TABLE FCTI DROP COLUMN VALOR");
  const std::string refused = "postgresql://ech35@127.0.0.1:1/invoices";
  const std::string who = " --user ana --app FACTURACION --company 01 --dialog confirm --invoice 1001";
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"print --db " + refused + who, 1, "ech35: cannot connect to the PostgreSQL server 127.0.0.1:1/invoices: "},
      {"print --db '" + testing::pg_test_db_uri(*no_table) + "'" + who, 1, " lacks table VSV; ech35 init-db "},
      {"print --db '" + testing::pg_test_db_uri(*no_column) + "'" + who, 1, " lacks column FCTI.VALOR"},
      {"print --db " + refused + " --app FACTURACION --dialog confirm", 2, "ech35: no user: pass --user U"},
  };
  for (const char* threads : {"ECH35_THREADS=1", "ECH35_THREADS=4"})
    for (const auto& c : cases) {
      const Result r = run(c.args, threads);
      EXPECT_EQ(r.status, c.status) << threads << " " << c.args << "\n" << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << threads << " " << c.args << "\n" << r.err;
      EXPECT_EQ(lines(r.err), 1u) << r.err;
    }
}

void sql(const std::string& file, const std::string& script) {
  Status st;
  auto d = open_database(file, false, &st);
  ASSERT_TRUE(d) << st.message();
  st = d->ExecuteScript(script);
  ASSERT_TRUE(st.ok()) << st.message();
}

TEST_F(Command, DemoDbOnADemoDatabaseSaysSoAndForceMakesItAgain) {
  const Result again = run("demo-db " + db);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(lines(again.err), 1u) << again.err;
  EXPECT_NE(again.err.find(db + " is already a demo database"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("ech35 demo-db --force " + db), std::string::npos) << again.err;
  ASSERT_EQ(run("grant --db " + db + " bob FACTURACION").status, 0);
  EXPECT_EQ(run("demo-db --force " + db).status, 0);
  EXPECT_EQ(run("grants --db " + db + " --user bob").out, "") << "made again: bob's grant is gone";
  EXPECT_EQ(run(print_args() + "--invoice 1001").status, 0);

  // Into a database with the schema only, the demo goes in.
  ASSERT_EQ(run("init-db " + (dir / "plain.db").string()).status, 0);
  EXPECT_EQ(run("demo-db " + (dir / "plain.db").string()).status, 0);
  // One that holds some of the demo's rows takes none of them, and says how to replace it.
  const std::string clash = (dir / "clash.db").string();
  ASSERT_EQ(run("init-db " + clash).status, 0);
  ASSERT_EQ(run("grant --db " + clash + " ana FACTURACION ECH35").status, 0);
  const Result r = run("demo-db " + clash);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("ech35 demo-db --force " + clash), std::string::npos) << r.err;
  EXPECT_EQ(run("invoices --db " + clash).out, "");
  EXPECT_EQ(lines(run("grants --db " + clash).out), 2u);
}

// A run on one core (no thread of its own beside the run's: the fonts load
// and the form's faces resolve after the database, not beside it, and the
// PDF's font files are made one after the other) prints the same file and
// summary as a run on two, four or every core, or on its share of the
// cores among as many other runs as there are cores; a budget that is not
// a number of cores is refused before the run. A budget from the
// environment starts the fonts before the command line is read, their
// libraries even before the messages' locale (which may set LANGUAGE, here
// for a locale the machine lacks).
TEST_F(Command, TheThreadBudgetChangesNothingPrinted) {
  std::vector<std::string> pdfs, summaries;
  for (const std::string how : {"", "--threads 1 ", "--threads 2 ", "--threads 4 ", "ECH35_THREADS=1", "ECH35_THREADS=4",
                                "ECH35_THREADS=4 LANGUAGE= LC_ALL=zz_ZZ.UTF-8", "shared"}) {
    std::vector<std::unique_ptr<RunCount>> others;  // runs there are besides this one: its share is one core
    for (long i = 0; how == "shared" && i < ::sysconf(_SC_NPROCESSORS_ONLN); ++i) {
      others.push_back(std::make_unique<RunCount>());
      others.back()->Join(1, 0);
    }
    const bool env = how.rfind("ECH35", 0) == 0 || how == "shared";
    const std::string pdf = (dir / "t.pdf").string(), summary = (dir / "t.json").string();
    fs::remove(pdf);
    const Result r = run(print_args() + (env ? "" : how) +
                             "--invoice 1001 --invoice 1002 --invoice 1003 --dest Disco --tmpfile t.pdf --preview-answer print "
                             "--copies 2 --summary t.json",
                         // One date for every run: the file is dated when it is made.
                         "SOURCE_DATE_EPOCH=1767225600 " + (env && how != "shared" ? how : std::string()));
    ASSERT_EQ(r.status, 0) << how << r.err;
    pdfs.push_back(slurp(pdf));
    ASSERT_GT(pdfs.back().size(), 10000u) << how;
    summaries.push_back(slurp(summary));
  }
  for (size_t i = 1; i < pdfs.size(); ++i) {
    EXPECT_TRUE(pdfs[i] == pdfs[0]) << "run " << i;
    EXPECT_EQ(summaries[i], summaries[0]) << "run " << i;
  }
  for (const std::string bad : {"0", "x", "2x", "-1", "100000"}) {
    const Result r = run(print_args() + "--invoice 1001", "ECH35_THREADS=" + bad);
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("ECH35_THREADS must be a number of cores"), std::string::npos) << r.err;
  }
  EXPECT_EQ(run(print_args() + "--invoice 1001 --threads 0").status, 1);
}

std::string journal_mode(const std::string& file) {
  Status st;
  auto d = open_database(file, false, &st);
  if (!d) return st.message();
  auto c = d->Query("PRAGMA journal_mode");
  return c->Next() ? c->Text(0) : c->LastError().message();
}

// The files ech35 makes are in WAL mode; a file it did not make keeps its
// journal.
TEST_F(Command, TheDatabasesItMakesAreInWalMode) {
  EXPECT_EQ(journal_mode(db), "wal");
  const std::string made = (dir / "made.db").string(), own = (dir / "own.db").string();
  ASSERT_EQ(run("init-db " + made).status, 0);
  EXPECT_EQ(journal_mode(made), "wal");
  {
    Status st;
    auto d = open_database(own, true, &st);
    ASSERT_TRUE(d) << st.message();
    ASSERT_TRUE(d->ExecuteScript("CREATE TABLE KEEP (X INTEGER)").ok());
  }
  ASSERT_EQ(run("init-db " + own).status, 0);
  EXPECT_EQ(journal_mode(own), "delete");
  ASSERT_EQ(run("demo-db " + own).status, 0);
  EXPECT_EQ(journal_mode(own), "delete");
}

// The demo's logos are named after its database and never replace a file of
// the user's; demo-db says what it wrote.
TEST_F(Command, DemoDbWritesItsLogosUnderItsOwnNamesOnly) {
  write("mine-logo.png", "the user's own picture");
  const Result refused = run("demo-db mine.db");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(lines(refused.err), 1u) << refused.err;
  EXPECT_NE(refused.err.find((dir / "mine-logo.png").string() + " is there already and is not the demo's"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(slurp((dir / "mine-logo.png").string()), "the user's own picture");
  EXPECT_FALSE(fs::exists(dir / "mine.db"));
  EXPECT_FALSE(fs::exists(dir / "mine-seal.png"));
  // Either name taken: neither logo written.
  write("seal-seal.png", "the user's own seal");
  EXPECT_EQ(run("demo-db seal.db").status, 1);
  EXPECT_FALSE(fs::exists(dir / "seal-logo.png"));
  EXPECT_EQ(slurp((dir / "seal-seal.png").string()), "the user's own seal");

  const Result made = run("demo-db other.db");
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "made the demo database other.db, with its logos " + (dir / "other-logo.png").string() + ", " +
                          (dir / "other-seal.png").string() + "\n");
  EXPECT_TRUE(fs::exists(dir / "other-seal.png"));
  EXPECT_EQ(run("demo-db --force other.db").status, 0) << "its own logos are its own to write again";
  EXPECT_EQ(run("param get --db other.db --company 01 Rpt:logo").out, (dir / "other-logo.png").string() + "\n");
  // Into a database of the user's as well: refused, nothing of the demo in it.
  ASSERT_EQ(run("init-db mine.db").status, 0);
  const Result into = run("demo-db mine.db");
  EXPECT_EQ(into.status, 1);
  EXPECT_NE(into.err.find("is there already and is not the demo's"), std::string::npos) << into.err;
  EXPECT_EQ(into.err.find("rows"), std::string::npos) << into.err;
  EXPECT_EQ(run("invoices --db mine.db").out, "");
  EXPECT_EQ(slurp((dir / "mine-logo.png").string()), "the user's own picture");
}

// Without --db: $ECH35_DB, else $XDG_DATA_HOME/ech35/demo.db, else
// ~/.local/share/ech35/demo.db; made on first use and made again when an
// earlier ech35 made it.
TEST_F(Command, TheDefaultDemoDatabase) {
  const std::string home = (dir / "home").string(), xdg = (dir / "xdg").string();
  const std::string env = "HOME=" + home + " XDG_DATA_HOME=" + xdg + " ECH35_DB=";
  const std::string file = xdg + "/ech35/demo.db";
  const Result first = run("invoices", env);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "ech35: made the demo database " + file + "\n");
  EXPECT_TRUE(fs::exists(dir / "xdg/ech35/demo-logo.png"));
  EXPECT_EQ(run("invoices", env).err, "");

  ASSERT_EQ(run("grant bob FACTURACION", env).status, 0);
  sql(file, "UPDATE ECH35_DEMO SET VERSION = '99.0'");  // a later ech35's: left alone
  EXPECT_EQ(run("grants --user bob", env).err, "");
  sql(file, "UPDATE ECH35_DEMO SET VERSION = '0.9.1'");
  const Result older = run("grants --user bob", env);
  EXPECT_EQ(older.out, "");
  EXPECT_NE(older.err.find("made the demo database " + file + " again: ech35 0.9.1 made it"), std::string::npos)
      << older.err;
  sql(file, "DROP TABLE ECH35_DEMO");  // made before demo databases carried their version
  EXPECT_NE(run("invoices", env).err.find("again: an earlier ech35 made it"), std::string::npos);

  // A relative XDG_DATA_HOME does not count.
  EXPECT_EQ(run("invoices", "HOME=" + home + " XDG_DATA_HOME=rel ECH35_DB=").err,
            "ech35: made the demo database " + home + "/.local/share/ech35/demo.db\n");
  // ECH35_DB may name the user's own database: made when missing, never made again.
  const std::string own = (dir / "own.db").string();
  ASSERT_EQ(run("init-db " + own).status, 0);
  const Result mine = run("invoices", env + own);
  EXPECT_EQ(mine.out, "");
  EXPECT_EQ(mine.err, "ech35: no invoices\n");
  EXPECT_EQ(run("invoices", env + (dir / "new.db").string()).err,
            "ech35: made the demo database " + (dir / "new.db").string() + "\n");
}

// --queue is the print queue of a printer destination; the private print
// server of scripts/test-services/cups has two, its default is the first.
TEST_F(Command, QueueChoosesThePrintQueue) {
  const char* server = std::getenv("ECH35_TEST_CUPS_SERVER");
  const char* queue2 = std::getenv("ECH35_TEST_CUPS_QUEUE2");
  if (server == nullptr || queue2 == nullptr) GTEST_SKIP() << "no test print server (scripts/test-services/cups)";
  const std::string env = std::string("CUPS_SERVER=") + server + " PRINTER=";
  const std::string args = print_args() + "--invoice 1001 --dest Impresora --preview-answer print --summary s.json ";
  const Result missing = run(args + "--queue no-such-queue", env);
  EXPECT_NE(missing.err.find("printer no-such-queue: no such printer"), std::string::npos) << missing.err;
  EXPECT_FALSE(nlohmann::json::parse(slurp((dir / "s.json").string()))["printed"].get<bool>());
  const Result there = run(args + "--queue " + queue2, env);
  EXPECT_EQ(there.status, 0);
  EXPECT_EQ(there.err, "");
  EXPECT_TRUE(nlohmann::json::parse(slurp((dir / "s.json").string()))["printed"].get<bool>());
  // A destination that names a queue of the server prints there, not to
  // $PRINTER (a queue whose name KRD:DESTINO holds: 9 characters at most).
  const char* queue1 = std::getenv("ECH35_TEST_CUPS_QUEUE");
  ASSERT_LE(std::string(queue1).size(), 9u);
  cupsSetServer(server);
  const auto jobs_of = [](const char* queue) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, jobs);
    return n;
  };
  const int before1 = jobs_of(queue1), before2 = jobs_of(queue2);
  std::string named = args;
  named.replace(named.find("--dest Impresora"), std::string("--dest Impresora").size(), std::string("--dest ") + queue1);
  const Result queue_dest = run(named, std::string("CUPS_SERVER=") + server + " PRINTER=" + queue2);
  EXPECT_EQ(queue_dest.status, 0) << queue_dest.err;
  EXPECT_EQ(queue_dest.err, "");
  EXPECT_EQ(jobs_of(queue1), before1 + 1);
  EXPECT_EQ(jobs_of(queue2), before2);
  EXPECT_EQ(run(named + "--queue " + queue2, env).status, 2) << "two queues named";
  const Result typo = run(print_args() + "--invoice 1001 --dest Dsico --tmpfile f.pdf", env);
  EXPECT_EQ(typo.status, 2);
  EXPECT_NE(typo.err.find("printer Dsico: no such printer"), std::string::npos) << typo.err;
}

// A run into a PDF file, and an export of page images, load none of the
// libraries loaded on first use: not libcups either, though the print system
// has a default printer (the job asks for it only to print to a printer).
// The dynamic loader's own report (LD_DEBUG=files) says what was loaded; a
// destination that names a print queue loads libcups to ask for it.
TEST_F(Command, RunsIntoFilesLoadNoLibraryOnFirstUse) {
  const char* server = std::getenv("ECH35_TEST_CUPS_SERVER");
  const std::string env = std::string("LD_DEBUG=files") + (server != nullptr ? std::string(" CUPS_SERVER=") + server : "");
  const auto loaded = [](const Result& r, const std::string& lib) {
    return r.err.find("file=" + lib) != std::string::npos;
  };
  const std::string args = print_args() + "--invoice 1001 ";
  // The export's pages closed in the preview: "print" there prints them.
  for (const char* dest : {"Disco --tmpfile f.pdf --preview-answer print", "MetaFile --tmpfile pages --preview-answer close"}) {
    SCOPED_TRACE(dest);
    const Result r = run(args + "--dest " + dest, env);
    EXPECT_EQ(r.status, 0);
    for (const char* lib : {"libcups", "libpq", "libcairo"}) EXPECT_FALSE(loaded(r, lib)) << lib;
  }
  EXPECT_TRUE(loaded(run(args + "--dest Dsico --tmpfile f.pdf --preview-answer print", env), "libcups"));
}

TEST_F(Command, SummaryIsWrittenForRefusedRunsToo) {
  const std::string s = (dir / "s.json").string();
  ASSERT_EQ(run("print --db " + db + " --user bob --app FACTURACION --summary " + s).status, 3);
  std::ifstream in(s);
  const auto j = nlohmann::json::parse(in);
  EXPECT_EQ(j["response"], 2);
  EXPECT_TRUE(j["pages"].empty());
}

TEST_F(Command, RequestFileFillsTheGlobalsAndOptionsOverrideIt) {
  const std::string req = write("r.json", R"({"GLO:QGCIG": [], "GLO:CIAUSR": "01", "KRD:USUARIO": "bob",
      "KRD:APLICACION": "FACTURACION", "KRD:DESTINO": "", "KRD:NCOPIAS": 2})");
  EXPECT_EQ(run("print --db " + db + " --request " + req).status, 3);
  EXPECT_EQ(run("print --db " + db + " --request " + req + " --user ana").status, 0);
}

}  // namespace
}  // namespace ech35
