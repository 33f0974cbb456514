// The ech35 command over databases that fail: files that are no database,
// tables and columns missing, reads that fail in the middle of a run (a
// statement that fails on one invoice, a damaged page, a PostgreSQL server
// killed under a large run), and amounts of any size.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host/db/database.h"
#include "support/command.h"

extern char** environ;

namespace ech35::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Result {
  int status = -1;
  std::string err;
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nl; (nl = err.find('\n', from)) != std::string::npos; from = nl + 1)
      out.push_back(err.substr(from, nl - from));
    return out;
  }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Invoice number i (0-based) of a large run: "B0001" and on, customer C001,
// ten items of concept SERV01 (direct lines of the standard rule, so the
// total is the sum of the items).
std::string big_invoice(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "B%04d", i + 1);
  return name;
}
double item_value(int i, int k) { return 1000.0 * (i + 1) + 10.25 * k; }  // exact in binary
double big_total(int i) {
  double t = 0;
  for (int k = 0; k < 10; ++k) t += item_value(i, k);
  return t;
}

void add_big_invoices(Database& db, int count) {
  ASSERT_TRUE(db.ExecuteScript("BEGIN").ok());
  for (int i = 0; i < count; ++i) {
    const std::string c = big_invoice(i);
    Status st = db.Execute(
        "INSERT INTO FCT (CNSFCT, TERCERO, N_FACTURA, F_FACTURA, F_VENCE, DES_CONCEPTO) "
        "VALUES (?, 'C001', ?, '2024-05-01', '2024-05-31', '')",
        {c, "FV-" + c});
    ASSERT_TRUE(st.ok()) << st.message();
    for (int k = 0; k < 10; ++k) {
      st = db.Execute(
          "INSERT INTO FCTI (CNSFCT, COD_IPF, VALOR, NATURALEZA, CONCEPTO, CLAVE_CPTV, TASA) "
          "VALUES (?, 'SERV01', ?, 'DB', '', '', 0)",
          {c, item_value(i, k)});
      ASSERT_TRUE(st.ok()) << st.message();
    }
  }
  ASSERT_TRUE(db.ExecuteScript("COMMIT").ok());
}

double amount(const std::string& printed) {
  std::string digits;
  for (char ch : printed)
    if (ch != ',') digits += ch;
  return digits.empty() ? 0.0 : std::stod(digits);
}

// What a stopped large run must show: exit 4, one line naming the invoice
// where it stopped and the cause, every page printed whole (its total is the
// sum of its items) and in order, every other invoice listed as not printed.
void expect_stopped_big_run(const Result& r, const json& s, int requested, const std::string& cause) {
  EXPECT_EQ(r.status, 4) << r.err;
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_TRUE(contains(lines[0], cause)) << lines[0];
  EXPECT_EQ(s["response"], 1);
  const auto& pages = s["pages"];
  ASSERT_LT(pages.size(), static_cast<size_t>(requested));
  for (size_t i = 0; i < pages.size(); ++i) {
    const int n = static_cast<int>(i);
    EXPECT_EQ(pages[i]["invoice"], big_invoice(n));
    EXPECT_EQ(amount(pages[i]["fields"]["?LOC:TOTAL"].get<std::string>()), big_total(n)) << big_invoice(n);
  }
  const auto& invoices = s["invoices"];
  ASSERT_EQ(invoices.size(), static_cast<size_t>(requested));
  for (size_t i = 0; i < invoices.size(); ++i) {
    const auto& e = invoices[i];
    EXPECT_EQ(e["consecutive"], big_invoice(static_cast<int>(i)));
    if (i < pages.size()) {
      EXPECT_EQ(e["pages"], 1);
      EXPECT_FALSE(e.contains("problems"));
      continue;
    }
    EXPECT_EQ(e["pages"], 0);
    ASSERT_TRUE(e.contains("problems")) << e.dump();
    const std::string why = e["problems"][0];
    EXPECT_EQ(why.rfind("not printed: ", 0), 0u) << why;
    EXPECT_FALSE(contains(why, "no invoice header")) << why;
  }
  // The line names the first invoice not printed.
  EXPECT_TRUE(contains(lines[0], "invoice " + big_invoice(static_cast<int>(pages.size())) + ":")) << lines[0];
  EXPECT_TRUE(contains(invoices[pages.size()]["problems"][0].get<std::string>(), cause));
}

class DbFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    db = (dir / "demo.db").string();
    ASSERT_EQ(run("demo-db " + db).status, 0);
  }

  std::string command(const std::string& args, const std::string& env = "") const {
    return "cd '" + dir.string() + "' && " + env + " exec " + ECH35_BINARY + " " + args + " </dev/null 2>'" +
           (dir / "stderr.txt").string() + "' >/dev/null";
  }
  Result finish(int rc) const {
    Result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream in(dir / "stderr.txt");
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
  }
  Result run(const std::string& args) const {
    const testing::CommandResult r = testing::run_ech35(args, dir);
    return {r.status, r.err};
  }

  std::string print_args(const std::string& database) const {
    return "print --db '" + database +
           "' --user ana --app FACTURACION --company 01 --dialog confirm --preview-answer close --summary '" +
           summary_path() + "' ";
  }
  std::string summary_path() const { return (dir / "s.json").string(); }
  json summary() const {
    std::ifstream in(summary_path());
    return json::parse(in);
  }
  std::string request_of(int count) const {
    json q = json::array();
    for (int i = 0; i < count; ++i) q.push_back(big_invoice(i));
    const std::string path = (dir / "r.json").string();
    std::ofstream(path) << json{{"GLO:QGCIG", q}}.dump();
    return path;
  }
  std::unique_ptr<Database> open(const std::string& name) const {
    Status st;
    auto d = open_database(name, false, &st);
    EXPECT_TRUE(d) << st.message();
    return d;
  }
  void sql(const std::string& name, const std::string& script) const {
    auto d = open(name);
    ASSERT_TRUE(d);
    const Status st = d->ExecuteScript(script);
    ASSERT_TRUE(st.ok()) << st.message();
  }

  testing::TempDir temp_dir;
  fs::path dir = temp_dir.path();
  std::string db;
};

// Found when the connection opens, before any dialog: exit 1, one line that
// names the database and what is wrong, no summary.
TEST_F(DbFaults, DatabaseThatCannotServeARunIsAnErrorBeforeTheRun) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* says;
  } cases[] = {
      {"garbage",
       [](const std::string& p) {
         std::string bytes(8192, '\0');
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
         std::ofstream(p, std::ios::binary) << bytes;
       },
       "cannot be read: file is not a database"},
      {"empty file", [](const std::string& p) { std::ofstream{p}; }, "holds none of the tables"},
      {"truncated",
       [this](const std::string& p) {
         std::ifstream in(db, std::ios::binary);
         std::string bytes(3000, '\0');
         in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
         std::ofstream(p, std::ios::binary) << bytes;
       },
       "cannot be read: database disk image is malformed"},
      {"dropped table",
       [this](const std::string& p) {
         fs::copy_file(db, p);
         sql(p, "DROP TABLE VSV");
       },
       "lacks table VSV"},
      {"dropped column",
       [this](const std::string& p) {
         fs::copy_file(db, p);
         sql(p, "ALTER TABLE FCTI DROP COLUMN VALOR");
       },
       "lacks column FCTI.VALOR"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir / ("case" + std::to_string(++n) + ".db")).string();
    c.make(path);
    fs::remove(summary_path());
    const Result r = run(print_args(path) + "--invoice 1001");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.lines().size(), 1u) << r.err;
    EXPECT_TRUE(contains(r.err, "the database " + path + " " + c.says)) << r.err;
    EXPECT_FALSE(fs::exists(summary_path()));
  }
}

// Statements that fail on one table's rows in the middle of a run, on SQLite:
// each table in turn replaced by a view that fails for some rows (an integer
// overflow when the row is read).
TEST_F(DbFaults, ReadThatFailsMidRunStopsTheRunAtItsInvoice) {
  constexpr const char* kFail = "abs(-9223372036854775807 - 1)";
  const struct {
    const char* what;
    std::string script;
    int status;
    std::vector<std::string> printed;  // invoices with a page
    std::string says;                  // in the one line
  } cases[] = {
      {"items of invoice 1003",
       std::string("ALTER TABLE FCTI RENAME TO FCTI_DATA; CREATE VIEW FCTI AS SELECT CNSFCT, COD_IPF, "
                   "CASE WHEN CNSFCT = '1003' THEN ") +
           kFail + " ELSE VALOR END AS VALOR, NATURALEZA, CONCEPTO, CLAVE_CPTV, TASA FROM FCTI_DATA",
       4,
       {"1001", "1002"},
       "invoice 1003: a database read failed (FCTI: integer overflow)"},
      {"customer of invoice 1002",
       std::string("ALTER TABLE PRO RENAME TO PRO_DATA; CREATE VIEW PRO AS SELECT TERCERO, RAZONSOCIAL, DIRECCION, "
                   "TELEFONOS, CASE WHEN TERCERO = 'C002' THEN ") +
           kFail + " ELSE NIT END AS NIT, DIGITO, CIUDAD FROM PRO_DATA",
       4,
       {"1001"},
       "invoice 1002: a database read failed (PRO:PROLLAVE: integer overflow)"},
      {"a company parameter",
       std::string("ALTER TABLE VSV RENAME TO VSV_DATA; CREATE VIEW VSV AS SELECT CIA, NOMBRE, "
                   "CASE WHEN NOMBRE = 'Fct:Web' THEN ") +
           kFail + " ELSE VALOR END AS VALOR FROM VSV_DATA",
       4,
       {},
       "the company parameters could not be read (VSV: integer overflow)"},
      {"the permissions",
       std::string("ALTER TABLE PERMISOS RENAME TO PERMISOS_DATA; CREATE VIEW PERMISOS AS SELECT USUARIO, "
                   "APLICACION, ") +
           kFail + " AS PROCESO FROM PERMISOS_DATA",
       1,
       {},
       "cannot read the permissions in the database"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir / ("case" + std::to_string(++n) + ".db")).string();
    fs::copy_file(db, path);
    sql(path, c.script);
    fs::remove(summary_path());
    const Result r = run(print_args(path) + "--invoice 1001 --invoice 1002 --invoice 1003 --invoice 1006");
    EXPECT_EQ(r.status, c.status) << r.err;
    ASSERT_EQ(r.lines().size(), 1u) << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    // The command's own error: nothing done, no summary.
    if (c.status == 1) {
      EXPECT_FALSE(fs::exists(summary_path()));
      continue;
    }
    const json s = summary();
    std::vector<std::string> printed;
    for (const auto& p : s["pages"]) printed.push_back(p["invoice"]);
    EXPECT_EQ(printed, c.printed);
    if (c.status != 4) continue;
    // Every requested invoice without a page is listed with the reason.
    ASSERT_EQ(s["invoices"].size(), 4u);
    for (const auto& e : s["invoices"]) {
      if (e["pages"] != 0) continue;
      ASSERT_TRUE(e.contains("problems")) << e.dump();
      EXPECT_EQ(e["problems"][0].get<std::string>().rfind("not printed: ", 0), 0u) << e.dump();
    }
  }
}

// The module's own outcomes stay exit 0, with a line of the command that
// names the invoice (besides the module's message box, which names none).
TEST_F(DbFaults, InvoiceWithoutHeaderOrCustomerGetsALineAndExitZero) {
  const Result r = run(print_args(db) + "--invoice 1001 --invoice 9999 --invoice 1005");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  for (const auto& l : r.lines())
    if (l.rfind("ech35: ", 0) == 0) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_TRUE(contains(lines[0], "invoice 9999: no invoice header")) << lines[0];
  EXPECT_TRUE(contains(lines[1], "invoice 1005: customer X999 not found")) << lines[1];
  EXPECT_TRUE(summary()["problems"].empty());
}

// A damaged page of the item table, met in the middle of a run of 600
// invoices: the pages before it are whole, the rest are listed.
TEST_F(DbFaults, DamagedPageMidRunStopsTheRunWithWholePagesBeforeIt) {
  constexpr int kInvoices = 600;
  int64_t page = 0, page_size = 0;
  {
    auto d = open(db);
    ASSERT_TRUE(d);
    add_big_invoices(*d, kInvoices);
    auto c = d->Query("SELECT pageno FROM dbstat WHERE name = 'FCTI' AND pagetype = 'leaf' ORDER BY pageno");
    std::vector<int64_t> leaves;
    while (c->Next()) leaves.push_back(static_cast<int64_t>(c->Real(0)));
    ASSERT_TRUE(c->LastError().ok()) << c->LastError().message();
    ASSERT_GT(leaves.size(), 10u);
    page = leaves[leaves.size() * 3 / 5];
    auto ps = d->Query("PRAGMA page_size");
    ASSERT_TRUE(ps->Next());
    page_size = static_cast<int64_t>(ps->Real(0));
  }
  {
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * page_size);
    const std::string junk(static_cast<size_t>(page_size), '\xEE');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const Result r = run(print_args(db) + "--request '" + request_of(kInvoices) + "'");
  const json s = summary();
  expect_stopped_big_run(r, s, kInvoices, "database disk image is malformed");
  EXPECT_GT(s["pages"].size(), 100u);
}

// Amounts of any size reach the page without stopping the run.
TEST_F(DbFaults, AmountsOfAnySizeArePrinted) {
  sql(db,
      "INSERT INTO FCT VALUES ('H1', 'C001', 'FV-H1', '2024-05-01', '2024-05-31', '');"
      "INSERT INTO FCTI VALUES ('H1', 'SERV01', 1e308, 'DB', '', '', 0);"
      "INSERT INTO FCT VALUES ('H2', 'C001', 'FV-H2', '2024-05-01', '2024-05-31', '');"
      "INSERT INTO FCTI VALUES ('H2', 'SERV01', -1e308, 'DB', '', '', 0);"
      "INSERT INTO FCT VALUES ('H3', 'C001', 'FV-H3', '2024-05-01', '2024-05-31', '');"
      "INSERT INTO FCTI VALUES ('H3', 'SERV01', 1e999, 'DB', '', '', 0);");
  const Result r = run(print_args(db) + "--invoice H1 --invoice H2 --invoice H3 --invoice 1001");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  const json s = summary();
  ASSERT_EQ(s["pages"].size(), 4u);
  for (const auto& p : s["pages"]) EXPECT_FALSE(p["fields"]["?LOC:TOTAL"].get<std::string>().empty()) << p.dump();
}

// A PostgreSQL server of its own, killed by its process id in the middle of
// a run of 2,000 invoices.
TEST_F(DbFaults, PostgresServerKilledMidRunStopsTheRunWithWholePagesBeforeIt) {
  const std::string script = std::string(ECH35_SOURCE_DIR) + "/scripts/test-services/postgres";
  const std::string envfile = (dir / "pg.env").string();
  std::ofstream{envfile};
  struct Stop {
    std::string script, envfile;
    ~Stop() {
      if (std::system(("'" + script + "' stop '" + envfile + "' >/dev/null 2>&1").c_str()) != 0) {
        // the server goes with its folder at the end of the suite anyway
      }
    }
  } stop{script, envfile};
  ASSERT_EQ(std::system(("'" + script + "' start '" + envfile + "' >/dev/null 2>&1").c_str()), 0);
  std::string url, pgdir;
  {
    std::ifstream in(envfile);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("ECH35_TEST_PG_URL=", 0) == 0) url = line.substr(18);
      if (line.rfind("ECH35_TEST_PG_DIR=", 0) == 0) pgdir = line.substr(18);
    }
  }
  if (url.empty()) GTEST_SKIP() << "no PostgreSQL server binaries";

  constexpr int kInvoices = 2000;
  ASSERT_EQ(run("demo-db '" + url + "'").status, 0);
  {
    auto d = open(url);
    ASSERT_TRUE(d);
    add_big_invoices(*d, kInvoices);
  }
  int64_t postmaster = 0;
  {
    std::ifstream in(pgdir + "/data/postmaster.pid");
    in >> postmaster;
  }
  ASSERT_GT(postmaster, 0);

  // The run; its progress shows in the summary's pages, written beside the
  // summary as the pages are printed.
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  const std::string cmd =
      command(print_args(url) + "--request '" + request_of(kInvoices) + "'", "TMPDIR='" + tmp.string() + "'");
  pid_t child = 0;
  const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
  ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  auto pages_written = [this] {
    uintmax_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); it != fs::directory_iterator(); it.increment(ec))
      if (it->path().filename().string().starts_with("s.json.pages.")) bytes += fs::file_size(it->path(), ec);
    return bytes / 6000;  // a page's entry is about 4 KB: this undercounts
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int rc = 0;
  bool killed = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &rc, WNOHANG) == child) break;
    // The summary's entries run ahead of the page images (a page of both
    // demo logos is 93 KB to store): the server goes once 300 are written.
    if (!killed && pages_written() >= 300) {
      ASSERT_EQ(::kill(static_cast<pid_t>(postmaster), SIGKILL), 0);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!killed) ::kill(child, SIGKILL);
  if (waitpid(child, &rc, WNOHANG) == 0) waitpid(child, &rc, 0);
  ASSERT_TRUE(killed) << "the run ended before the server could be killed";
  const Result r = finish(rc);
  const json s = summary();
  expect_stopped_big_run(r, s, kInvoices, "is lost");
  EXPECT_GE(s["pages"].size(), 200u);
}

}  // namespace
}  // namespace ech35::testing
