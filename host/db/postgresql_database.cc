// PostgreSQL backend of the database interface, over libpq.
//
// Every connection is set up the same way whatever the server's defaults:
// UTF-8 texts, ISO dates, shortest float output and standard-conforming
// strings, so that a literal '...' (quotes doubled, backslash an ordinary
// character) reads exactly as it does in SQLite.
//
// Rows come whole with their result. Once libpq has noticed that the
// connection is gone, every read fails, including the rows still held by open
// cursors: a lost server ends the read loops under way as failed reads. There
// is no reconnection.
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/i18n.h"
#include "host/db/database.h"
#include "host/db/postgresql_database.h"
#include "host/db/literal_shape.h"
#include "platform/lazy_library.h"

extern "C" ech35::LazyLibrary ech35_libpq;  // host/db/libpq_stubs.S

namespace ech35 {
namespace {

// Type oids of the built-in types read specially (pg_type.h).
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;

// libpq's messages on one line, without the trailing newline.
std::string one_line(const char* msg) {
  std::string out;
  bool space = false;
  for (const char* p = msg ? msg : ""; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '\n' || c == '\t' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.empty() ? "unknown error" : out;
}

// "host:port/database", never the password.
std::string server_name(const PGconn* conn) {
  auto s = [](const char* v) { return std::string(v ? v : ""); };
  std::string host = s(PQhost(conn));
  if (host.empty()) host = "localhost";
  std::string port = s(PQport(conn));
  std::string out = host;
  if (!port.empty()) out += ":" + port;
  return out + "/" + s(PQdb(conn));
}

// Translates "?" placeholders into $1..$n. Quoted literals, quoted names and
// comments are copied unchanged. *count receives n.
std::string number_placeholders(const std::string& sql, int* count) {
  std::string out;
  out.reserve(sql.size() + 8);
  int n = 0;
  const size_t len = sql.size();
  for (size_t i = 0; i < len; ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      // An E'...' literal takes backslash escapes.
      const bool escapes = c == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                           (i < 2 || !(std::isalnum(static_cast<unsigned char>(sql[i - 2])) || sql[i - 2] == '_'));
      out += c;
      for (++i; i < len; ++i) {
        out += sql[i];
        if (escapes && sql[i] == '\\' && i + 1 < len) {
          out += sql[++i];
          continue;
        }
        if (sql[i] == c) break;  // a doubled quote reopens at once
      }
    } else if (c == '-' && i + 1 < len && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      const size_t stop = end == std::string::npos ? len : end;
      out.append(sql, i, stop - i);
      i = stop - 1;
    } else if (c == '/' && i + 1 < len && sql[i + 1] == '*') {
      int depth = 0;
      size_t j = i;
      for (; j < len; ++j) {
        if (sql[j] == '/' && j + 1 < len && sql[j + 1] == '*') {
          ++depth;
          ++j;
        } else if (sql[j] == '*' && j + 1 < len && sql[j + 1] == '/') {
          ++j;
          if (--depth == 0) break;
        }
      }
      const size_t stop = j < len ? j + 1 : len;
      out.append(sql, i, stop - i);
      i = stop - 1;
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += c;
    }
  }
  *count = n;
  return out;
}

// The connection, shared by the database and its cursors: a cursor only asks
// whether the connection still stands, and stays safe should it outlive the
// database.
struct Connection {
  explicit Connection(PGconn* c) : conn(c), server(server_name(c)) {}
  ~Connection() { PQfinish(conn); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool lost() const { return PQstatus(conn) == CONNECTION_BAD; }
  Status lost_status() const {
    return Status::Error(
        trf("connection to the PostgreSQL server {} is lost: {}", server, one_line(PQerrorMessage(conn))));
  }
  // The error of a failed command (res may be null). A command refused
  // because the transaction failed before it ("current transaction is
  // aborted") fails for the error that failed the transaction: that is the
  // cause, whichever statement or thread met it first.
  Status error(const PGresult* res) const {
    if (lost()) return lost_status();
    const char* m = res ? PQresultErrorMessage(res) : nullptr;
    std::string text = one_line(m && *m ? m : PQerrorMessage(conn));
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    if (state != nullptr && std::string_view(state) == "25P02") {
      if (!failed_by.empty()) return Status::Error(failed_by);
    } else {
      failed_by = text;
    }
    return Status::Error(std::move(text));
  }

  PGconn* conn;
  std::string server;
  mutable std::string failed_by;  // the last error of a command: the one that fails a transaction
};

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool succeeded(const PGresult* r) {
  if (r == nullptr) return false;
  const ExecStatusType s = PQresultStatus(r);
  return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
}

class PgCursor final : public Cursor {
 public:
  // names: where the statement's column names are kept (they outlive the
  // cursor); none for a statement of its own.
  PgCursor(std::shared_ptr<Connection> conn, Result res, Status st, ColumnNameCache* names = nullptr)
      : conn_(std::move(conn)), res_(std::move(res)), status_(std::move(st)) {
    if (!res_ || !status_.ok()) {
      names_ = std::make_shared<std::vector<std::string>>();
      return;
    }
    rows_ = PQntuples(res_.get());
    ColumnNameCache own;
    PGresult* r = res_.get();
    names_ = (names ? *names : own).Of(PQnfields(r), [r](int k) { return PQfname(r, k); });
    // Which columns are floats, asked once and not for every cell.
    const int n = std::min(PQnfields(r), kFloatsKnown);
    for (int k = 0; k < n; ++k)
      if (float_type(PQftype(r, k))) floats_ |= uint64_t{1} << k;
  }

  bool Next() override {
    if (!status_.ok() || row_ + 1 >= rows_) {
      row_ = rows_;
      return false;
    }
    if (conn_->lost()) {
      status_ = conn_->lost_status();
      row_ = rows_;
      return false;
    }
    ++row_;
    return true;
  }
  int Columns() const override { return static_cast<int>(names_->size()); }
  std::string ColumnName(int i) const override {
    return i >= 0 && i < Columns() ? (*names_)[static_cast<size_t>(i)] : std::string();
  }
  ColumnNameCache::List Names() const override { return names_; }
  bool IsNull(int i) const override {
    return !on_row() || i < 0 || i >= Columns() || PQgetisnull(res_.get(), row_, i) != 0;
  }
  std::string Text(int i) const override {
    std::string out;
    TextInto(i, out);
    return out;
  }
  void TextInto(int i, std::string& out) const override {
    double real = 0;
    bool null = false;
    if (CellInto(i, out, real, null)) shortest_text(real, out);
  }
  std::string_view TextView(int i, std::string& scratch) const override {
    if (IsNull(i) || is_float(i)) {
      TextInto(i, scratch);
      return scratch;
    }
    return raw(i);
  }
  double Real(int i) const override { return IsNull(i) ? 0.0 : number_or_zero(raw(i)); }
  // A float comes as the server writes it and is given in its shortest form.
  bool CellInto(int i, std::string& text, double& real, bool& null) const override {
    text.clear();
    return CellAppend(i, text, text, real, null);
  }
  bool CellAppend(int i, std::string& texts, std::string&, double& real, bool& null) const override {
    null = IsNull(i);
    real = 0.0;
    if (null) return false;
    const std::string_view v = raw(i);
    double d = 0;
    const bool number = read_number(v, &d);
    real = number ? d : 0.0;
    if (number && is_float(i)) return true;
    texts.append(v);
    return false;
  }
  // Every value but a float's is given as the server wrote it, and its
  // number read from that text.
  bool RealOfText(int i) const override { return res_ && status_.ok() && i >= 0 && i < Columns() && !is_float(i); }
  bool TextAppend(int i, std::string& texts, std::string& scratch) const override {
    if (IsNull(i)) return true;
    if (is_float(i)) return Cursor::TextAppend(i, texts, scratch);
    texts.append(raw(i));
    return false;
  }
  const Status& LastError() const override { return status_; }

 private:
  bool on_row() const { return row_ >= 0 && row_ < rows_; }
  std::string_view raw(int i) const {
    return std::string_view(PQgetvalue(res_.get(), row_, i), static_cast<size_t>(PQgetlength(res_.get(), row_, i)));
  }
  static bool float_type(Oid type) { return type == kFloat8Oid || type == kFloat4Oid; }
  static constexpr int kFloatsKnown = 64;
  bool is_float(int i) const {
    if (i < kFloatsKnown) return (floats_ >> i) & 1;
    return float_type(PQftype(res_.get(), i));
  }

  std::shared_ptr<Connection> conn_;
  Result res_;
  Status status_;
  ColumnNameCache::List names_;
  uint64_t floats_ = 0;  // of the first kFloatsKnown columns
  int rows_ = 0;
  int row_ = -1;
};

// The statements of one pipeline, each with a sync of its own, so that one
// that fails leaves those after it to run as each alone would: their
// results in order, one round trip for all. A result is null where the
// connection failed before it came. False, with nothing sent, when the
// connection cannot take a pipeline.
// send(i) sends the i-th of n (true when it went).
bool pipelined(PGconn* conn, size_t n, const std::function<bool(size_t)>& send, std::vector<Result>* results) {
  std::vector<Result>& out = *results;
  out.clear();
  out.resize(n);
  if (PQenterPipelineMode(conn) != 1) return false;
  size_t sent = 0;
  for (; sent < n; ++sent)
    if (!send(sent) || PQpipelineSync(conn) != 1) break;
  for (size_t i = 0; i < sent; ++i) {
    out[i].reset(PQgetResult(conn));
    if (!out[i]) break;
    while (PGresult* rest = PQgetResult(conn)) PQclear(rest);  // the end of this statement's results
    // Its sync's own result.
    while (PGresult* r = PQgetResult(conn)) {
      const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
      PQclear(r);
      if (sync) break;
    }
  }
  PQexitPipelineMode(conn);
  return true;
}

bool pipelined(PGconn* conn, const std::vector<std::string>& statements, std::vector<Result>* results) {
  return pipelined(
      conn, statements.size(),
      [&](size_t i) {
        return PQsendQueryParams(conn, statements[i].c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
      },
      results);
}

// What the server answered, at the opening, for the calls the caller said
// it would make first (FirstCalls): each handed over once, in order.
struct FirstAnswers {
  std::deque<std::pair<std::string, Status>> scripts;
  bool has_tables = false;
  std::vector<std::string> tables;
  std::vector<std::vector<std::string>> columns;
  std::vector<bool> exists;
  Status tables_status;

  // The answer of the script sql, when it is the one due.
  std::optional<Status> Script(const std::string& sql) {
    if (scripts.empty() || scripts.front().first != sql) {
      Drop();
      return std::nullopt;
    }
    Status st = std::move(scripts.front().second);
    scripts.pop_front();
    return st;
  }
  // The answer of TablesColumns(asked), when it is the one due.
  std::optional<Status> Tables(const std::vector<std::string>& asked, std::vector<std::vector<std::string>>* cols,
                               std::vector<bool>* there) {
    std::optional<Status> out;
    if (scripts.empty() && has_tables && asked == tables) {
      *cols = std::move(columns);
      *there = std::move(exists);
      out = std::move(tables_status);
    }
    Drop();
    return out;
  }
  void Drop() {
    scripts.clear();
    has_tables = false;
  }
};

class PgDatabase final : public Database {
 public:
  explicit PgDatabase(std::shared_ptr<Connection> c) : c_(std::move(c)) {}

  // Every connection's settings, then the calls the caller makes first, in
  // one round trip. The error of the first setting that fails.
  Status SetUp(const FirstCalls& first) {
    static constexpr const char* kSettings[] = {"SET standard_conforming_strings = on",
                                                "SET client_encoding = 'UTF8'", "SET datestyle = 'ISO, YMD'",
                                                "SET extra_float_digits = 1"};
    std::vector<std::string> statements(std::begin(kSettings), std::end(kSettings));
    // A script of several statements goes as a script, when it is run.
    bool ahead = true;
    for (const std::string& sql : first.scripts) ahead = ahead && sql.find(';') == std::string::npos;
    if (ahead) {
      statements.insert(statements.end(), first.scripts.begin(), first.scripts.end());
      for (const std::string& t : first.tables) statements.push_back(columns_query(t));
    }
    std::vector<Result> results;
    if (!pipelined(c_->conn, statements, &results)) {
      std::string script;
      for (const char* sql : kSettings) script += std::string(script.empty() ? "" : "; ") + sql;
      Result r(PQexec(c_->conn, script.c_str()));
      return succeeded(r.get()) ? Status::Ok() : Status::Error(one_line(PQresultErrorMessage(r.get())));
    }
    for (size_t i = 0; i < std::size(kSettings); ++i)
      if (!succeeded(results[i].get()))
        return Status::Error(one_line(results[i] ? PQresultErrorMessage(results[i].get()) : PQerrorMessage(c_->conn)));
    if (!ahead) return Status::Ok();
    size_t at = std::size(kSettings);
    for (const std::string& sql : first.scripts) {
      const PGresult* r = results[at++].get();
      first_.scripts.emplace_back(sql, succeeded(r) ? Status::Ok() : c_->error(r));
    }
    if (first.tables.empty()) return Status::Ok();
    first_.has_tables = true;
    first_.tables = first.tables;
    first_.tables_status = read_tables_columns(results, at, &first_.columns, &first_.exists);
    return Status::Ok();
  }

  std::string_view Kind() const override { return "postgresql"; }

  Status ExecuteScript(const std::string& sql) override {
    if (c_->lost()) first_.Drop();
    if (std::optional<Status> kept = first_.Script(sql)) return *kept;
    if (c_->lost()) return c_->lost_status();
    Result r(PQexec(c_->conn, sql.c_str()));
    if (!succeeded(r.get())) return c_->error(r.get());
    return Status::Ok();
  }

  // The extended protocol takes one statement only: a text with a second
  // statement is refused by the server, never run.
  std::unique_ptr<Cursor> Query(const std::string& sql) override {
    if (c_->lost()) return failed(c_->lost_status());
    // A statement whose only variable parts are literals compared with
    // columns is prepared once in its shape and the literals bound (each
    // taking the column's type, as the literal would): the data module's
    // statements differ from invoice to invoice only there.
    std::string shape;
    std::vector<Param> literals;
    if (literal_shape(sql, &shape, &literals, true) && (cache_.count(shape) != 0 || shapes_ < kMaxShapes)) {
      if (cache_.count(shape) == 0) ++shapes_;
      return Query(shape, literals);
    }
    ++prepared_;
    Result r(PQexecParams(c_->conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (!succeeded(r.get())) return failed(c_->error(r.get()));
    return std::make_unique<PgCursor>(c_, std::move(r), Status::Ok());
  }

  std::unique_ptr<Cursor> Query(const std::string& sql, const std::vector<Param>& params) override {
    if (c_->lost()) return failed(c_->lost_status());
    if (cache_.count(sql) == 0 && sent_.empty())
      if (auto c = prepare_and_query(sql, params)) return c;
    Status st;
    Prepared* p = prepared(sql, &st);
    if (p == nullptr) return failed(st);
    if (static_cast<size_t>(p->params) != params.size())
      return failed(Status::Error("statement takes " + std::to_string(p->params) + " parameters, given " +
                                  std::to_string(params.size())));
    std::vector<std::string> texts;
    std::vector<const char*> values;
    param_values(params, texts, values);
    Result r(PQexecPrepared(c_->conn, p->name.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                            nullptr, 0));
    if (!succeeded(r.get())) return failed(c_->error(r.get()));
    return std::make_unique<PgCursor>(c_, std::move(r), Status::Ok(), &p->names);
  }

  Status Execute(const std::string& sql, const std::vector<Param>& params) override {
    auto c = Query(sql, params);
    while (c->Next()) {
    }
    return c->LastError();
  }

  // In one pipeline: every statement sent, then one sync, then the results
  // in order. A text statement that is not of a prepared shape (or not yet
  // prepared and past the bound of shapes) sends the whole list one by one.
  void QueryBatch(const std::vector<BatchStatement>& queries, const std::function<bool(Cursor&)>& each) override {
    if (queries.size() < 2 || c_->lost() || !sent_.empty()) return Database::QueryBatch(queries, each);
    std::vector<Prepared*> items;
    std::vector<std::vector<Param>> literals;
    if (!shapes(queries, true, items, literals)) return Database::QueryBatch(queries, each);
    if (PQenterPipelineMode(c_->conn) != 1) return Database::QueryBatch(queries, each);
    sent_.push_back(Sent{Send(items, literals), PQpipelineSync(c_->conn) == 1, queries.size(), std::move(items)});
    ReceiveBatch(each);
  }

  // Only statements of shapes prepared already: preparing one waits for the
  // server, which a pipeline with results still to come cannot.
  bool SendBatch(const std::vector<BatchStatement>& queries) override {
    if (queries.empty() || c_->lost()) return false;
    std::vector<Prepared*> items;
    std::vector<std::vector<Param>> literals;
    if (!shapes(queries, false, items, literals)) return false;
    if (sent_.empty() && PQenterPipelineMode(c_->conn) != 1) return false;
    sent_.push_back(Sent{Send(items, literals), PQpipelineSync(c_->conn) == 1, queries.size(), std::move(items)});
    return true;
  }

  void ReceiveBatch(const std::function<bool(Cursor&)>& each) override {
    if (sent_.empty()) return;
    Sent batch = std::move(sent_.front());
    sent_.pop_front();
    std::vector<std::unique_ptr<Cursor>> out;
    out.reserve(batch.count);
    for (size_t i = 0; i < batch.sent && batch.synced; ++i) {
      Result r(PQgetResult(c_->conn));
      if (!r) break;  // the connection failed
      if (PQresultStatus(r.get()) == PGRES_PIPELINE_ABORTED) {
        out.push_back(failed(Status::Error("not run: a statement sent before it failed")));
      } else if (!succeeded(r.get())) {
        out.push_back(failed(c_->error(r.get())));
      } else {
        out.push_back(std::make_unique<PgCursor>(c_, std::move(r), Status::Ok(), &batch.items[i]->names));
      }
      while (PGresult* rest = PQgetResult(c_->conn)) PQclear(rest);  // the end of this statement's results
    }
    // The sync's own result; out of the pipeline once nothing more is to come.
    if (batch.synced)
      while (PGresult* r = PQgetResult(c_->conn)) {
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync) break;
      }
    if (sent_.empty()) PQexitPipelineMode(c_->conn);
    for (size_t i = out.size(); i < batch.count; ++i)
      out.push_back(failed(c_->lost() ? c_->lost_status() : c_->error(nullptr)));
    for (auto& c : out)
      if (!each(*c)) return;
  }

  int64_t StatementsPrepared() const override { return prepared_; }

  bool AnyThread() const override { return true; }

  // The table as a statement names it (through the search path): a missing
  // table is the server's "undefined table", any other failure an error.
  Status TableColumns(const std::string& table, std::vector<std::string>* columns, bool* exists) override {
    columns->clear();
    *exists = false;
    if (c_->lost()) return c_->lost_status();
    Result r(PQexecParams(c_->conn, columns_query(table).c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    return table_columns(std::move(r), columns, exists);
  }

  // In one pipeline (see pipelined): one round trip for every table.
  Status TablesColumns(const std::vector<std::string>& tables, std::vector<std::vector<std::string>>* columns,
                       std::vector<bool>* exists) override {
    if (c_->lost()) first_.Drop();
    if (std::optional<Status> kept = first_.Tables(tables, columns, exists)) return *kept;
    if (tables.size() < 2 || c_->lost() || !sent_.empty()) return Database::TablesColumns(tables, columns, exists);
    std::vector<std::string> statements;
    for (const std::string& t : tables) statements.push_back(columns_query(t));
    std::vector<Result> results;
    if (!pipelined(c_->conn, statements, &results)) return Database::TablesColumns(tables, columns, exists);
    return read_tables_columns(results, 0, columns, exists);
  }

 private:
  static constexpr size_t kMaxShapes = 64;
  size_t shapes_ = 0;
  struct Prepared {
    std::string name;
    int params = 0;
    ColumnNameCache names;
  };

  std::unique_ptr<Cursor> failed(Status st) { return std::make_unique<PgCursor>(c_, nullptr, std::move(st)); }

  static std::string columns_query(const std::string& table) { return "SELECT * FROM " + table + " WHERE false"; }

  // The columns a columns_query answered with.
  Status table_columns(Result r, std::vector<std::string>* columns, bool* exists) {
    columns->clear();
    *exists = false;
    if (!succeeded(r.get())) {
      const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
      if (state != nullptr && std::string_view(state) == "42P01") return Status::Ok();
      return c_->error(r.get());
    }
    *exists = true;
    for (int i = 0; i < PQnfields(r.get()); ++i) columns->push_back(ascii_upper(PQfname(r.get(), i)));
    return Status::Ok();
  }

  // What TablesColumns answers, from the results of the columns_query of
  // every table, from results[from] on.
  Status read_tables_columns(std::vector<Result>& results, size_t from, std::vector<std::vector<std::string>>* columns,
                             std::vector<bool>* exists) {
    const size_t n = results.size() - from;
    columns->assign(n, {});
    exists->assign(n, false);
    Status first = Status::Ok();
    for (size_t i = 0; i < n; ++i) {
      Result& r = results[from + i];
      if (!r) {
        if (first.ok()) first = c_->lost() ? c_->lost_status() : c_->error(nullptr);
        break;
      }
      bool there = false;
      Status st = table_columns(std::move(r), &(*columns)[i], &there);
      (*exists)[i] = there;
      if (first.ok() && !st.ok()) first = st;
    }
    return first;
  }

  // A batch sent and not yet received.
  struct Sent {
    size_t sent = 0;       // statements sent, from the first
    bool synced = false;   // its sync went too
    size_t count = 0;      // statements in the batch
    std::vector<Prepared*> items;
  };
  std::deque<Sent> sent_;

  // The prepared statement of every query, and its parameters; false when
  // one is not of a shape, past the bound of shapes, not prepared yet and
  // prepare is false, or fails to prepare.
  bool shapes(const std::vector<BatchStatement>& queries, bool prepare, std::vector<Prepared*>& items,
              std::vector<std::vector<Param>>& literals) {
    items.assign(queries.size(), nullptr);
    literals.assign(queries.size(), {});
    std::vector<std::string> shape(queries.size());
    for (size_t i = 0; i < queries.size(); ++i) {
      if (queries[i].keyed) {
        shape[i] = queries[i].sql;
        literals[i] = queries[i].params;
      } else if (!literal_shape(queries[i].sql, &shape[i], &literals[i], true) ||
                 (cache_.count(shape[i]) == 0 && (shapes_ >= kMaxShapes || !prepare))) {
        return false;
      } else if (cache_.count(shape[i]) == 0 && std::find(shape.begin(), shape.begin() + static_cast<std::ptrdiff_t>(i),
                                                           shape[i]) == shape.begin() + static_cast<std::ptrdiff_t>(i)) {
        ++shapes_;  // a new shape, counted once
      }
      if (!prepare && cache_.count(shape[i]) == 0) return false;
    }
    if (prepare) prepare_all(shape);
    for (size_t i = 0; i < queries.size(); ++i) {
      auto it = cache_.find(shape[i]);
      if (it == cache_.end() || static_cast<size_t>(it->second.params) != literals[i].size())
        return false;  // each fails, or runs, as query would
      items[i] = &it->second;
    }
    return true;
  }

  // Prepares those of sqls not prepared yet, in one pipeline: a batch's new
  // statements (a run's first invoices bring several) cost one round trip
  // instead of one each. One that fails is left unprepared.
  void prepare_all(const std::vector<std::string>& sqls) {
    std::vector<const std::string*> fresh;
    for (const std::string& sql : sqls)
      if (cache_.count(sql) == 0 && std::find_if(fresh.begin(), fresh.end(), [&](const std::string* f) {
                                      return *f == sql;
                                    }) == fresh.end())
        fresh.push_back(&sql);
    if (fresh.size() < 2) {
      Status st;
      for (const std::string* sql : fresh) (void)prepared(*sql, &st);
      return;
    }
    std::vector<Prepared> made(fresh.size());
    std::vector<std::string> texts(fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
      texts[i] = number_placeholders(*fresh[i], &made[i].params);
      made[i].name = next_name();
    }
    std::vector<Result> results;
    const bool sent = pipelined(
        c_->conn, fresh.size(),
        [&](size_t i) {
          ++prepared_;
          return PQsendPrepare(c_->conn, made[i].name.c_str(), texts[i].c_str(), 0, nullptr) == 1;
        },
        &results);
    for (size_t i = 0; sent && i < fresh.size(); ++i)
      if (succeeded(results[i].get())) cache_.emplace(*fresh[i], std::move(made[i]));
  }

  // A name no statement of the connection has had: one that failed to
  // prepare leaves its name unused.
  std::string next_name() { return "ech35_" + std::to_string(++names_); }

  // Sends every statement (in pipeline mode); the number sent, from the first.
  size_t Send(const std::vector<Prepared*>& items, const std::vector<std::vector<Param>>& literals) {
    size_t sent = 0;
    for (; sent < items.size(); ++sent) {
      // libpq copies the values into its buffer: the storage serves every
      // statement of every batch.
      param_values(literals[sent], send_texts_, send_values_);
      if (PQsendQueryPrepared(c_->conn, items[sent]->name.c_str(), static_cast<int>(send_values_.size()),
                              send_values_.data(), nullptr, nullptr, 0) != 1)
        break;
    }
    return sent;
  }

  // The parameters as libpq takes them: texts, NULL as a null pointer.
  static void param_values(const std::vector<Param>& params, std::vector<std::string>& texts,
                           std::vector<const char*>& values) {
    texts.assign(params.size(), std::string());
    values.assign(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      const Param& v = params[i];
      if (std::holds_alternative<std::nullptr_t>(v)) continue;
      if (const auto* s = std::get_if<std::string>(&v)) {
        values[i] = s->c_str();
        continue;
      }
      texts[i] = std::holds_alternative<double>(v) ? shortest_text(std::get<double>(v)) : std::to_string(std::get<int64_t>(v));
      values[i] = texts[i].c_str();
    }
  }

  // A statement's first run: prepared and run in one pipeline, one round
  // trip instead of two. Null, with nothing sent, where the parameters do
  // not match the statement (prepared() then says so, as ever).
  std::unique_ptr<Cursor> prepare_and_query(const std::string& sql, const std::vector<Param>& params) {
    Prepared p;
    const std::string text = number_placeholders(sql, &p.params);
    if (static_cast<size_t>(p.params) != params.size()) return nullptr;
    p.name = next_name();
    if (PQenterPipelineMode(c_->conn) != 1) return nullptr;
    ++prepared_;
    std::vector<std::string> texts;
    std::vector<const char*> values;
    param_values(params, texts, values);
    const bool sent = PQsendPrepare(c_->conn, p.name.c_str(), text.c_str(), 0, nullptr) == 1 &&
                      PQsendQueryPrepared(c_->conn, p.name.c_str(), static_cast<int>(values.size()), values.data(),
                                          nullptr, nullptr, 0) == 1 &&
                      PQpipelineSync(c_->conn) == 1;
    Result prep, run;
    if (sent) {
      // Each result, then the end of its statement's, then the sync's.
      prep.reset(PQgetResult(c_->conn));
      while (PGresult* rest = PQgetResult(c_->conn)) PQclear(rest);
      if (prep) {
        run.reset(PQgetResult(c_->conn));
        while (PGresult* rest = PQgetResult(c_->conn)) PQclear(rest);
      }
      if (run)
        while (PGresult* r = PQgetResult(c_->conn)) {
          const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
          PQclear(r);
          if (sync) break;
        }
    }
    PQexitPipelineMode(c_->conn);
    if (!succeeded(prep.get())) return failed(c_->error(prep.get()));
    Prepared& kept = cache_.emplace(sql, std::move(p)).first->second;
    if (!succeeded(run.get())) return failed(c_->error(run.get()));
    return std::make_unique<PgCursor>(c_, std::move(run), Status::Ok(), &kept.names);
  }

  // The server-side statement for sql, prepared on first use. Parameter types
  // are left to the server, which takes them from where they stand.
  Prepared* prepared(const std::string& sql, Status* st) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return &it->second;
    Prepared p;
    const std::string text = number_placeholders(sql, &p.params);
    p.name = next_name();
    ++prepared_;
    Result r(PQprepare(c_->conn, p.name.c_str(), text.c_str(), 0, nullptr));
    if (!succeeded(r.get())) {
      *st = c_->error(r.get());
      return nullptr;
    }
    return &cache_.emplace(sql, std::move(p)).first->second;
  }

  std::shared_ptr<Connection> c_;
  std::vector<std::string> send_texts_;  // Send's, kept from call to call
  std::vector<const char*> send_values_;
  FirstAnswers first_;
  std::unordered_map<std::string, Prepared> cache_;
  int64_t prepared_ = 0;
  int64_t names_ = 0;  // statement names given
};

void ignore_notice(void*, const char*) {}

}  // namespace

// Detached: the process may end before the library is loaded, and loading
// it holds the loader's own lock, which the process's end waits for.
// open_postgresql loads it again, and tells why it cannot.
void prepare_postgresql(std::function<void()> then) {
  std::thread([then = std::move(then)] {
    (void)load_library(ech35_libpq);
    if (then) then();
  }).detach();
}

std::unique_ptr<Database> open_postgresql(const std::string& uri, Status* status, const FirstCalls& first) {
  if (Status loaded = load_library(ech35_libpq); !loaded.ok()) {
    *status = Status::Error(trf("cannot connect to the PostgreSQL server: {}", loaded.message()));
    return nullptr;
  }
  // Settings before the URI are defaults that the URI (and, for the timeout,
  // the environment) may override.
  std::vector<const char*> keys, values;
  if (const char* t = std::getenv("PGCONNECT_TIMEOUT"); t == nullptr || *t == '\0') {
    keys.push_back("connect_timeout");
    values.push_back("10");
  }
  // A server that stops answering (a cut network, not a closed connection)
  // fails the read under way within about a minute instead of hanging.
  for (const auto& [k, v] : {std::pair{"keepalives_idle", "30"}, std::pair{"keepalives_interval", "10"},
                             std::pair{"keepalives_count", "3"}, std::pair{"tcp_user_timeout", "60000"}}) {
    keys.push_back(k);
    values.push_back(v);
  }
  keys.push_back("fallback_application_name");
  values.push_back("ech35");
  keys.push_back("dbname");
  values.push_back(uri.c_str());
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
  if (conn == nullptr) {
    *status = Status::Error(tr("cannot connect to the PostgreSQL server: out of memory"));
    return nullptr;
  }
  auto c = std::make_shared<Connection>(conn);
  if (PQstatus(conn) != CONNECTION_OK) {
    *status =
        Status::Error(trf("cannot connect to the PostgreSQL server {}: {}", c->server, one_line(PQerrorMessage(conn))));
    return nullptr;
  }
  PQsetNoticeProcessor(conn, ignore_notice, nullptr);
  auto db = std::make_unique<PgDatabase>(c);
  if (Status set = db->SetUp(first); !set.ok()) {
    *status = Status::Error(trf("cannot set up the connection to the PostgreSQL server {}: {}", c->server, set.message()));
    return nullptr;
  }
  *status = Status::Ok();
  return db;
}

}  // namespace ech35
