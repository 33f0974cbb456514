// The SQL database behind the data module. Every backend (SQLite, PostgreSQL)
// implements this interface; no backend type is visible outside its own file.
//
// Texts cross this interface in UTF-8, as the database stores them. Statements
// with parameters use "?" placeholders; a backend prepares each distinct
// statement once per connection and reuses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/status.h"

namespace ech35 {

using Param = std::variant<std::nullptr_t, std::string, double, int64_t>;

class Cursor;

// One statement of Database::QueryBatch: keyed, sql with "?" placeholders
// bound to params, as Query(sql, params) runs it; else sent as text, as
// Query(sql) runs it.
struct BatchStatement {
  std::string sql;
  std::vector<Param> params;
  bool keyed = false;
};

// The keyed reads a caller makes after reading a row of a statement it told
// (Database::Expect), each with what it reads after that read's rows in
// turn. Called on the thread that reads ahead; adds to reads.
struct FollowingRead;
using Follow = std::function<void(const Cursor& row, std::vector<FollowingRead>& reads)>;
// A statement's text, shared by every read of it: a reader tells a keyed
// read for every row it looks at, of a handful of statements, and copies
// none of their texts.
using SharedSql = std::shared_ptr<const std::string>;
SharedSql shared_sql(std::string sql);
struct FollowingRead {
  SharedSql sql;              // with "?" placeholders
  std::vector<Param> params;
  Follow then;                // may be empty
};

// Rows of one statement. Not copyable; read from the first row to the last.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // Reads the next row. False at the end of the rows and on any error;
  // LastError() tells the two apart (Ok at the end).
  virtual bool Next() = 0;
  virtual int Columns() const = 0;
  // Column names in upper case, as the schema writes them.
  virtual std::string ColumnName(int i) const = 0;
  // The same names in a list that cursors over the same columns may share
  // (one list: the same names); null when the cursor keeps none. A reader
  // may keep where its columns stand for as long as the list is the same.
  virtual std::shared_ptr<const std::vector<std::string>> Names() const { return nullptr; }
  virtual bool IsNull(int i) const = 0;
  // The value as text (UTF-8). Numbers come in their shortest form that reads
  // back as the same value; dates as YYYY-MM-DD; NULL as "".
  virtual std::string Text(int i) const = 0;
  // The same into out, whose storage is reused from row to row.
  virtual void TextInto(int i, std::string& out) const { out = Text(i); }
  // The value as a number; NULL and non-numeric text give 0.
  virtual double Real(int i) const = 0;
  // What TextInto, Real and IsNull give, in one call: a reader that keeps
  // whole rows asks for every column of every row. True when the text is
  // the number's shortest form (shortest_text(real)) and was left unwritten.
  virtual bool CellInto(int i, std::string& text, double& real, bool& null) const {
    TextInto(i, text);
    real = Real(i);
    null = IsNull(i);
    return false;
  }
  // What CellInto gives, with the text appended to texts instead (nothing
  // when it is left unwritten): a reader that packs many cells into one
  // buffer copies each text once. scratch: storage reused from call to call.
  virtual bool CellAppend(int i, std::string& texts, std::string& scratch, double& real, bool& null) const {
    const bool number = CellInto(i, scratch, real, null);
    if (!number) texts += scratch;
    return number;
  }
  // The value as text, as Text gives it, in scratch or in the cursor's own
  // storage: valid until the next call on the cursor.
  virtual std::string_view TextView(int i, std::string& scratch) const {
    TextInto(i, scratch);
    return scratch;
  }
  // Whether Real(i) is number_or_zero(Text(i)) on every row (a column of
  // texts, not of numbers): a reader that keeps rows may then keep the text
  // alone and read the number from it when asked for.
  virtual bool RealOfText(int i) const {
    (void)i;
    return false;
  }
  // The text of column i, as TextView gives it, appended to texts; true,
  // and nothing appended, when it is NULL. For a reader that keeps whole
  // rows and reads the number of such a text only when asked for.
  virtual bool TextAppend(int i, std::string& texts, std::string& scratch) const {
    if (IsNull(i)) return true;
    texts.append(TextView(i, scratch));
    return false;
  }
  virtual const Status& LastError() const = 0;
  // The same number for every cursor over the very same rows (a read kept
  // and served again), never given to other rows; 0 when the cursor cannot
  // tell. A reader may keep what it made of a row by (RowsId(), Row()).
  virtual uint64_t RowsId() const { return 0; }
  // The row that Next() read last: 0 the first.
  virtual int64_t Row() const { return -1; }
};

class Database {
 public:
  virtual ~Database() = default;
  // "sqlite" or "postgresql".
  virtual std::string_view Kind() const = 0;
  // Runs a script of statements separated by ";" (schema, tools).
  virtual Status ExecuteScript(const std::string& sql) = 0;
  // Runs one statement sent as text, exactly as given.
  virtual std::unique_ptr<Cursor> Query(const std::string& sql) = 0;
  // Runs one statement with "?" placeholders bound to params, in order.
  virtual std::unique_ptr<Cursor> Query(const std::string& sql, const std::vector<Param>& params) = 0;
  // Runs one statement with parameters that returns no rows.
  virtual Status Execute(const std::string& sql, const std::vector<Param>& params) = 0;
  // Number of statements this connection has prepared (parsed) so far; for
  // benchmarks and tests of statement reuse.
  virtual int64_t StatementsPrepared() const = 0;
  // Runs every statement as Query(sql) would, in order, and hands each one's
  // cursor to each, in the same order, before the next is looked at; stops
  // when each answers false. A backend may send them all together
  // (PostgreSQL in one pipeline: one round trip for all); the answers are the
  // same. After a statement that fails, those after it may be left unrun and
  // their cursors fail too. The default runs them one after the other.
  virtual void QueryAll(const std::vector<std::string>& sqls, const std::function<bool(Cursor&)>& each);
  // The same for statements with and without parameters, in one list. The
  // text version above runs its statements through this one.
  virtual void QueryBatch(const std::vector<BatchStatement>& queries, const std::function<bool(Cursor&)>& each);
  // The same in two halves, so that a reader keeps a server busy: SendBatch
  // sends the statements and returns without waiting for them; ReceiveBatch
  // hands over the cursors of the oldest batch sent and not yet received,
  // as QueryBatch would. A batch is sent while the one before is still
  // being answered. SendBatch answers false, and sends nothing, where the
  // database does not send ahead or cannot send these statements so (the
  // caller then receives what it sent and uses QueryBatch); the default
  // never sends ahead. Between a SendBatch and the ReceiveBatch of the last
  // batch sent, the connection runs nothing else.
  virtual bool SendBatch(const std::vector<BatchStatement>& queries) {
    (void)queries;
    return false;
  }
  virtual void ReceiveBatch(const std::function<bool(Cursor&)>& each) { (void)each; }
  // Whether the connection may be handed from thread to thread: used by one
  // thread at a time, any one (the backends), and never by two at once (no
  // cursor of it still being read on one thread while another uses it). A
  // database that does not say (a wrapper, a test's fake) is used only on
  // the thread that made it.
  virtual bool AnyThread() const { return false; }
  // Statements the caller is about to run with Query(sql), told in the order
  // it will run them. A database may read them ahead; what Query answers is
  // the same either way. The default does nothing.
  virtual void Expect(const std::string& sql) { (void)sql; }
  // How many statements ahead of their queries those told are worth
  // telling: a database that reads them ahead over a server's round trips
  // wants more of them than one that reads in the process, where each
  // statement read ahead costs a copy of its rows. The default is 24.
  virtual size_t ExpectAhead() const { return 24; }
  // The same, and the keyed reads the caller makes of each row of sql (then
  // of each row of those): a database may read those ahead too.
  virtual void Expect(const std::string& sql, const Follow& then) {
    (void)then;
    Expect(sql);
  }
  // The columns of a table as a statement would see it, in upper case, in
  // *columns; *exists false when there is no such table. An error when the
  // database cannot be read at all (not a database, a corrupt file, a lost
  // connection). The default asks the table itself and cannot tell a missing
  // table from another failure; the backends tell.
  virtual Status TableColumns(const std::string& table, std::vector<std::string>* columns, bool* exists);
  // The same for every table of tables, in order, into (*columns)[i] and
  // (*exists)[i]; the first table that fails stops it, with its error. The
  // default asks one table after the other; a server is asked for all of
  // them at once.
  virtual Status TablesColumns(const std::vector<std::string>& tables, std::vector<std::vector<std::string>>* columns,
                               std::vector<bool>* exists);
};

// For the backends: s with its ASCII letters in upper case (column names,
// the words of a statement).
std::string ascii_upper(std::string_view s);

// For the backends: a statement's column names in upper case, kept with the
// statement so that its cursors share one list (Cursor::Names), and made
// again only when the database names the columns otherwise (a statement
// prepared anew after the schema changed).
class ColumnNameCache {
 public:
  using List = std::shared_ptr<const std::vector<std::string>>;
  // The list for n columns, name(k) giving the k-th as the database writes
  // it (null for none).
  template <typename Name>
  const List& Of(int n, const Name& name) {
    bool same = upper_ != nullptr && raw_.size() == static_cast<size_t>(n);
    for (int k = 0; same && k < n; ++k) same = raw_[static_cast<size_t>(k)] == text(name(k));
    if (same) return upper_;
    raw_.clear();
    auto fresh = std::make_shared<std::vector<std::string>>();
    for (int k = 0; k < n; ++k) {
      raw_.emplace_back(text(name(k)));
      fresh->push_back(ascii_upper(raw_.back()));
    }
    upper_ = std::move(fresh);
    return upper_;
  }

 private:
  static std::string_view text(const char* name) { return name ? name : ""; }
  std::vector<std::string> raw_;
  List upper_;
};
// The shortest text of v that reads back as the same number ("0.1", "1e+100").
std::string shortest_text(double v);
void shortest_text(double v, std::string& out);
// The number that the whole of t reads as (std::from_chars), or 0 when t is
// not one.
double number_or_zero(std::string_view t);
// Whether the whole of t reads as a number (std::from_chars), into v.
bool read_number(std::string_view t, double* v);

// Starts loading, on a thread of its own, the libraries that opening the
// database named will need and that take long to load (PostgreSQL's client
// library and the TLS, Kerberos and LDAP libraries it brings: about 7 ms),
// so that they load while the caller does something else. Nothing is
// connected; open_database then finds them loaded, or waits for them.
// then, when given, runs on that thread once the loading is over (loaded or
// not), or at once on the caller's thread when the database needs no such
// library: work that would slow the loading down (other libraries to load:
// the process loads one at a time) and is not needed before the database is
// open goes after it.
void prepare_database(const std::string& name, std::function<void()> then = nullptr);

// The calls a caller makes of a database it has just opened, told as it
// opens it: the scripts it runs first (ExecuteScript, in order; each one
// statement), then the tables whose columns it asks for (TablesColumns). A
// server is sent them in the round trip that sets up the connection, and
// answers those calls, made in that order, from what it answered then; a
// script or tables asked otherwise drop what was kept and go to the server.
// What the calls answer is the same either way.
struct FirstCalls {
  std::vector<std::string> scripts;
  std::vector<std::string> tables;
};

// Opens a database named by a path, "sqlite:PATH" or "postgresql://...".
// A missing SQLite file is created only when create is true.
std::unique_ptr<Database> open_database(const std::string& name, bool create, Status* status,
                                        const FirstCalls& first = {});

// The schema of every table, in the form both backends read.
const std::string& schema_sql();

// Creates the schema in db (tables that exist are left alone).
Status create_schema(Database& db);

// A table of the schema and its columns (upper case), as schema_sql() writes them.
struct TableSchema {
  std::string name;
  std::vector<std::string> columns;
};
// Every table of schema_sql(), in the file's order.
const std::vector<TableSchema>& schema_tables();

// Whether db holds every table and column of tables. The error is one line
// that names everything missing ("lacks table VSV, column FCTI.VALOR"), says
// that db holds none of them, or why db cannot be read.
Status check_tables(Database& db, const std::vector<TableSchema>& tables);

}  // namespace ech35
