// The data module over a SQL database (any backend of host/db).
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "base/dates.h"
#include "host/datamodule.h"
#include "host/db/database.h"

namespace ech35 {

const char* table_name(Table t) {
  static const char* const kNames[] = {"FCT", "FCTI", "PRO", "CIU", "IPF", "CPTV",
                                       "RET", "GCSS", "DTS", "WDUM", "CVRV"};
  return kNames[static_cast<int>(t)];
}

const char* key_name(Key k) {
  static const char* const kNames[] = {"PRO:PROLLAVE", "CIU:CIULLAVE", "IPF:IPFLLAVE", "CPTV:CPTVLLAVE"};
  return kNames[static_cast<int>(k)];
}

void DataModule::Clear(Table t) {
  switch (t) {
    case Table::FCT: rec.FCT = FCTRecord{}; break;
    case Table::FCTI: rec.FCTI = FCTIRecord{}; break;
    case Table::PRO: rec.PRO = PRORecord{}; break;
    case Table::CIU: rec.CIU = CIURecord{}; break;
    case Table::IPF: rec.IPF = IPFRecord{}; break;
    case Table::CPTV: rec.CPTV = CPTVRecord{}; break;
    default: break;
  }
}

namespace {

// Where a record's columns stand in a statement's result: looked up by name
// for the first row read, then kept for every further row of the statement
// (and, for the keyed reads, for every further read, while the result has
// the same columns).
struct ColumnPositions {
  int columns = -1;
  std::vector<int> at;  // in the order read_row asks for the fields
  void reset() {
    columns = -1;
    at.clear();
  }
};

// Column value of the current row, by name, into a buffer field. A column the
// record needs that the row lacks, or a number column holding something that
// is not a number, makes the row unreadable: failure() names the first such
// column ("" while the row reads).
class RowReader {
 public:
  RowReader(const Cursor& c, ColumnPositions& p, const char* table) : c_(c), p_(p), table_(table) {
    if (p_.columns != c_.columns()) {
      p_.reset();
      p_.columns = c_.columns();
    }
  }
  template <typename Field>
  void text(const char* name, Field& f) {
    const int i = find(name);
    if (i < 0 || c_.is_null(i)) {
      f.clear();
      return;
    }
    f = from_utf8(c_.text(i));
  }
  void real(const char* name, double& v) {
    const int i = find(name);
    v = i < 0 ? 0.0 : c_.real(i);
    // Zero is also the answer for a text that is not a number.
    if (i >= 0 && v == 0.0 && !c_.is_null(i) && !is_number(c_.text(i)))
      fail(std::string(table_) + "." + name + " holds \"" + c_.text(i) + "\", which is not a number");
  }
  void date(const char* name, int32_t& v) {
    const int i = find(name);
    v = (i < 0 || c_.is_null(i)) ? 0 : date_from_iso(c_.text(i));
  }
  const std::string& failure() const { return failure_; }

 private:
  static bool is_number(const std::string& t) {
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
  }
  int find(const char* name) {
    const size_t k = next_++;
    int found = -1;
    if (k < p_.at.size()) {
      found = p_.at[k];
    } else {
      for (int i = 0; i < c_.columns() && found < 0; ++i)
        if (c_.column_name(i) == name) found = i;
      p_.at.push_back(found);
    }
    if (found < 0) fail(std::string("table ") + table_ + " has no column " + name);
    return found;
  }
  void fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
  }
  const Cursor& c_;
  ColumnPositions& p_;
  const char* table_;
  size_t next_ = 0;
  std::string failure_;
};

std::string read_row(const Cursor& c, ColumnPositions& p, FCTRecord& r) {
  RowReader w(c, p, "FCT");
  w.text("CNSFCT", r.CNSFCT);
  w.text("TERCERO", r.TERCERO);
  w.text("N_FACTURA", r.N_FACTURA);
  w.date("F_FACTURA", r.F_FACTURA);
  w.date("F_VENCE", r.F_VENCE);
  w.text("DES_CONCEPTO", r.DES_CONCEPTO);
  return w.failure();
}
std::string read_row(const Cursor& c, ColumnPositions& p, FCTIRecord& r) {
  RowReader w(c, p, "FCTI");
  w.text("CNSFCT", r.CNSFCT);
  w.text("COD_IPF", r.COD_IPF);
  w.real("VALOR", r.VALOR);
  w.text("NATURALEZA", r.NATURALEZA);
  w.text("CONCEPTO", r.CONCEPTO);
  w.text("CLAVE_CPTV", r.CLAVE_CPTV);
  w.real("TASA", r.TASA);
  return w.failure();
}
std::string read_row(const Cursor& c, ColumnPositions& p, PRORecord& r) {
  RowReader w(c, p, "PRO");
  w.text("TERCERO", r.TERCERO);
  w.text("RAZONSOCIAL", r.RAZONSOCIAL);
  w.text("DIRECCION", r.DIRECCION);
  w.text("TELEFONOS", r.TELEFONOS);
  w.text("NIT", r.NIT);
  w.text("DIGITO", r.DIGITO);
  w.text("CIUDAD", r.CIUDAD);
  return w.failure();
}
std::string read_row(const Cursor& c, ColumnPositions& p, CIURecord& r) {
  RowReader w(c, p, "CIU");
  w.text("CODIGO", r.CODIGO);
  w.text("NOMBRE", r.NOMBRE);
  return w.failure();
}
std::string read_row(const Cursor& c, ColumnPositions& p, IPFRecord& r) {
  RowReader w(c, p, "IPF");
  w.text("CIA", r.CIA);
  w.text("COD_IPF", r.COD_IPF);
  w.text("DES_IPF", r.DES_IPF);
  w.text("TIPO", r.TIPO);
  w.text("NATURALEZA", r.NATURALEZA);
  w.text("CLASE", r.CLASE);
  w.text("GRUPO", r.GRUPO);
  w.text("SUBGRUPO", r.SUBGRUPO);
  return w.failure();
}
std::string read_row(const Cursor& c, ColumnPositions& p, CPTVRecord& r) {
  RowReader w(c, p, "CPTV");
  w.text("CONCEPTO", r.CONCEPTO);
  w.text("CLAVE", r.CLAVE);
  w.text("DESCRIPCION", r.DESCRIPCION);
  return w.failure();
}

std::string key_value(std::string_view cp1252) { return to_utf8(rtrim(cp1252)); }

class SqlDataModule final : public DataModule {
 public:
  SqlDataModule(Database& db, Records& r) : DataModule(r), db_(db) {}

  uint8_t RelateOpen(Table t, uint8_t) override {
    ++opens_[idx(t)];
    return 0;
  }
  uint8_t RelateClose(Table t, uint8_t) override {
    if (opens_[idx(t)] > 0) --opens_[idx(t)];
    if (opens_[idx(t)] == 0 && (t == Table::FCT || t == Table::FCTI)) cursor(t).reset();
    return 0;
  }
  uint8_t UseFile(Table t, uint8_t) override {
    ++opens_[idx(t)];
    return 0;
  }

  void SetSQL(Table t, std::string_view sql) override {
    error_ = kNoError;
    error_text_.clear();
    auto& c = cursor(t);
    c.reset();
    positions(t).reset();
    if (!is_open(t)) return;  // Next reports the closed file
    c = db_.query(to_utf8(sql));  // a failing statement shows at the first Next
  }

  int Next(Table t) override {
    error_ = kNoError;
    error_text_.clear();
    if (!is_open(t)) {
      fail(kFileNotOpen, std::string(table_name(t)) + " is not open");
      return error_;
    }
    auto& c = cursor(t);
    if (!c) return end_of_rows();
    if (!c->next()) {
      const bool failed = !c->status().ok();
      if (failed) read_failure(std::string(table_name(t)) + ": " + c->status().message());
      c.reset();
      return failed ? error_ : end_of_rows();
    }
    const std::string bad =
        t == Table::FCT ? read_row(*c, positions(t), rec.FCT) : read_row(*c, positions(t), rec.FCTI);
    if (!bad.empty()) {
      Clear(t);
      c.reset();
      read_failure(bad);
      return error_;
    }
    return kNoError;
  }

  int Fetch(Key k) override {
    Get(k);
    return error_;
  }

  void Get(Key k) override {
    error_ = kNoError;
    error_text_.clear();
    const Table t = table_of(k);
    if (!is_open(t)) return fail(kFileNotOpen, std::string(table_name(t)) + " is not open");
    std::unique_ptr<Cursor> c;
    switch (k) {
      case Key::PROLLAVE:
        c = db_.query("SELECT * FROM PRO WHERE TERCERO = ?", {key_value(rec.PRO.TERCERO.view())});
        break;
      case Key::CIULLAVE:
        c = db_.query("SELECT * FROM CIU WHERE CODIGO = ?", {key_value(rec.CIU.CODIGO.view())});
        break;
      case Key::IPFLLAVE:
        c = db_.query("SELECT * FROM IPF WHERE CIA = ? AND COD_IPF = ?",
                      {key_value(rec.IPF.CIA.view()), key_value(rec.IPF.COD_IPF.view())});
        break;
      case Key::CPTVLLAVE:
        c = db_.query("SELECT * FROM CPTV WHERE CONCEPTO = ? AND CLAVE = ?",
                      {key_value(rec.CPTV.CONCEPTO.view()), key_value(rec.CPTV.CLAVE.view())});
        break;
    }
    if (!c->next()) {
      if (!c->status().ok()) return read_failure(std::string(key_name(k)) + ": " + c->status().message());
      return fail(kRecordNotFound, "Record Not Found");
    }
    // Read aside, so that a row that cannot be read leaves the buffer as it was.
    std::string bad;
    switch (k) {
      case Key::PROLLAVE: bad = read_into(*c, key_positions_[0], rec.PRO); break;
      case Key::CIULLAVE: bad = read_into(*c, key_positions_[1], rec.CIU); break;
      case Key::IPFLLAVE: bad = read_into(*c, key_positions_[2], rec.IPF); break;
      case Key::CPTVLLAVE: bad = read_into(*c, key_positions_[3], rec.CPTV); break;
    }
    if (!bad.empty()) read_failure(std::string(key_name(k)) + ": " + bad);
  }

  int ErrorCode() const override { return error_; }
  std::string Error() const override { return error_text_; }
  std::vector<std::string> backend_problems() const override { return problems_; }

 private:
  static size_t idx(Table t) { return static_cast<size_t>(t); }
  static Table table_of(Key k) {
    switch (k) {
      case Key::PROLLAVE: return Table::PRO;
      case Key::CIULLAVE: return Table::CIU;
      case Key::IPFLLAVE: return Table::IPF;
      case Key::CPTVLLAVE: return Table::CPTV;
    }
    return Table::PRO;
  }
  bool is_open(Table t) const { return opens_[idx(t)] > 0; }
  std::unique_ptr<Cursor>& cursor(Table t) { return t == Table::FCT ? fct_ : fcti_; }
  ColumnPositions& positions(Table t) { return t == Table::FCT ? fct_positions_ : fcti_positions_; }
  void fail(int code, std::string text) {
    error_ = code;
    error_text_ = std::move(text);
  }
  int end_of_rows() {
    fail(kEndOfFile, "End of file");
    return error_;
  }
  // A read that failed: the error state and a problem, with the same text.
  void read_failure(std::string text) {
    problems_.push_back(text);
    fail(kDatabaseError, std::move(text));
  }
  template <typename Record>
  static std::string read_into(const Cursor& c, ColumnPositions& p, Record& r) {
    Record row;
    std::string bad = read_row(c, p, row);
    if (bad.empty()) r = row;
    return bad;
  }

  Database& db_;
  std::array<int, 11> opens_{};
  std::unique_ptr<Cursor> fct_, fcti_;
  ColumnPositions fct_positions_, fcti_positions_;
  std::array<ColumnPositions, 4> key_positions_;  // by Key
  int error_ = kNoError;
  std::string error_text_;
  std::vector<std::string> problems_;
};

}  // namespace

std::unique_ptr<DataModule> make_sql_data_module(Database& db, Records& records) {
  return std::make_unique<SqlDataModule>(db, records);
}

}  // namespace ech35
