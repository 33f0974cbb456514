// SQLite backend of the database interface.
#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "base/i18n.h"
#include "host/db/database.h"
#include "host/db/sqlite_database.h"
#include "host/db/literal_shape.h"

namespace ech35 {
namespace {

using NameList = ColumnNameCache::List;

class SqliteCursor final : public Cursor {
 public:
  // owned: the statement is finalised with the cursor; otherwise it is reset
  // and stays cached in the connection, its names in names (which outlives
  // the cursor, as the statement does).
  SqliteCursor(sqlite3* db, sqlite3_stmt* stmt, bool owned, Status st, ColumnNameCache* names = nullptr)
      : db_(db), stmt_(stmt), owned_(owned), status_(std::move(st)), name_cache_(names ? names : &own_names_) {}
  ~SqliteCursor() override {
    if (stmt_ == nullptr) return;
    if (owned_) {
      sqlite3_finalize(stmt_);
    } else {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }

  bool Next() override {
    if (stmt_ == nullptr || done_) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    done_ = true;
    if (rc != SQLITE_DONE) status_ = Status::Error(sqlite3_errmsg(db_));
    return false;
  }
  int Columns() const override { return stmt_ ? sqlite3_column_count(stmt_) : 0; }
  // The names are read once per cursor: the data module looks every field up
  // by name on every row.
  std::string ColumnName(int i) const override {
    const NameList names = Names();
    return i >= 0 && i < static_cast<int>(names->size()) ? (*names)[static_cast<size_t>(i)] : std::string();
  }
  NameList Names() const override {
    if (names_ == nullptr)
      names_ = name_cache_->Of(Columns(), [this](int k) { return sqlite3_column_name(stmt_, k); });
    return names_;
  }
  bool IsNull(int i) const override { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  std::string Text(int i) const override {
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_NULL:
        return {};
      case SQLITE_FLOAT:
        return shortest_text(sqlite3_column_double(stmt_, i));
      default:
        return std::string(raw_text(i));
    }
  }
  void TextInto(int i, std::string& out) const override {
    if (sqlite3_column_type(stmt_, i) != SQLITE_TEXT) {
      out = Text(i);
      return;
    }
    out.assign(raw_text(i));
  }
  std::string_view TextView(int i, std::string& scratch) const override {
    if (sqlite3_column_type(stmt_, i) == SQLITE_TEXT) return raw_text(i);
    scratch = Text(i);
    return scratch;
  }
  double Real(int i) const override {
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        return sqlite3_column_double(stmt_, i);
      case SQLITE_TEXT:
        return number_or_zero(raw_text(i));
      default:
        return 0.0;
    }
  }
  // The value's type asked once: each call into SQLite costs, and a row kept
  // whole asks for every column.
  bool CellInto(int i, std::string& text, double& real, bool& null) const override {
    real = 0.0;
    null = false;
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_NULL:
        text.clear();
        null = true;
        return false;
      case SQLITE_FLOAT:
        real = sqlite3_column_double(stmt_, i);
        return true;
      case SQLITE_INTEGER:
        real = sqlite3_column_double(stmt_, i);
        text.assign(raw_text(i));
        return false;
      default:  // a text, or a blob: its bytes, which SQLite takes for a text once read so
        text.assign(raw_text(i));
        real = number_or_zero(text);
        return false;
    }
  }
  const Status& LastError() const override { return status_; }

 private:
  // The value as SQLite converts it to text (a blob's bytes as they are).
  std::string_view raw_text(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : std::string_view();
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool owned_;
  bool done_ = false;
  Status status_;
  ColumnNameCache own_names_;  // of an owned statement
  ColumnNameCache* name_cache_;
  mutable NameList names_;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  ~SqliteDatabase() override {
    for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
    sqlite3_close_v2(db_);
  }

  std::string_view Kind() const override { return "sqlite"; }

  Status ExecuteScript(const std::string& sql) override {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "unknown error";
      sqlite3_free(err);
      return Status::Error(m);
    }
    return Status::Ok();
  }

  std::unique_ptr<Cursor> Query(const std::string& sql) override {
    // A statement whose only variable parts are its text literals is
    // prepared once in its shape, the literals bound as texts: the data
    // module's statements differ from invoice to invoice only there.
    std::string shape;
    std::vector<Param> literals;
    if (literal_shape(sql, &shape, &literals)) {
      auto it = literal_shapes_.find(shape);
      if (it == literal_shapes_.end() && literal_shapes_.size() < kMaxShapes)
        it = literal_shapes_.emplace(shape, single_statement(shape)).first;
      if (it != literal_shapes_.end() && it->second) return Query(shape, literals);
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    ++prepared_;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK) {
      return std::make_unique<SqliteCursor>(db_, nullptr, true, Status::Error(sqlite3_errmsg(db_)));
    }
    // One statement only: text after the first statement is refused, never run.
    if (tail != nullptr && *tail != '\0') {
      std::string_view rest(tail);
      while (!rest.empty() && (std::isspace(static_cast<unsigned char>(rest.front())) || rest.front() == ';'))
        rest.remove_prefix(1);
      if (!rest.empty()) {
        sqlite3_finalize(stmt);
        return std::make_unique<SqliteCursor>(db_, nullptr, true,
                                              Status::Error("more than one statement in the text"));
      }
    }
    return std::make_unique<SqliteCursor>(db_, stmt, true, Status::Ok());
  }

  std::unique_ptr<Cursor> Query(const std::string& sql, const std::vector<Param>& params) override {
    Status st;
    Cached* c = cached(sql, &st);
    if (c == nullptr) return std::make_unique<SqliteCursor>(db_, nullptr, true, st);
    bind(c->stmt, params);
    return std::make_unique<SqliteCursor>(db_, c->stmt, false, Status::Ok(), &c->names);
  }

  Status Execute(const std::string& sql, const std::vector<Param>& params) override {
    auto c = Query(sql, params);
    while (c->Next()) {
    }
    return c->LastError();
  }

  int64_t StatementsPrepared() const override { return prepared_; }

  // A library built without threads cannot hand a connection over at all.
  bool AnyThread() const override { return sqlite3_threadsafe() != 0; }

  // The table's columns from the catalog: no rows, no table. A file that is no
  // database, or a damaged one, fails here.
  Status TableColumns(const std::string& table, std::vector<std::string>* columns, bool* exists) override {
    columns->clear();
    auto c = Query("PRAGMA table_info(\"" + table + "\")");
    while (c->Next()) columns->push_back(ascii_upper(c->Text(1)));
    *exists = !columns->empty();
    return c->LastError();
  }

 private:
  static constexpr size_t kMaxShapes = 64;

  // sql with every '...' literal turned into "?" (the literals, unquoted, in
  // order). False when the text has anything whose meaning a placeholder
  // could change or that the scan does not follow: placeholders of its own,
  // quoted names, comments, more than one statement, no literal at all.
  // Whether text prepares as exactly one statement.
  bool single_statement(const std::string& text) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    ++prepared_;
    if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &stmt, &tail) != SQLITE_OK) return false;
    sqlite3_finalize(stmt);
    if (stmt == nullptr) return false;
    std::string_view rest(tail ? tail : "");
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
    return rest.empty();
  }

  // A statement prepared once and kept, with its column names.
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    ColumnNameCache names;
  };

  Cached* cached(const std::string& sql, Status* st) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return &it->second;
    sqlite3_stmt* stmt = nullptr;
    ++prepared_;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
      *st = Status::Error(sqlite3_errmsg(db_));
      return nullptr;
    }
    Cached& c = cache_[sql];
    c.stmt = stmt;
    return &c;
  }

  static void bind(sqlite3_stmt* stmt, const std::vector<Param>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
      const int n = static_cast<int>(i + 1);
      const Param& p = params[i];
      if (std::holds_alternative<std::nullptr_t>(p)) {
        sqlite3_bind_null(stmt, n);
      } else if (const auto* s = std::get_if<std::string>(&p)) {
        sqlite3_bind_text(stmt, n, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      } else if (const auto* d = std::get_if<double>(&p)) {
        sqlite3_bind_double(stmt, n, *d);
      } else {
        sqlite3_bind_int64(stmt, n, std::get<int64_t>(p));
      }
    }
  }

  sqlite3* db_;
  std::unordered_map<std::string, Cached> cache_;  // nodes stay put: cursors point at their names
  std::unordered_map<std::string, bool> literal_shapes_;  // shape: whether it is one statement
  int64_t prepared_ = 0;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path, bool create, Status* status) {
  // Before SQLite starts: no count of the memory it uses, which it keeps
  // under a process-wide lock taken at every allocation.
  static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)configured;
  // A connection is used by one thread at a time (the run's reading ahead
  // hands it over under a lock of its own, host/db/snapshot_database.cc), so
  // SQLite's lock around every call on it, a third of a row's cost, goes.
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    *status = Status::Error(
        trf("cannot open SQLite database {}: {}", path, db ? sqlite3_errmsg(db) : tr("out of memory")));
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  *status = Status::Ok();
  return std::make_unique<SqliteDatabase>(db);
}

}  // namespace ech35
