// The utility library against the real databases.
#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "host/globals.h"
#include "host/operator_library.h"
#include "host/utility.h"
#include "host/utility/fnsqlfmt.h"
#include "host/utility/parameter_store.h"
#include "support/test_db.h"
#include "support/wrappers.h"

namespace ech35 {
namespace {

using testing::exec;
using testing::make_test_db;
using testing::test_backends;

int count_rows(Database& db, const std::string& table) {
  auto c = db.Query("SELECT COUNT(*) FROM " + table);
  EXPECT_TRUE(c->Next()) << c->LastError().message();
  return static_cast<int>(c->Real(0));
}

class UtilityLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_globals(); }
  void TearDown() override { reset_process_globals(); }
};

TEST_F(UtilityLibraryTest, LeervsvTakesCompanyThenAllCompaniesThenDefault) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    auto db = make_test_db(backend);
    ASSERT_TRUE(db);
    // UTF-8 in the store.
    exec(*db,
         "INSERT INTO VSV (CIA, NOMBRE, VALOR) VALUES "
         "('', 'Fct:Ciudad', 'Medellín'), ('01', 'Fct:Ciudad', 'Bogotá D.C.'), "
         "('01', 'Fct:Ciudad1', 'Cali propia'), ('', 'Fct:Vacio', ''), ('', 'Fct:Nulo', NULL)");
    const int before = count_rows(*db, "VSV");

    struct Case {
      const char* company;
      const char* name;
      int flag;
      const char* deflt;     // nullptr: omitted
      const char* expected;  // UTF-8
    } cases[] = {
        {"01", "Fct:Ciudad", 1, "x", "Bogotá D.C."},     // the company's own value
        {"01   ", "Fct:Ciudad", 1, "x", "Bogotá D.C."},  // trailing blanks of the code ignored
        {"02", "Fct:Ciudad", 1, "x", "Medellín"},        // no own value: all companies
        {"", "Fct:Ciudad", 1, "x", "Medellín"},          // no company
        {"01", "Fct:Ciudad", 0, "x", "Medellín"},        // flag 0: all companies only
        {"01", "Fct:Ciudad1", 0, "Bogotá", "Bogotá"},    // own value not read with flag 0
        {"01", "Fct:Ciudad1", 1, "x", "Cali propia"},
        {" 01", "Fct:Ciudad", 1, "x", "Medellín"},       // leading blanks count
        {"01", "fct:ciudad", 1, "x", "x"},               // letter case counts
        {"01", "Fct:Otro", 1, "por omisión", "por omisión"},
        {"01", "Fct:Otro", 1, nullptr, ""},
        {"01", "Fct:Vacio", 1, "x", ""},                 // a stored empty value is a value
        {"01", "Fct:Nulo", 1, "x", "x"},                 // NULL is no value
    };
    // Read one by one, and (for a run's snapshot) all of a company's at once:
    // the same answers.
    for (bool one_snapshot : {false, true}) {
      SCOPED_TRACE(one_snapshot);
      auto utl = make_utility_library(*db, one_snapshot);
      for (const auto& c : cases) {
        GLO.CIAUSR = from_utf8(c.company);
        const std::string d = c.deflt ? from_utf8(c.deflt) : std::string();
        const std::string got = c.deflt ? utl->LEERVSV(c.name, static_cast<uint8_t>(c.flag), "desc", "Alfanumerica", d)
                                        : utl->LEERVSV(c.name, static_cast<uint8_t>(c.flag));
        EXPECT_EQ(to_utf8(got), c.expected) << "company '" << c.company << "' " << c.name << " flag " << c.flag;
        EXPECT_TRUE(utl->Error().empty()) << utl->Error();
      }
      // The result is Windows-1252.
      GLO.CIAUSR = "02";
      EXPECT_EQ(utl->LEERVSV("Fct:Ciudad", 1), "Medell\xEDn");
    }
    // Reading never writes.
    EXPECT_EQ(count_rows(*db, "VSV"), before);

    // A run's parameters of one company: one read for them all.
    struct Counting final : testing::DatabaseWrapper {
      using DatabaseWrapper::DatabaseWrapper;
      std::unique_ptr<Cursor> Query(const std::string& s, const std::vector<Param>& p) override {
        ++reads;
        return target().Query(s, p);
      }
      using DatabaseWrapper::Query;
      int reads = 0;
    } counted(*db);
    auto run = make_utility_library(counted, true);
    GLO.CIAUSR = "01";
    for (const char* name : {"Fct:Ciudad", "Fct:Ciudad1", "Fct:Otro", "Fct:Nulo", "Fct:Ciudad"})
      run->LEERVSV(name, 1);
    EXPECT_EQ(to_utf8(run->LEERVSV("Fct:Ciudad1", 1)), "Cali propia");
    EXPECT_EQ(counted.reads, 1);

    // A store that cannot be read fails each read alike, with the same cause.
    exec(*db, "DROP TABLE VSV");
    std::vector<std::string> errors;
    for (bool one_snapshot : {false, true}) {
      auto utl = make_utility_library(*db, one_snapshot);
      EXPECT_EQ(utl->LEERVSV("Fct:Ciudad", 1, std::nullopt, std::nullopt, std::string("por omisión")), "por omisión");
      errors.push_back(utl->Error());
      EXPECT_FALSE(errors.back().empty());
    }
    EXPECT_EQ(errors[0], errors[1]);
  }
}

TEST_F(UtilityLibraryTest, ParameterStoreSetsReplacesAndUnsets) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    auto db = make_test_db(backend);
    ASSERT_TRUE(db);
    ParameterStore store(*db);
    ASSERT_TRUE(store.set("", "Fct:Web", "www.a.co").ok());
    ASSERT_TRUE(store.set("07 ", "Fct:Web", "www.siete.co").ok());
    ASSERT_TRUE(store.set("07", "Fct:Web", "www.siete.com.co").ok());  // replaces
    EXPECT_EQ(count_rows(*db, "VSV"), 2);

    auto v = store.lookup("07", "Fct:Web", 1);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->value, "www.siete.com.co");
    EXPECT_EQ(v->source, ParamSource::Company);
    v = store.lookup("08", "Fct:Web", 1);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->source, ParamSource::AllCompanies);

    bool removed = false;
    ASSERT_TRUE(store.unset("07", "Fct:Web", &removed).ok());
    EXPECT_TRUE(removed);
    ASSERT_TRUE(store.unset("07", "Fct:Web", &removed).ok());
    EXPECT_FALSE(removed);
    EXPECT_EQ(store.lookup("07", "Fct:Web", 1)->value, "www.a.co");
    ASSERT_TRUE(store.unset("", "Fct:Web", &removed).ok());
    EXPECT_FALSE(store.lookup("07", "Fct:Web", 1));
  }
}

TEST_F(UtilityLibraryTest, FnsqlfmtSelectsExactlyThatTextAndChangesNothing) {
  // Windows-1252 texts, as the module holds them.
  const std::string texts[] = {
      "F-0001",
      "O'Brien",
      "''",
      "'",
      "a\\b",
      "\\'",
      "\\",
      "  blanks  ",
      "",
      "Peña \xC1lvarez \x80",  // accents and the euro sign
      "1' OR '1'='1",
      "x'; DROP TABLE FCT; --",
      "x\\'; DELETE FROM FCT; --",
      "\"quoted\"",
      "50%_off",
  };
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    auto db = make_test_db(backend);
    ASSERT_TRUE(db);
    for (const auto& t : texts)
      ASSERT_TRUE(db->Execute("INSERT INTO FCT (CNSFCT, TERCERO) VALUES (?, ?)", {to_utf8(t), std::string("T")}).ok());
    // Lookalikes that a faulty literal could select.
    exec(*db, "INSERT INTO FCT (CNSFCT) VALUES ('1'), ('x'), ('a\\\\b'), ('O''''Brien'), ('  blanks')");
    const int rows = count_rows(*db, "FCT");
    auto utl = make_utility_library(*db);

    for (const auto& t : texts) {
      const std::string literal = utl->FNSQLFMT(t);
      // As the data module sends a statement: the whole text to UTF-8.
      auto c = db->Query(to_utf8("SELECT CNSFCT FROM FCT WHERE FCT.CNSFCT = " + literal));
      std::vector<std::string> got;
      while (c->Next()) got.push_back(from_utf8(c->Text(0)));
      EXPECT_TRUE(c->LastError().ok()) << literal << ": " << c->LastError().message();
      EXPECT_EQ(got, std::vector<std::string>{t}) << "literal " << literal;
    }
    EXPECT_EQ(count_rows(*db, "FCT"), rows);
  }
}

TEST(Fnsqlfmt, Form) {
  EXPECT_EQ(fnsqlfmt("abc"), "'abc'");
  EXPECT_EQ(fnsqlfmt("O'Brien"), "'O''Brien'");
  EXPECT_EQ(fnsqlfmt("a\\b"), "'a\\b'");
  EXPECT_EQ(fnsqlfmt(""), "''");
  EXPECT_EQ(fnsqlfmt(std::string_view("A\0B", 3)), "'A'");  // a zero byte ends the text
}

TEST_F(UtilityLibraryTest, VarcptvgenReadsTheValueOrNothing) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    auto db = make_test_db(backend);
    ASSERT_TRUE(db);
    exec(*db,
         "INSERT INTO CVRV (VARIABLE, CONCEPTO, CLAVE, VALOR) VALUES "
         "('Circv:Factor_base', 'C01', 'K1', '1250'), ('Circv:Factor_base', 'C01', 'K2', NULL), "
         "('Circv:Factor_base', 'C02', 'K1', 'año')");
    auto utl = make_utility_library(*db);
    struct Case {
      const char *variable, *concepto, *clave, *expected;
    } cases[] = {
        {"Circv:Factor_base", "C01", "K1", "1250"},
        {"Circv:Factor_base", "C01       ", "K1                  ", "1250"},  // fields as the buffers hold them
        {"Circv:Factor_base", "C01", "K2", ""},                              // NULL
        {"Circv:Factor_base", "C01", "K3", ""},                              // none stored
        {"Circv:Factor_base", "C02", "K1", "a\xF1o"},                        // Windows-1252
        {"Circv:Otra", "C01", "K1", ""},
    };
    for (const auto& c : cases)
      EXPECT_EQ(utl->VARCPTVGEN(c.variable, c.concepto, c.clave, 0), c.expected) << c.concepto << "/" << c.clave;
    EXPECT_EQ(utl->VARCPTVGEN("Circv:Factor_base", "C01", "K1", 1), "1250");  // the flag changes nothing
  }
}

// A store or table that cannot be read is no missing value: the reads answer
// as for a missing value and say why in Error(), which the next good read
// clears. The same for the permission read of the operator library.
TEST_F(UtilityLibraryTest, FailedReadsSayWhy) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    auto db = make_test_db(backend);
    ASSERT_TRUE(db);
    exec(*db, "INSERT INTO PERMISOS VALUES ('ana', 'FACTURACION', '')");
    auto utl = make_utility_library(*db);
    auto ops = make_operator_library(*db, OperatorOptions{});
    GLO.CIAUSR = "01";
    EXPECT_EQ(utl->LEERVSV("Fct:Web", 1, std::nullopt, std::nullopt, "d"), "d");
    EXPECT_EQ(utl->Error(), "");
    EXPECT_EQ(ops->O_VERIFI("ECH35", "FACTURACION", "ana"), 1);
    EXPECT_EQ(ops->O_VERIFI("ECH35", "FACTURACION", "bob"), 0);
    EXPECT_EQ(ops->Error(), "");

    exec(*db, "DROP TABLE VSV; DROP TABLE CVRV; DROP TABLE PERMISOS");
    for (int flag : {0, 1}) {
      EXPECT_EQ(utl->LEERVSV("Fct:Web", static_cast<uint8_t>(flag), std::nullopt, std::nullopt, "d"), "d");
      EXPECT_EQ(utl->Error().rfind("VSV: ", 0), 0u) << utl->Error();
    }
    EXPECT_EQ(utl->VARCPTVGEN("Circv:Factor_base", "K", "1", 0), "");
    EXPECT_EQ(utl->Error().rfind("CVRV: ", 0), 0u) << utl->Error();
    EXPECT_EQ(ops->O_VERIFI("ECH35", "FACTURACION", "ana"), 0);
    EXPECT_EQ(ops->Error().rfind("PERMISOS: ", 0), 0u) << ops->Error();
    EXPECT_EQ(utl->FNSQLFMT("x"), "'x'");
  }
}

TEST_F(UtilityLibraryTest, MontoescIsTheAmountInWords) {
  auto db = make_test_db("sqlite");
  auto utl = make_utility_library(*db);
  EXPECT_EQ(to_utf8(utl->MONTOESC(1234567.89)),
            "UN MILLÓN DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE PESOS CON 89/100 M/CTE");
}

}  // namespace
}  // namespace ech35
