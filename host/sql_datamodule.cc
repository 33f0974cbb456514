// The data module over a SQL database (any backend of host/db).
#include <array>
#include <charconv>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "base/dates.h"
#include "host/datamodule.h"
#include "host/db/database.h"
#include "host/globals.h"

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
  // Copied from an empty record, so that each field keeps its storage: the
  // item pass clears two buffers per item.
  static const Records kEmpty;
  switch (t) {
    case Table::FCT: rec.FCT = kEmpty.FCT; break;
    case Table::FCTI: rec.FCTI = kEmpty.FCTI; break;
    case Table::PRO: rec.PRO = kEmpty.PRO; break;
    case Table::CIU: rec.CIU = kEmpty.CIU; break;
    case Table::IPF: rec.IPF = kEmpty.IPF; break;
    case Table::CPTV: rec.CPTV = kEmpty.CPTV; break;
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
  std::string raw, decoded;  // a field's text when the cursor does not hold it, and decoded: kept from row to row
  // The column names they were found in, when the cursor shares its list:
  // a later statement over the very same list finds its columns where they
  // were.
  std::shared_ptr<const std::vector<std::string>> names;
  void reset() {
    columns = -1;
    at.clear();
    names.reset();
  }
  // For the rows of c, which come after those the positions were found in.
  void keep_for(const Cursor& c) {
    auto n = c.Names();
    if (n == nullptr || n != names) reset();
    names = std::move(n);
  }
  // Found afresh in rows of n columns (the names are kept).
  void restart(int n) {
    columns = n;
    at.clear();
  }
};

// What is wrong with a code or key that does not fit its field, naming its
// column ("FCTI.NATURALEZA 'DBX' is longer than the 2 characters of its
// field"); whole: its value as given (Windows-1252).
std::string unfit_code(std::string_view column, std::string_view whole, size_t capacity) {
  if (whole.find('\0') != std::string_view::npos) return trf("{} '{}' holds a zero byte", column, to_utf8(whole));
  return trnf("{} '{}' is longer than the {} character of its field",
              "{} '{}' is longer than the {} characters of its field", capacity, column, to_utf8(whole), capacity);
}

// Column value of the current row, by name, into a buffer field. A column the
// record needs that the row lacks, or a number column holding something that
// is not a number, makes the row unreadable: failure() names the first such
// column ("" while the row reads).
class RowReader {
 public:
  // too_long, when given, receives the first code of the row that does not
  // fit its field; notes, what else the row holds that is not shown whole
  // (a zero byte inside a text).
  RowReader(const Cursor& c, ColumnPositions& p, const char* table, std::string* too_long = nullptr,
            std::vector<std::string>* notes = nullptr)
      : c_(c), p_(p), table_(table), too_long_(too_long), notes_(notes) {
    if (p_.columns != c_.Columns()) p_.restart(c_.Columns());
  }
  // A free text: a longer value is cut to the field. A zero byte ends the
  // text there, which is noted.
  template <typename Field>
  void text(const char* name, Field& f) {
    if (!decode(name)) return f.clear();
    if (decoded_.find('\0') != std::string_view::npos && notes_ != nullptr)
      notes_->push_back(trf("{}.{} holds a zero byte: the text after it is not printed", table_, name));
    f = decoded_;
  }
  // A code which a rule compares: one that does not fit its field is not cut
  // into another code ("DBX" is not "DB"); it is noted, and the row matches
  // nothing. Trailing blanks are padding ("DB " is "DB").
  template <typename Field>
  void code(const char* name, Field& f) {
    if (!decode(name)) return f.clear();
    f = decoded_;
    if (!f.fits() && too_long_ != nullptr && too_long_->empty())
      *too_long_ = unfit_code(std::string(table_) + "." + name, f.whole(), Field::kCapacity);
  }
  // A key of another table's row (a customer's city): the row is read as it
  // is, and a key that does not fit keeps its whole value, so that its
  // look-up finds nothing and says why.
  template <typename Field>
  void key(const char* name, Field& f) {
    if (!decode(name)) return f.clear();
    f = decoded_;
  }
  void real(const char* name, double& v) {
    const int i = find(name);
    v = i < 0 ? 0.0 : c_.Real(i);
    // Zero is also the answer for a text that is not a number.
    if (i >= 0 && v == 0.0 && !c_.IsNull(i) && !is_number(c_.Text(i)))
      fail(trf("{}.{} holds \"{}\", which is not a number", table_, name, c_.Text(i)));
  }
  void date(const char* name, int32_t& v) {
    const int i = find(name);
    v = (i < 0 || c_.IsNull(i)) ? 0 : date_from_iso(c_.Text(i));
  }
  const std::string& failure() const { return failure_; }

 private:
  static bool is_number(const std::string& t) {
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
  }
  // The column's text, decoded, into decoded_ (the cursor's own bytes when
  // they are ASCII, else p_.decoded); false for NULL or no column.
  bool decode(const char* name) {
    const int i = find(name);
    if (i < 0 || c_.IsNull(i)) return false;
    decoded_ = from_utf8_view(c_.TextView(i, p_.raw), p_.decoded);
    return true;
  }
  int find(const char* name) {
    const size_t k = next_++;
    int found = -1;
    if (k < p_.at.size()) {
      found = p_.at[k];
    } else {
      for (int i = 0; i < c_.Columns() && found < 0; ++i)
        if (c_.ColumnName(i) == name) found = i;
      p_.at.push_back(found);
    }
    if (found < 0) fail(trf("table {} has no column {}", table_, name));
    return found;
  }
  void fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
  }
  const Cursor& c_;
  ColumnPositions& p_;
  const char* table_;
  std::string* too_long_;
  std::vector<std::string>* notes_;
  size_t next_ = 0;
  std::string_view decoded_;
  std::string failure_;
};

std::string read_row(const Cursor& c, ColumnPositions& p, FCTRecord& r, std::string* too_long = nullptr,
                     std::vector<std::string>* notes = nullptr) {
  RowReader w(c, p, "FCT", too_long, notes);
  w.text("CNSFCT", r.CNSFCT);
  w.code("TERCERO", r.TERCERO);
  w.text("N_FACTURA", r.N_FACTURA);
  w.date("F_FACTURA", r.F_FACTURA);
  w.date("F_VENCE", r.F_VENCE);
  w.text("DES_CONCEPTO", r.DES_CONCEPTO);
  return w.failure();
}
std::string read_row(const Cursor& c, ColumnPositions& p, FCTIRecord& r, std::string* too_long = nullptr,
                     std::vector<std::string>* notes = nullptr) {
  RowReader w(c, p, "FCTI", too_long, notes);
  w.text("CNSFCT", r.CNSFCT);
  w.code("COD_IPF", r.COD_IPF);
  w.real("VALOR", r.VALOR);
  w.code("NATURALEZA", r.NATURALEZA);
  w.code("CONCEPTO", r.CONCEPTO);
  w.code("CLAVE_CPTV", r.CLAVE_CPTV);
  w.real("TASA", r.TASA);
  return w.failure();
}
std::string read_row(const Cursor& c, ColumnPositions& p, PRORecord& r, std::string* too_long = nullptr,
                     std::vector<std::string>* notes = nullptr) {
  RowReader w(c, p, "PRO", too_long, notes);
  w.code("TERCERO", r.TERCERO);
  w.text("RAZONSOCIAL", r.RAZONSOCIAL);
  w.text("DIRECCION", r.DIRECCION);
  w.text("TELEFONOS", r.TELEFONOS);
  w.text("NIT", r.NIT);
  w.text("DIGITO", r.DIGITO);
  w.key("CIUDAD", r.CIUDAD);
  return w.failure();
}
std::string read_row(const Cursor& c, ColumnPositions& p, CIURecord& r, std::string* too_long = nullptr,
                     std::vector<std::string>* notes = nullptr) {
  RowReader w(c, p, "CIU", too_long, notes);
  w.code("CODIGO", r.CODIGO);
  w.text("NOMBRE", r.NOMBRE);
  return w.failure();
}
std::string read_row(const Cursor& c, ColumnPositions& p, IPFRecord& r, std::string* too_long = nullptr,
                     std::vector<std::string>* notes = nullptr) {
  RowReader w(c, p, "IPF", too_long, notes);
  w.code("CIA", r.CIA);
  w.code("COD_IPF", r.COD_IPF);
  w.text("DES_IPF", r.DES_IPF);
  w.code("TIPO", r.TIPO);
  w.code("NATURALEZA", r.NATURALEZA);
  w.code("CLASE", r.CLASE);
  w.code("GRUPO", r.GRUPO);
  w.code("SUBGRUPO", r.SUBGRUPO);
  return w.failure();
}
std::string read_row(const Cursor& c, ColumnPositions& p, CPTVRecord& r, std::string* too_long = nullptr,
                     std::vector<std::string>* notes = nullptr) {
  RowReader w(c, p, "CPTV", too_long, notes);
  w.code("CONCEPTO", r.CONCEPTO);
  w.code("CLAVE", r.CLAVE);
  w.text("DESCRIPCION", r.DESCRIPCION);
  return w.failure();
}

std::string key_value(std::string_view cp1252) { return to_utf8(rtrim(cp1252)); }

constexpr const char* kCorrectTheRow = N_(" (correct the row: the schema allows no longer value)");
constexpr const char* kCorrectTheKey = N_(" (correct the row that names it)");
constexpr const char* kCorrectTheText = N_(" (correct the row)");

// The keyed reads, by Key.
const std::string kKeyedStatements[] = {
    "SELECT * FROM PRO WHERE TERCERO = ?", "SELECT * FROM CIU WHERE CODIGO = ?",
    "SELECT * FROM IPF WHERE CIA = ? AND COD_IPF = ?", "SELECT * FROM CPTV WHERE CONCEPTO = ? AND CLAVE = ?"};

// The same, shared by the keyed reads that the reading ahead is told of.
const SharedSql& shared_keyed_statement(size_t k) {
  static const std::array<SharedSql, 4> shared = {shared_sql(kKeyedStatements[0]), shared_sql(kKeyedStatements[1]),
                                                 shared_sql(kKeyedStatements[2]), shared_sql(kKeyedStatements[3])};
  return shared[k];
}

// A row's code as the key field it is copied into before a keyed read: cut
// or padded to that field, then as Get sends it.
template <typename KeyField, typename Field>
Param key_from(const Field& f) {
  KeyField k;
  k = f.view();
  return key_value(k.view());
}

// A keyed read that a row leads to, into out, built in place (with no
// copy of a list of parameters): this runs for every row read ahead.
template <typename... Params>
void tell_read(std::vector<FollowingRead>& out, const SharedSql& sql, Follow then, Params&&... params) {
  FollowingRead& r = out.emplace_back();
  r.sql = sql;
  r.params.reserve(sizeof...(params));
  (r.params.emplace_back(std::forward<Params>(params)), ...);
  r.then = std::move(then);
}

// Where the columns stand in the rows that the reading ahead looks at (on
// its thread only), by table: FCT, FCTI, PRO.
using AheadPositions = std::array<ColumnPositions, 3>;

// The keyed reads that Get makes of a customer row: its city. Only the codes
// a key is made of are read (a row that could not be read whole names a key
// the run does not ask for, which costs a read and nothing else).
Follow city_of(std::shared_ptr<AheadPositions> at) {
  return [at](const Cursor& row, std::vector<FollowingRead>& out) {
    decltype(PRORecord::CIUDAD) city;
    std::string too_long;
    RowReader w(row, (*at)[2], "PRO", &too_long);
    w.code("CIUDAD", city);
    if (!w.failure().empty() || !too_long.empty()) return;
    tell_read(out, shared_keyed_statement(1), {}, key_from<decltype(CIURecord::CODIGO)>(city));
  };
}

// The keyed reads an item row leads to (its item under the run's company,
// its concept variable), told into out. Only the three codes are read, not
// a whole item record.
void tell_item_reads(const Cursor& row, ColumnPositions& at, const std::string& cia, bool ipf, bool cptv,
                     std::vector<FollowingRead>& out) {
  struct {
    decltype(FCTIRecord::COD_IPF) COD_IPF;
    decltype(FCTIRecord::CONCEPTO) CONCEPTO;
    decltype(FCTIRecord::CLAVE_CPTV) CLAVE_CPTV;
  } r;
  std::string too_long;
  RowReader w(row, at, "FCTI", &too_long);
  w.code("COD_IPF", r.COD_IPF);
  w.code("CONCEPTO", r.CONCEPTO);
  w.code("CLAVE_CPTV", r.CLAVE_CPTV);
  if (!w.failure().empty() || !too_long.empty()) return;
  if (ipf) tell_read(out, shared_keyed_statement(2), {}, cia, key_from<decltype(IPFRecord::COD_IPF)>(r.COD_IPF));
  if (cptv)
    tell_read(out, shared_keyed_statement(3), {}, key_from<decltype(CPTVRecord::CONCEPTO)>(r.CONCEPTO),
              key_from<decltype(CPTVRecord::CLAVE)>(r.CLAVE_CPTV));
}

// What item rows led to, by the three codes as the rows hold them: the rows
// of a run name the same few items and concepts over and over, and what a
// row leads to depends on those cells alone (where the columns stand being
// found). The reading thread's only, as the positions are.
class ItemReads {
 public:
  // The reads of row, into out, as tell_item_reads tells them.
  void Tell(const Cursor& row, ColumnPositions& at, const std::string& cia, bool ipf, bool cptv,
            std::vector<FollowingRead>& out) {
    if (cia != cia_ || ipf != ipf_ || cptv != cptv_ || row.Columns() != columns_) {
      by_codes_.clear();
      cia_ = cia;
      ipf_ = ipf;
      cptv_ = cptv;
      columns_ = row.Columns();
    }
    // Where the codes stand is known once a row was read with these
    // positions (in the order tell_item_reads asks for them).
    const bool known = at.columns == row.Columns() && at.at.size() >= 3 && at.at[0] >= 0 && at.at[1] >= 0 &&
                       at.at[2] >= 0;
    if (known) {
      key_.clear();
      for (size_t k = 0; k < 3; ++k) {
        const int i = at.at[k];
        if (row.IsNull(i)) {
          key_ += 'n';
          continue;
        }
        const std::string_view v = row.TextView(i, scratch_);
        key_ += 't';
        key_ += std::to_string(v.size());
        key_ += ':';
        key_ += v;
      }
      if (auto it = by_codes_.find(key_); it != by_codes_.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
        return;
      }
    }
    const size_t first = out.size();
    tell_item_reads(row, at, cia, ipf, cptv, out);
    if (!known) return;
    if (by_codes_.size() >= kAtMost) by_codes_.clear();
    by_codes_.emplace(key_, std::vector<FollowingRead>(out.begin() + static_cast<long>(first), out.end()));
  }

 private:
  static constexpr size_t kAtMost = 1024;
  std::string cia_;
  bool ipf_ = false, cptv_ = false;
  int columns_ = -1;
  std::unordered_map<std::string, std::vector<FollowingRead>> by_codes_;
  std::string key_, scratch_;
};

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
    if (!is_open(t)) return positions(t).reset();  // Next reports the closed file
    c = db_.Query(to_utf8(sql));  // a failing statement shows at the first Next
    positions(t).keep_for(*c);
  }

  // With the statement, the keyed reads the run makes of its rows, as Get
  // will ask for them, so that they are read ahead too: of a header row its
  // customer, then the customer's city; of an item row its concept (under
  // the run's company, GLO:CIAUSR, as the item pass looks it up) and its
  // concept variable. A key that a row names and the run does not ask for
  // costs a read ahead and nothing else.
  void Expect(Table t, std::string_view sql) override {
    if (!is_open(t)) return;
    Follow then;
    auto at = ahead_positions_;
    if (t == Table::FCT && is_open(Table::PRO)) {
      Follow city = is_open(Table::CIU) ? city_of(at) : Follow();
      then = [at, city](const Cursor& row, std::vector<FollowingRead>& out) {
        decltype(FCTRecord::TERCERO) customer;
        std::string too_long;
        RowReader w(row, (*at)[0], "FCT", &too_long);
        w.code("TERCERO", customer);
        if (!w.failure().empty() || !too_long.empty()) return;
        tell_read(out, shared_keyed_statement(0), city, key_from<decltype(PRORecord::TERCERO)>(customer));
      };
    } else if (t == Table::FCTI && (is_open(Table::IPF) || is_open(Table::CPTV))) {
      decltype(IPFRecord::CIA) company;
      company = GLO.CIAUSR.view();
      // This runs for every item row read ahead.
      then = [at, items = item_reads_, cia = key_value(company.view()), ipf = is_open(Table::IPF),
              cptv = is_open(Table::CPTV)](const Cursor& row, std::vector<FollowingRead>& out) {
        items->Tell(row, (*at)[1], cia, ipf, cptv, out);
      };
    }
    db_.Expect(to_utf8(sql), then);
  }

  size_t ExpectAhead() const override { return db_.ExpectAhead(); }

  int Next(Table t) override {
    error_ = kNoError;
    error_text_.clear();
    if (!is_open(t)) {
      fail(kFileNotOpen, std::string(table_name(t)) + " is not open");
      return error_;
    }
    auto& c = cursor(t);
    if (!c) return end_of_rows();
    for (;;) {
      if (!c->Next()) {
        const bool failed = !c->LastError().ok();
        if (failed) read_failure(std::string(table_name(t)) + ": " + c->LastError().message());
        c.reset();
        return failed ? error_ : end_of_rows();
      }
      std::string too_long;
      notes_.clear();
      const std::string bad = t == Table::FCT ? read_row(*c, positions(t), rec.FCT, &too_long, &notes_)
                                              : read_row(*c, positions(t), rec.FCTI, &too_long, &notes_);
      if (!bad.empty()) {
        Clear(t);
        c.reset();
        read_failure(bad);
        return error_;
      }
      const std::string_view consecutive = t == Table::FCT ? rec.FCT.CNSFCT.trimmed() : rec.FCTI.CNSFCT.trimmed();
      if (too_long.empty()) {
        note_row(consecutive);
        return kNoError;
      }
      const std::string invoice = to_utf8(consecutive);
      // A row holding a code that does not fit its field is not delivered:
      // it matches nothing, and the run reports it.
      ++left_out_[idx(t)];
      if (t == Table::FCT)
        note_problem(trf("invoice {}: header row {} left out: {}", invoice, to_utf8(rec.FCT.N_FACTURA.trimmed()),
                         too_long) +
                     tr(kCorrectTheRow));
      else
        note_problem(trf("invoice {}: item {} left out: {}", invoice, to_utf8(rtrim(rec.FCTI.COD_IPF.whole())),
                         too_long) +
                     tr(kCorrectTheRow));
    }
  }

  int64_t RowsLeftOut(Table t) const override { return left_out_[idx(t)]; }

  int Fetch(Key k) override {
    Get(k);
    return error_;
  }

  void Get(Key k) override {
    error_ = kNoError;
    error_text_.clear();
    const Table t = table_of(k);
    if (!is_open(t)) return fail(kFileNotOpen, std::string(table_name(t)) + " is not open");
    // A key that does not fit its field is sought nowhere: no row holds it.
    if (const std::string unfit = unfit_key(k); !unfit.empty()) {
      note_problem(trf("invoice {}: {}, so no {} row is found for it", to_utf8(rec.FCT.CNSFCT.trimmed()), unfit,
                       table_name(t)) +
                   tr(kCorrectTheKey));
      return fail(kRecordNotFound, "Record Not Found");
    }
    auto& params = params_;
    switch (k) {
      case Key::PROLLAVE:
        params.resize(1);
        params[0] = key_value(rec.PRO.TERCERO.view());
        break;
      case Key::CIULLAVE:
        params.resize(1);
        params[0] = key_value(rec.CIU.CODIGO.view());
        break;
      case Key::IPFLLAVE:
        params.resize(2);
        params[0] = key_value(rec.IPF.CIA.view());
        params[1] = key_value(rec.IPF.COD_IPF.view());
        break;
      case Key::CPTVLLAVE:
        params.resize(2);
        params[0] = key_value(rec.CPTV.CONCEPTO.view());
        params[1] = key_value(rec.CPTV.CLAVE.view());
        break;
    }
    std::unique_ptr<Cursor> c = db_.Query(kKeyedStatements[static_cast<int>(k)], params);
    if (!c->Next()) {
      if (!c->LastError().ok()) return read_failure(std::string(key_name(k)) + ": " + c->LastError().message());
      return fail(kRecordNotFound, "Record Not Found");
    }
    // Read aside, so that a row that cannot be read leaves the buffer as it
    // was. A row holding a code that does not fit its field is taken as not
    // found (the buffer stays as it was too), and reported.
    std::string bad, too_long;
    notes_.clear();
    switch (k) {
      case Key::PROLLAVE: bad = read_into(*c, key_positions_[0], rec.PRO, std::get<0>(made_), &too_long, &notes_); break;
      case Key::CIULLAVE: bad = read_into(*c, key_positions_[1], rec.CIU, std::get<1>(made_), &too_long, &notes_); break;
      case Key::IPFLLAVE: bad = read_into(*c, key_positions_[2], rec.IPF, std::get<2>(made_), &too_long, &notes_); break;
      case Key::CPTVLLAVE: bad = read_into(*c, key_positions_[3], rec.CPTV, std::get<3>(made_), &too_long, &notes_); break;
    }
    if (!bad.empty()) return read_failure(std::string(key_name(k)) + ": " + bad);
    if (!too_long.empty()) {
      note_problem(trf("invoice {}: {} row {} taken as not found: {}", to_utf8(rec.FCT.CNSFCT.trimmed()),
                       table_name(t), key_text(k), too_long) +
                   tr(kCorrectTheRow));
      return fail(kRecordNotFound, "Record Not Found");
    }
    note_row(rec.FCT.CNSFCT.trimmed());
  }

  int ErrorCode() const override { return error_; }
  std::string Error() const override { return error_text_; }
  std::vector<std::string> BackendProblems() const override { return problems_; }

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
  // What was made of the keyed rows read, by the cursor's rows: a read
  // served again from the snapshot's cache gives the very same row, so the
  // record made of it is taken again instead of being read once more. Only a
  // row that read whole is kept; at most kMaxMade per key (the cache itself
  // keeps a few hundred customers: a record of one that went is never asked
  // for again).
  static constexpr size_t kMaxMade = 512;
  template <typename Record>
  using Made = std::unordered_map<uint64_t, Record>;
  template <typename Record>
  static std::string read_into(const Cursor& c, ColumnPositions& p, Record& r, Made<Record>& made,
                               std::string* too_long, std::vector<std::string>* notes) {
    const uint64_t id = c.Row() == 0 ? c.RowsId() : 0;
    if (id != 0) {
      if (auto it = made.find(id); it != made.end()) {
        r = it->second;
        return {};
      }
    }
    Record row;
    std::string bad = read_row(c, p, row, too_long, notes);
    if (!bad.empty() || !too_long->empty()) return bad;
    if (id == 0) {
      r = std::move(row);
      return bad;
    }
    r = row;
    if (made.size() >= kMaxMade) made.clear();
    made.emplace(id, std::move(row));
    return bad;
  }
  // A row that matches nothing, reported once however often it is read (a
  // concept of several items).
  void note_problem(std::string p) {
    for (const auto& q : problems_)
      if (q == p) return;
    problems_.push_back(std::move(p));
  }
  // What the row just read holds that is not shown whole, reported once;
  // consecutive: the invoice's (Windows-1252).
  void note_row(std::string_view consecutive) {
    for (const auto& n : notes_) note_problem(trf("invoice {}: {}", to_utf8(consecutive), n) + tr(kCorrectTheText));
  }
  // What is wrong with the key of a look-up that does not fit its field;
  // "" when every part of it fits.
  std::string unfit_key(Key k) const {
    auto part = [](const char* column, const auto& f) {
      return f.fits() ? std::string() : unfit_code(column, f.whole(), std::decay_t<decltype(f)>::kCapacity);
    };
    std::string a, b;
    switch (k) {
      case Key::PROLLAVE: a = part("PRO.TERCERO", rec.PRO.TERCERO); break;
      case Key::CIULLAVE: a = part("CIU.CODIGO", rec.CIU.CODIGO); break;
      case Key::IPFLLAVE:
        a = part("IPF.CIA", rec.IPF.CIA);
        b = part("IPF.COD_IPF", rec.IPF.COD_IPF);
        break;
      case Key::CPTVLLAVE:
        a = part("CPTV.CONCEPTO", rec.CPTV.CONCEPTO);
        b = part("CPTV.CLAVE", rec.CPTV.CLAVE);
        break;
    }
    return a.empty() ? b : a;
  }
  // The key a fetch looked for, as the report names it.
  std::string key_text(Key k) const {
    switch (k) {
      case Key::PROLLAVE: return to_utf8(rec.PRO.TERCERO.trimmed());
      case Key::CIULLAVE: return to_utf8(rec.CIU.CODIGO.trimmed());
      case Key::IPFLLAVE: return to_utf8(rec.IPF.CIA.trimmed()) + "/" + to_utf8(rec.IPF.COD_IPF.trimmed());
      case Key::CPTVLLAVE: return to_utf8(rec.CPTV.CONCEPTO.trimmed()) + "/" + to_utf8(rec.CPTV.CLAVE.trimmed());
    }
    return {};
  }

  Database& db_;
  std::array<int, 11> opens_{};
  std::unique_ptr<Cursor> fct_, fcti_;
  ColumnPositions fct_positions_, fcti_positions_;
  std::array<ColumnPositions, 4> key_positions_;  // by Key
  std::tuple<Made<PRORecord>, Made<CIURecord>, Made<IPFRecord>, Made<CPTVRecord>> made_;  // by Key
  std::vector<Param> params_;  // of the keyed read under way
  std::shared_ptr<AheadPositions> ahead_positions_ = std::make_shared<AheadPositions>();
  std::shared_ptr<ItemReads> item_reads_ = std::make_shared<ItemReads>();
  int error_ = kNoError;
  std::string error_text_;
  std::vector<std::string> problems_;
  std::vector<std::string> notes_;  // of the row being read
  std::array<int64_t, 11> left_out_{};  // rows of each table not delivered
};

}  // namespace

std::unique_ptr<DataModule> make_sql_data_module(Database& db, Records& records) {
  return std::make_unique<SqlDataModule>(db, records);
}

}  // namespace ech35
