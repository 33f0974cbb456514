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

class SqliteCursor final : public Cursor {
 public:
  // owned: the statement is finalised with the cursor; otherwise it is reset
  // and stays cached in the connection.
  SqliteCursor(sqlite3* db, sqlite3_stmt* stmt, bool owned, Status st)
      : db_(db), stmt_(stmt), owned_(owned), status_(std::move(st)) {}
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
    if (names_.empty()) {
      const int n = Columns();
      names_.reserve(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) {
        const char* name = sqlite3_column_name(stmt_, k);
        names_.push_back(name ? ascii_upper(name) : std::string());
      }
    }
    return i >= 0 && i < static_cast<int>(names_.size()) ? names_[static_cast<size_t>(i)] : std::string();
  }
  bool IsNull(int i) const override { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  std::string Text(int i) const override {
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_NULL:
        return {};
      case SQLITE_FLOAT:
        return shortest_text(sqlite3_column_double(stmt_, i));
      default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
      }
    }
  }
  void TextInto(int i, std::string& out) const override {
    if (sqlite3_column_type(stmt_, i) != SQLITE_TEXT) {
      out = Text(i);
      return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    if (p)
      out.assign(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
    else
      out.clear();
  }
  double Real(int i) const override {
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        return sqlite3_column_double(stmt_, i);
      case SQLITE_TEXT: {
        const std::string t = Text(i);
        double v = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        return r.ec == std::errc() && r.ptr == t.data() + t.size() ? v : 0.0;
      }
      default:
        return 0.0;
    }
  }
  const Status& LastError() const override { return status_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool owned_;
  bool done_ = false;
  Status status_;
  mutable std::vector<std::string> names_;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  ~SqliteDatabase() override {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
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
    sqlite3_stmt* stmt = cached(sql, &st);
    if (stmt == nullptr) return std::make_unique<SqliteCursor>(db_, nullptr, true, st);
    bind(stmt, params);
    return std::make_unique<SqliteCursor>(db_, stmt, false, Status::Ok());
  }

  Status Execute(const std::string& sql, const std::vector<Param>& params) override {
    auto c = Query(sql, params);
    while (c->Next()) {
    }
    return c->LastError();
  }

  int64_t StatementsPrepared() const override { return prepared_; }

  // A library built without threads cannot share a connection at all.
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

  sqlite3_stmt* cached(const std::string& sql, Status* st) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    ++prepared_;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
      *st = Status::Error(sqlite3_errmsg(db_));
      return nullptr;
    }
    cache_.emplace(sql, stmt);
    return stmt;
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
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  std::unordered_map<std::string, bool> literal_shapes_;  // shape: whether it is one statement
  int64_t prepared_ = 0;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path, bool create, Status* status) {
  // Before SQLite starts: no count of the memory it uses, which it keeps
  // under a process-wide lock taken at every allocation.
  static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)configured;
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_URI;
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
