/*
 * Supplies the parts of the database layer that need no particular backend: the one-at-a-time
 * defaults of the interface, number and text conversions, the schema with its check, and the
 * choice of backend by name. The schema's text is the single source: it is run to create the
 * tables and parsed into lists of tables and columns, which check_tables can hold against what a
 * database reports. Batches and column look-ups come down to Query, which the backend implements.
 */
#include "host/db/database.h"

#include <cctype>
#include <charconv>
#include <sstream>

#include "base/i18n.h"
#include "host/db/postgresql_database.h"
#include "host/db/sqlite_database.h"

namespace ech35 {

const std::string& schema_sql() {
  // The included text stands in the middle of this initialiser, so it must be an expression that
  // makes a string, not statements.
  static const std::string kSchema =
#include "schema_sql.inc"
      ;
  return kSchema;
}

Status create_schema(Database& db) { return db.ExecuteScript(schema_sql()); }

Status Database::TableColumns(const std::string& table, std::vector<std::string>* columns, bool* exists) {
  columns->clear();
  *exists = false;
  // The condition is never true: the statement reads no rows but still carries the column names.
  auto c = Query("SELECT * FROM " + table + " WHERE 1 = 0");
  if (!c->LastError().ok()) return c->LastError();
  // False is expected here, as there are no rows; the step is made for errors that show only once
  // the statement runs.
  c->Next();
  if (!c->LastError().ok()) return c->LastError();
  *exists = true;
  for (int i = 0; i < c->Columns(); ++i) columns->push_back(c->ColumnName(i));
  return Status::Ok();
}

Status Database::TablesColumns(const std::vector<std::string>& tables, std::vector<std::vector<std::string>>* columns,
                               std::vector<bool>* exists) {
  // Sized before the loop, so that after an early return both lists still have an entry per table,
  // empty and false for those not reached.
  columns->assign(tables.size(), {});
  exists->assign(tables.size(), false);
  for (size_t i = 0; i < tables.size(); ++i) {
    // vector<bool> packs its elements and cannot give a bool*, hence the local.
    bool there = false;
    Status st = TableColumns(tables[i], &(*columns)[i], &there);
    (*exists)[i] = there;
    if (!st.ok()) return st;
  }
  return Status::Ok();
}

void Database::QueryAll(const std::vector<std::string>& sqls, const std::function<bool(Cursor&)>& each) {
  std::vector<BatchStatement> statements(sqls.size());
  // keyed stays false, so each text is sent without parameters.
  for (size_t i = 0; i < sqls.size(); ++i) statements[i].sql = sqls[i];
  QueryBatch(statements, each);
}

void Database::QueryBatch(const std::vector<BatchStatement>& statements, const std::function<bool(Cursor&)>& each) {
  // Each cursor is a temporary that lives until the callback returns and is gone before the next
  // statement runs; the callback must not keep a reference to it.
  for (const BatchStatement& q : statements)
    if (!each(q.keyed ? *Query(q.sql, q.params) : *Query(q.sql))) return;
}

SharedSql shared_sql(std::string sql) { return std::make_shared<const std::string>(std::move(sql)); }

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  // The cast keeps bytes above 127, as in UTF-8 texts, from reaching toupper as negative values,
  // for which it is undefined.
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

std::string shortest_text(double v) {
  std::string out;
  shortest_text(v, out);
  return out;
}

void shortest_text(double v, std::string& out) {
  // The shortest form of a double takes at most 24 characters, so the result always fits.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.assign(buf, r.ptr);
}

bool read_number(std::string_view t, double* v) {
  // A number starts with a digit, a sign, a point, "inf" or "nan": most
  // texts (names, codes) are told apart here without being parsed.
  if (t.empty()) return false;
  const char c = t.front();
  if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != 'i' && c != 'I' && c != 'n' &&
      c != 'N')
    return false;
  // The whole text must be used up: "12.5" reads, while "12a" stops after two characters and
  // answers false with *v already 12.
  auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

double number_or_zero(std::string_view t) {
  double v = 0;
  // v is not used after a failed read, since a partly read text may have changed it.
  return read_number(t, &v) ? v : 0.0;
}

namespace {

// The first word of text (letters, digits, "_"), upper case.
std::string first_word(std::string_view text, size_t* end = nullptr) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  size_t j = i;
  while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
  // Counted from the start of text, leading blanks included, so a caller can drop everything up to
  // the word's end with remove_prefix.
  if (end != nullptr) *end = j;
  return ascii_upper(text.substr(i, j - i));
}

// The column definitions of "CREATE TABLE ... ( defs )", split at the commas
// that stand outside parentheses.
std::vector<std::string> definitions(std::string_view body) {
  std::vector<std::string> out;
  std::string cur;
  // Commas count only at depth 0: "A DECIMAL(10,2), B INT" gives "A DECIMAL(10,2)" and " B INT".
  int depth = 0;
  for (char ch : body) {
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    if (ch == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += ch;
  }
  // No comma follows the last definition, so it is added here.
  out.push_back(cur);
  return out;
}

// Drops "-- ..." comments.
std::string without_comments(const std::string& sql) {
  std::istringstream in(sql);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const size_t c = line.find("--");
    // Without "--", c is npos and the whole line is kept. The newline goes back in so that words
    // on neighbouring lines stay apart.
    out += line.substr(0, c) + "\n";
  }
  return out;
}

}  // namespace

const std::vector<TableSchema>& schema_tables() {
  static const std::vector<TableSchema> kTables = [] {
    std::vector<TableSchema> out;
    // Comments go first, since a semicolon, comma or parenthesis inside one would split the text
    // in the wrong place.
    const std::string sql = without_comments(schema_sql());
    size_t from = 0;
    for (;;) {
      const size_t semi = sql.find(';', from);
      const std::string stmt = sql.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
      // Text after the last semicolon is still parsed as a statement; from then stands at the end
      // and the loop stops.
      from = semi == std::string::npos ? sql.size() : semi + 1;
      std::string_view rest(stmt);
      size_t end = 0;
      if (first_word(rest, &end) == "CREATE") {
        rest.remove_prefix(end);
        if (first_word(rest, &end) == "TABLE") {
          rest.remove_prefix(end);
          // Each word is dropped only if it comes next, so the table's name is found with or
          // without "IF NOT EXISTS".
          for (const char* skip : {"IF", "NOT", "EXISTS"}) {
            size_t e = 0;
            if (first_word(rest, &e) == skip) rest.remove_prefix(e);
          }
          TableSchema t;
          t.name = first_word(rest, &end);
          rest.remove_prefix(end);
          const size_t open = rest.find('(');
          // The last parenthesis closes the body; earlier ones may belong to a column's type.
          const size_t close = rest.rfind(')');
          if (!t.name.empty() && open != std::string_view::npos && close != std::string_view::npos && close > open) {
            for (const std::string& d : definitions(rest.substr(open + 1, close - open - 1))) {
              const std::string w = first_word(d);
              // Table constraints stand among the columns but name none.
              if (w.empty() || w == "PRIMARY" || w == "UNIQUE" || w == "CHECK" || w == "CONSTRAINT" ||
                  w == "FOREIGN")
                continue;
              t.columns.push_back(w);
            }
            out.push_back(std::move(t));
          }
        }
      }
      if (from >= sql.size()) break;
    }
    return out;
  }();
  return kTables;
}

Status check_tables(Database& db, const std::vector<TableSchema>& tables) {
  std::string missing;
  size_t tables_missing = 0;
  auto add = [&missing](const std::string& what) { missing += (missing.empty() ? "" : ", ") + what; };
  std::vector<std::string> names;
  for (const TableSchema& t : tables) names.push_back(t.name);
  std::vector<std::vector<std::string>> columns;
  std::vector<bool> exists;
  // A database that cannot be read ends the check here, before anything is counted as missing.
  if (Status st = db.TablesColumns(names, &columns, &exists); !st.ok())
    return Status::Error(trf("cannot be read: {}", st.message()));
  for (size_t i = 0; i < tables.size(); ++i) {
    const TableSchema& t = tables[i];
    const std::vector<std::string>& have = columns[i];
    if (!exists[i]) {
      ++tables_missing;
      add(trf("table {}", t.name));
      continue;
    }
    for (const std::string& col : t.columns) {
      bool found = false;
      // Compared exactly, as both sides are in upper case.
      for (const std::string& h : have) found = found || h == col;
      if (!found) add(trf("column {}.{}", t.name, col));
    }
  }
  if (missing.empty()) return Status::Ok();
  // A check of a single table skips this message, so that the table is named instead.
  if (tables_missing == tables.size() && tables_missing > 1)
    return Status::Error(tr("holds none of the tables of an ech35 database (make one with ech35 init-db)"));
  return Status::Error(trf("lacks {}", missing));
}

namespace {

bool postgresql_name(const std::string& name) {
  // Searching back from position 0 can match only there, which makes this a test of the prefix.
  return name.rfind("postgresql://", 0) == 0 || name.rfind("postgres://", 0) == 0;
}

}  // namespace

void prepare_database(const std::string& name, std::function<void()> then) {
  if (postgresql_name(name)) return prepare_postgresql(std::move(then));
  // Calling an empty std::function would throw.
  if (then) then();
}

std::unique_ptr<Database> open_database(const std::string& name, bool create, Status* status,
                                        const FirstCalls& first) {
  if (postgresql_name(name)) return open_postgresql(name, status, first);
  // The prefix has seven characters: "sqlite:a.db" opens "a.db". A name without a known prefix is
  // taken whole as a path.
  if (name.rfind("sqlite:", 0) == 0) return open_sqlite(name.substr(7), create, status);
  return open_sqlite(name, create, status);
}

}  // namespace ech35
