#include "host/db/snapshot_database.h"

#include <pthread.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/i18n.h"

namespace ech35 {
namespace {

// The rows of one read, as the cursor gave them, packed in one block: a run
// keeps thousands of them (one per customer), so that each costs little
// more than its texts. The column names are shared by every read of one
// statement.
struct Rows {
  static uint64_t next_id() {
    static std::atomic<uint64_t> last{0};
    return ++last;
  }
  // A cell, row after row at the start of data: where its text starts
  // among the texts that follow the cells, its size and what it is. A
  // number other than +0 follows its text (most texts read as 0: none is
  // kept for them).
  struct Cell {
    uint32_t at = 0;
    uint32_t size = 0;  // the text's, with the flags below
  };
  static constexpr uint32_t kNull = 1u << 31;
  static constexpr uint32_t kNumber = 1u << 30;      // no text: real's shortest form, made when asked for
  static constexpr uint32_t kReal = 1u << 29;        // a number follows the text
  static constexpr uint32_t kRealOfText = 1u << 28;  // the number is read from the text when asked for
  static constexpr uint32_t kSize = kRealOfText - 1;
  std::shared_ptr<const std::vector<std::string>> names;
  uint64_t id = next_id();  // Cursor::RowsId
  uint32_t cells = 0;
  const char* data = nullptr;  // in the same block as this (Packed)
  size_t columns() const { return names->size(); }
  size_t rows() const { return names->empty() ? 0 : cells / names->size(); }
  Cell cell(size_t k) const {
    Cell c;
    std::memcpy(&c, data + k * sizeof c, sizeof c);
    return c;
  }
  const char* texts() const { return data + cells * sizeof(Cell); }
  std::string_view text(const Cell& c) const { return {texts() + c.at, c.size & kSize}; }
  double real(const Cell& c) const {
    double v = 0;
    if (c.size & kReal) std::memcpy(&v, texts() + c.at + (c.size & kSize), sizeof v);
    if (c.size & kRealOfText) v = number_or_zero(text(c));
    return v;
  }
};

// Allocates the shared block of one Rows (its count of owners and the Rows
// itself) with room for its data after it, so that a read kept costs one
// allocation and not two. *data receives where that room starts.
template <typename T>
struct Packed {
  using value_type = T;
  size_t extra = 0;
  char** data = nullptr;
  Packed(size_t e, char** d) : extra(e), data(d) {}
  template <typename U>
  Packed(const Packed<U>& o) : extra(o.extra), data(o.data) {}
  T* allocate(size_t n) {
    char* p = static_cast<char*>(::operator new(n * sizeof(T) + extra));
    *data = p + n * sizeof(T);
    return reinterpret_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) { ::operator delete(p, n * sizeof(T) + extra); }
  template <typename U>
  bool operator==(const Packed<U>& o) const { return extra == o.extra; }
};

// Replays kept rows; status is the read's own (a failure stays a failure).
class RowsCursor final : public Cursor {
 public:
  RowsCursor(std::shared_ptr<const Rows> rows, Status st)
      : rows_(std::move(rows)),
        status_(std::move(st)),
        columns_(static_cast<long>(rows_->columns())),
        rows_count_(static_cast<long>(rows_->rows())) {}
  bool Next() override {
    if (row_ + 1 >= rows_count_) {
      row_ = rows_count_;
      return false;
    }
    ++row_;
    return true;
  }
  int Columns() const override { return static_cast<int>(columns_); }
  std::string ColumnName(int i) const override {
    return i >= 0 && i < Columns() ? (*rows_->names)[static_cast<size_t>(i)] : std::string();
  }
  std::shared_ptr<const std::vector<std::string>> Names() const override { return rows_->names; }
  bool IsNull(int i) const override {
    Rows::Cell c;
    return !cell(i, c) || (c.size & Rows::kNull) != 0;
  }
  std::string Text(int i) const override {
    std::string out;
    TextInto(i, out);
    return out;
  }
  void TextInto(int i, std::string& out) const override {
    Rows::Cell c;
    if (!cell(i, c))
      out.clear();
    else if (c.size & Rows::kNumber)
      shortest_text(rows_->real(c), out);
    else
      out.assign(rows_->text(c));
  }
  std::string_view TextView(int i, std::string& scratch) const override {
    Rows::Cell c;
    if (!cell(i, c)) return {};
    if (!(c.size & Rows::kNumber)) return rows_->text(c);
    shortest_text(rows_->real(c), scratch);
    return scratch;
  }
  double Real(int i) const override {
    Rows::Cell c;
    return cell(i, c) ? rows_->real(c) : 0.0;
  }
  const Status& LastError() const override { return status_; }
  uint64_t RowsId() const override { return rows_->id; }
  int64_t Row() const override { return row_; }

 private:
  bool cell(int i, Rows::Cell& c) const {
    if (row_ < 0 || row_ >= rows_count_ || i < 0 || i >= columns_) return false;
    c = rows_->cell(static_cast<size_t>(row_ * columns_ + i));
    return true;
  }
  std::shared_ptr<const Rows> rows_;
  Status status_;
  long columns_, rows_count_;  // asked for every column of every row
  long row_ = -1;
};

// A cursor of the connection itself, handed to the caller while no thread
// reads ahead: counted while it is open, so that the thread starts only when
// none is (the connection is never used by two threads at once).
class OpenCursor final : public Cursor {
 public:
  OpenCursor(std::unique_ptr<Cursor> c, std::shared_ptr<int> open) : c_(std::move(c)), open_(std::move(open)) {
    ++*open_;
  }
  ~OpenCursor() override { --*open_; }
  bool Next() override { return c_->Next(); }
  int Columns() const override { return c_->Columns(); }
  std::string ColumnName(int i) const override { return c_->ColumnName(i); }
  std::shared_ptr<const std::vector<std::string>> Names() const override { return c_->Names(); }
  bool IsNull(int i) const override { return c_->IsNull(i); }
  std::string Text(int i) const override { return c_->Text(i); }
  void TextInto(int i, std::string& out) const override { c_->TextInto(i, out); }
  double Real(int i) const override { return c_->Real(i); }
  bool CellInto(int i, std::string& text, double& real, bool& null) const override {
    return c_->CellInto(i, text, real, null);
  }
  bool CellAppend(int i, std::string& texts, std::string& scratch, double& real, bool& null) const override {
    return c_->CellAppend(i, texts, scratch, real, null);
  }
  std::string_view TextView(int i, std::string& scratch) const override { return c_->TextView(i, scratch); }
  bool RealOfText(int i) const override { return c_->RealOfText(i); }
  bool TextAppend(int i, std::string& texts, std::string& scratch) const override {
    return c_->TextAppend(i, texts, scratch);
  }
  const Status& LastError() const override { return c_->LastError(); }
  uint64_t RowsId() const override { return c_->RowsId(); }
  int64_t Row() const override { return c_->Row(); }

 private:
  std::unique_ptr<Cursor> c_;
  std::shared_ptr<int> open_;
};

// The tables whose keyed reads are kept.
bool keyed_table(std::string_view t) {
  for (std::string_view k : {"PRO", "CIU", "IPF", "CPTV", "CVRV", "VSV"})
    if (t == k) return true;
  return false;
}

// "SELECT ... FROM <table> ..." on one of the keyed tables.
bool cacheable(const std::string& sql) {
  const std::string u = ascii_upper(sql);
  size_t i = 0;
  while (i < u.size() && std::isspace(static_cast<unsigned char>(u[i]))) ++i;
  if (u.compare(i, 6, "SELECT") != 0) return false;
  const size_t from = u.find(" FROM ", i);
  if (from == std::string::npos) return false;
  size_t a = from + 6;
  while (a < u.size() && u[a] == ' ') ++a;
  size_t b = a;
  while (b < u.size() && (std::isalnum(static_cast<unsigned char>(u[b])) || u[b] == '_')) ++b;
  if (b < u.size() && u[b] != ' ') return false;  // a list of tables, a schema name: not a plain keyed read
  return keyed_table(std::string_view(u).substr(a, b - a));
}

// The parameters of a keyed read, as the key of its rows among the reads of
// its statement, into k.
void cache_key(const std::vector<Param>& params, std::string& k) {
  k.clear();
  for (const Param& p : params) {
    k += '\x1f';
    if (std::holds_alternative<std::nullptr_t>(p)) {
      k += 'n';
    } else if (const auto* s = std::get_if<std::string>(&p)) {
      k += 's';
      k += *s;
    } else if (const auto* d = std::get_if<double>(&p)) {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, *d);
      k += 'd';
      k.append(buf, r.ptr);
    } else {
      k += 'i';
      k += std::to_string(std::get<int64_t>(p));
    }
  }
}


// Statements read ahead and not yet taken, at most (the run tells
// SnapshotDatabase::kExpectAheadOnServer ahead; this only bounds a caller
// that tells more).
constexpr size_t kMaxAhead = 256;

// The thread, when it has nothing to read, is woken once this many
// statements wait, not at every one told: on a busy machine every wake-up
// costs a trip through the scheduler. A statement whose query comes before
// the thread does is run by the query itself.
constexpr size_t kWakeAt = 16;

// Statements read ahead together at most: on PostgreSQL one pipeline, one
// round trip.
constexpr size_t kBatch = 16;

// Batches on their way at most, where the database sends ahead: some being
// answered while the thread reads the rows of the one before (measured: the
// run waits for its reads about half as long with 2 as with 1, and less
// again with 3).
constexpr size_t kSentAhead = 3;

// The savepoint that a statement read ahead on PostgreSQL is rolled back to
// when it fails: the transaction, and with it the snapshot, goes on as if it
// had never been sent.
constexpr const char* kAheadSavepoint = "ech35_read_ahead";

// Keyed reads read ahead and not yet taken, at most.
constexpr size_t kMaxKeyedAhead = 1024;

// Reads of one keyed statement told ahead, none of them taken, after which
// the statement is no longer read ahead.
constexpr uint64_t kUntakenAtMost = 64;

// A keyed read's name among all: its statement's number (KeyedStatements)
// and its parameters' key (cache_key), into name, whose storage is reused.
void keyed_name(uint32_t statement, std::string_view key, std::string& name) {
  name.assign(reinterpret_cast<const char*>(&statement), sizeof statement);
  name += key;
}

// The keyed statements that follows name, numbered in the order first seen,
// so that a keyed read is named by a number and not by a copy of its text.
// The numbers stay for the run (a fresh snapshot keeps them).
class KeyedStatements {
 public:
  // The number of the statement whose text is sql (any thread).
  uint32_t Number(const std::string& sql) {
    std::lock_guard<std::mutex> l(mu_);
    return by_text_.try_emplace(sql, static_cast<uint32_t>(by_text_.size())).first->second;
  }
  // The same for a shared text, found by its address first: a follow hands
  // the same few texts over and over. The reading thread's alone.
  uint32_t Number(const SharedSql& sql) {
    for (const auto& [known, n] : by_address_)
      if (known == sql) return n;
    const uint32_t n = Number(*sql);
    // Held, so that no other text comes to the same address; a caller that
    // makes a text per read is found by its text.
    if (by_address_.size() < kAddressesAtMost) by_address_.emplace_back(sql, n);
    return n;
  }

 private:
  static constexpr size_t kAddressesAtMost = 16;
  std::mutex mu_;
  std::unordered_map<std::string, uint32_t> by_text_;
  std::vector<std::pair<SharedSql, uint32_t>> by_address_;
};


// Every row of c, with its final status. names: the column names of the
// statement read last, shared with these rows when they are the same (the
// cursor's own list when it shares one). The number of a text
// (Cursor::RealOfText) is left to be read from it when asked for.
std::shared_ptr<Rows> read_whole(Cursor& c, std::shared_ptr<const std::vector<std::string>>& names, Status* st) {
  const int n = c.Columns();
  if (auto shared = c.Names()) {
    names = std::move(shared);
  } else {
    bool same = names != nullptr && names->size() == static_cast<size_t>(n);
    for (int i = 0; same && i < n; ++i) same = (*names)[static_cast<size_t>(i)] == c.ColumnName(i);
    if (!same) {
      auto fresh = std::make_shared<std::vector<std::string>>();
      for (int i = 0; i < n; ++i) fresh->push_back(c.ColumnName(i));
      names = std::move(fresh);
    }
  }
  // Gathered in storage kept by the thread from read to read, then copied
  // once at their size: most reads are of one row, and growing two buffers
  // from nothing cost several allocations each.
  thread_local std::vector<Rows::Cell> cells;
  thread_local std::string texts, t;
  thread_local std::vector<char> of_text;
  cells.clear();
  texts.clear();
  of_text.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) of_text[static_cast<size_t>(i)] = c.RealOfText(i);
  bool too_big = false;
  while (!too_big && c.Next())
    for (int i = 0; i < n && !too_big; ++i) {
      Rows::Cell& cell = cells.emplace_back();
      const size_t at = texts.size();
      cell.at = static_cast<uint32_t>(at);
      if (of_text[static_cast<size_t>(i)]) {
        // A text: its number is read from it if ever asked for (seldom:
        // codes and names), not for every cell read.
        const bool null = c.TextAppend(i, texts, t);
        cell.size = static_cast<uint32_t>(texts.size() - at);
        cell.size |= null ? Rows::kNull : texts.size() != at ? Rows::kRealOfText : 0;
        too_big = texts.size() - at > Rows::kSize || texts.size() > UINT32_MAX;
        continue;
      }
      double real = 0;
      bool null = false;
      const bool number = c.CellAppend(i, texts, t, real, null);
      cell.size = static_cast<uint32_t>(texts.size() - at);
      if (null) cell.size |= Rows::kNull;
      if (number) cell.size |= Rows::kNumber;
      if (real != 0.0 || std::signbit(real)) {  // NaN too
        cell.size |= Rows::kReal;
        texts.append(reinterpret_cast<const char*>(&real), sizeof real);
      }
      too_big = texts.size() - at > Rows::kSize || texts.size() > UINT32_MAX;
    }
  if (too_big) {
    // Past what a packed cell can say (256 MiB a value, 4 GiB a read).
    *st = Status::Error(tr("a value read is too big to be kept (more than 256 MiB)"));
    cells.clear();
    texts.clear();
  }
  // Copied once at their size, cells and texts in the block of the Rows.
  const size_t cell_bytes = cells.size() * sizeof(Rows::Cell);
  char* data = nullptr;
  auto rows = std::allocate_shared<Rows>(Packed<Rows>(cell_bytes + texts.size(), &data));
  rows->names = names;
  rows->cells = static_cast<uint32_t>(cells.size());
  rows->data = data;
  if (cell_bytes != 0) std::memcpy(data, cells.data(), cell_bytes);
  if (!texts.empty()) std::memcpy(data + cell_bytes, texts.data(), texts.size());
  // A big statement's rows are not kept twice for the rest of the run.
  constexpr size_t kKeepAtMost = 256 * 1024;
  if (texts.capacity() > kKeepAtMost) std::string().swap(texts);
  if (cells.capacity() * sizeof(Rows::Cell) > kKeepAtMost) std::vector<Rows::Cell>().swap(cells);
  if (!too_big) *st = c.LastError();
  return rows;
}

}  // namespace

// Statements told by Expect(), read on a thread of its own over the same
// connection, and so under the same snapshot, while the caller works on the
// ones before. A statement read ahead is taken once, by the query that runs
// its text; a read ahead that fails is forgotten (on PostgreSQL rolled back
// to a savepoint, which keeps the transaction and its snapshot), nothing more
// is read ahead, and the query of that text asks the database itself, at its
// own turn, as it would have without reading ahead: its failure is that
// query's own, with the same message, never an earlier one.
struct Ahead {
  struct Entry {
    uint64_t order = 0;  // in the order told
    bool started = false, done = false;
    std::shared_ptr<const Rows> rows;
    std::shared_ptr<const Follow> then;  // the keyed reads made of its rows
  };
  // A keyed read that a follow told, by its name (keyed_name); taken once
  // by the query that asks for it.
  struct Keyed {
    BatchStatement query;
    std::shared_ptr<const Follow> then;
    uint64_t origin = 0;  // the order of the statement told that it comes from
    bool started = false, done = false;
    std::shared_ptr<const Rows> rows;
  };
  std::unordered_map<std::string, Keyed> keyed;
  std::deque<std::string> keyed_waiting;  // told and not started, in order
  // By keyed statement's number: its reads told ahead, and those taken.
  struct Usage {
    uint64_t told = 0, taken = 0;
  };
  std::vector<Usage> usage;
  Usage& UsageOf(uint32_t statement) {
    if (usage.size() <= statement) usage.resize(statement + 1);
    return usage[statement];
  }
  std::mutex mu;
  std::condition_variable work;   // a statement to read, or the stop
  std::condition_variable ready;  // an entry done
  std::unordered_map<std::string, Entry> entries;
  std::deque<std::string> waiting;  // told and not started, in order
  std::deque<std::pair<uint64_t, std::string>> told_order;  // every entry, in the order told
  uint64_t told = 0;
  uint64_t generation = 0;  // a new snapshot drops what was read under the old one
  bool stop = false;
  bool off = false;  // after a failure: nothing more is read ahead
  bool idle = false;  // the thread waits for work
  std::thread thread;

  // A statement told, unless it is told already.
  void Tell(const std::string& sql, std::shared_ptr<const Follow> then) {
    auto [it, fresh] = entries.try_emplace(sql);
    if (!fresh) return;
    const uint64_t order = told++;
    it->second.order = order;
    it->second.then = std::move(then);
    waiting.push_back(sql);
    told_order.emplace_back(order, sql);
  }
  // Drops every entry told before order: their queries went by. One being
  // read is dropped too; its rows go when they come.
  void DropBefore(uint64_t order) {
    while (!told_order.empty() && told_order.front().first < order) {
      auto it = entries.find(told_order.front().second);
      if (it != entries.end() && it->second.order == told_order.front().first) entries.erase(it);
      told_order.pop_front();
    }
  }
  // A keyed read a follow told, unless it is told already (the caller
  // looks first whether it keeps it). name: its keyed_name, statement its
  // statement's number.
  void TellKeyed(FollowingRead&& r, const std::string& name, uint32_t statement, uint64_t origin) {
    if (keyed.size() >= kMaxKeyedAhead) return;
    if (keyed.count(name) != 0) return;
    // A statement whose reads ahead the caller never takes (a table its
    // rules do not look up) is no longer read ahead.
    Usage& u = UsageOf(statement);
    if (u.taken == 0 && u.told >= kUntakenAtMost) return;
    ++u.told;
    Keyed& k = keyed[name];
    k.origin = origin;
    k.query.sql = *r.sql;
    k.query.params = std::move(r.params);
    k.query.keyed = true;
    if (r.then) k.then = std::make_shared<const Follow>(std::move(r.then));
    keyed_waiting.push_back(name);
  }
  // Drops the keyed reads that come from statements told before order: the
  // caller is past them (a read it did not make, for a key the rows named
  // but the caller did not ask for, is forgotten).
  void DropKeyedBefore(uint64_t order) {
    for (auto it = keyed.begin(); it != keyed.end();)
      it = it->second.origin < order ? keyed.erase(it) : std::next(it);
  }
  void Clear() {
    entries.clear();
    waiting.clear();
    told_order.clear();
    keyed.clear();
    keyed_waiting.clear();
    usage.clear();
  }
};

struct SnapshotDatabase::Impl {
  Database& db;
  SnapshotStats stats;
  // A statement with parameters: whether its reads are kept, its number
  // among the keyed statements (which names its reads), and its column
  // names.
  struct Statement {
    const std::string* sql = nullptr;  // its key in statements
    bool cacheable = false;
    uint32_t number = 0;
    std::shared_ptr<const std::vector<std::string>> names;
  };
  std::unordered_map<std::string, Statement> statements;
  // A keyed read kept: its rows, and its place in the list of the reads
  // kept, the one asked for last first. The list runs through the map's
  // own nodes, which stay put: a read kept is one node and its rows.
  struct Kept {
    std::shared_ptr<const Rows> rows;
    Kept* newer = nullptr;
    Kept* older = nullptr;
    const std::string* name = nullptr;  // its key in kept
  };
  // By keyed_name. The reading thread looks up here, under the lock of
  // Ahead, which reads need no reading ahead: those kept, and those being
  // read (kept with no rows yet). So while keyed reads are read ahead,
  // this thread changes the map under that lock, and finds in it without.
  std::unordered_map<std::string, Kept> kept;
  Kept* newest = nullptr;
  Kept* oldest = nullptr;
  KeyedStatements numbers;  // of the keyed statements, for the run
  std::string key;  // the parameters of the read under way
  std::string read_name;  // of the keyed read under way (keyed_name)
  bool keyed_ahead = false;  // a statement was told with the keyed reads of its rows
  const size_t max_kept;  // reads kept at most
  bool ahead_in_process = false;  // SQLite is read ahead too
  // A server's round trips are waited for in parallel; SQLite's reads only
  // when asked (see the header).
  bool reads_ahead() const { return db.Kind() != "sqlite" || ahead_in_process; }
  std::shared_ptr<const std::vector<std::string>> direct_names;  // of the statement read whole last
  // Once the thread reads ahead, the connection is used under this lock, and
  // every statement is read whole before the lock is let go: no cursor is
  // left on the connection between two calls.
  std::mutex conn;
  std::atomic<int> conn_wanted{0};  // queries of the caller's waiting for conn
  std::unique_ptr<Ahead> ahead;
  // The connection's own cursors that the caller holds open (OpenCursor).
  std::shared_ptr<int> open_cursors = std::make_shared<int>(0);

  explicit Impl(Database& d)
      : db(d),
        max_kept(d.Kind() == "postgresql" ? SnapshotDatabase::kKeptReadsOnServer : SnapshotDatabase::kKeptReads) {}

  void Begin() {
    stats.snapshot = false;
    if (db.Kind() == "postgresql") {
      // With the savepoint that a read ahead that fails goes back to, in
      // the same round trip.
      stats.snapshot = db.ExecuteScript(std::string("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY; SAVEPOINT ") +
                                        kAheadSavepoint)
                           .ok();
      if (!stats.snapshot) (void)db.ExecuteScript("ROLLBACK");  // nothing half begun is left open
    } else if (db.Kind() == "sqlite") {
      bool wal = false;
      {
        auto c = db.Query("PRAGMA journal_mode");
        wal = c->Next() && ascii_upper(c->Text(0)) == "WAL";
      }
      // SQLite's own page cache, at most 1 MiB for the run (its default is
      // 2 MiB): a run reads the file mostly in order, and the pages it
      // reads again come from the system's cache, so a bigger one only
      // makes a long run hold more than a short one.
      (void)db.ExecuteScript("PRAGMA cache_size = -1024");
      stats.snapshot = wal && db.ExecuteScript("BEGIN").ok();
    }
  }
  void End() {
    StopAhead();
    // The snapshot only read: a failed end of it loses nothing.
    if (stats.snapshot) (void)db.ExecuteScript("COMMIT");
    stats.snapshot = false;
    Forget();
  }
  // Drops every read kept, with the statements.
  void Forget() {
    kept.clear();
    newest = oldest = nullptr;
    statements.clear();
  }
  // The lock under which kept changes (see kept): none while no keyed
  // read is read ahead.
  std::unique_lock<std::mutex> KeptLock() {
    if (!ahead || !keyed_ahead) return std::unique_lock<std::mutex>();
    return std::unique_lock<std::mutex>(ahead->mu);
  }
  void Unlink(Kept& k) {
    (k.newer ? k.newer->older : newest) = k.older;
    (k.older ? k.older->newer : oldest) = k.newer;
    k.newer = k.older = nullptr;
  }
  void LinkNewest(Kept& k) {
    k.older = newest;
    if (newest) newest->newer = &k;
    newest = &k;
    if (!oldest) oldest = &k;
  }
  // The rows of a keyed read, kept under the place try_emplace made for its
  // name; the read asked for least recently goes when there are more than
  // max_kept (the cities, concepts and parameters a run asks for on every
  // invoice stay; of its customers, the last few thousand).
  void Keep(std::unordered_map<std::string, Kept>::iterator at, std::shared_ptr<const Rows> rows) {
    Kept& k = at->second;
    k.rows = std::move(rows);
    k.name = &at->first;
    LinkNewest(k);
    if (kept.size() <= max_kept) return;
    // Gone from the map, it is read ahead again when rows name it.
    Kept& last = *oldest;
    Unlink(last);
    auto l = KeptLock();
    kept.erase(kept.find(*last.name));
  }
  void StopAhead() {
    if (!ahead) return;
    {
      std::lock_guard<std::mutex> l(ahead->mu);
      ahead->stop = true;
    }
    ahead->work.notify_all();
    ahead->thread.join();
    ahead.reset();
  }
  // After a failed statement a PostgreSQL transaction refuses every further
  // one: a fresh snapshot, and nothing read under the old one is served.
  void AfterFailure() {
    if (!stats.snapshot || db.Kind() != "postgresql") return;
    if (ahead) {
      std::lock_guard<std::mutex> l(ahead->mu);
      ++ahead->generation;
      ahead->off = true;
      ahead->Clear();
    }
    std::unique_lock<std::mutex> l = Lock();
    (void)db.ExecuteScript("ROLLBACK");  // leaving a read-only snapshot loses nothing
    Forget();
    ++stats.restarts;
    Begin();
  }
  Statement& Of(const std::string& sql) {
    auto it = statements.find(sql);
    if (it == statements.end()) {
      it = statements.emplace(sql, Statement{}).first;
      it->second.sql = &it->first;
      it->second.cacheable = cacheable(sql);
      if (it->second.cacheable) it->second.number = numbers.Number(sql);
    }
    return it->second;
  }
  std::unique_ptr<Cursor> Open(std::unique_ptr<Cursor> c) {
    return std::make_unique<OpenCursor>(std::move(c), open_cursors);
  }
  // The connection's lock while a thread reads ahead; none before.
  // Counted while it waits: the thread sends nothing more meanwhile.
  std::unique_lock<std::mutex> Lock() {
    if (!ahead) return std::unique_lock<std::mutex>();
    ++conn_wanted;
    std::unique_lock<std::mutex> l(conn);
    --conn_wanted;
    return l;
  }

  // A statement run now: as the database's cursor, or read whole while a
  // thread reads ahead.
  std::unique_ptr<Cursor> Direct(const std::string& sql) {
    if (!ahead) return Open(db.Query(sql));
    ++stats.direct;
    auto l = Lock();
    auto c = db.Query(sql);
    Status st;
    auto rows = read_whole(*c, direct_names, &st);
    return std::make_unique<RowsCursor>(std::move(rows), std::move(st));
  }

  void Expect(const std::string& sql, const Follow* then) {
    if (!stats.snapshot || !db.AnyThread()) return;
    if (!reads_ahead()) return;
    if (!ahead) {
      // A cursor the caller still reads would share the connection with the
      // thread: nothing is read ahead until it is closed.
      if (*open_cursors > 0) return;
      ahead = std::make_unique<Ahead>();
      ahead->thread = std::thread([this, a = ahead.get()] { ReadAhead(*a); });
    }
    Ahead& a = *ahead;
    bool wake = false;
    {
      std::lock_guard<std::mutex> l(a.mu);
      if (a.off || a.entries.size() >= kMaxAhead) return;
      const bool follows = then != nullptr && *then;
      keyed_ahead = keyed_ahead || follows;
      a.Tell(sql, follows ? std::make_shared<const Follow>(*then) : nullptr);
      wake = a.idle && a.waiting.size() >= kWakeAt;
    }
    if (wake) a.work.notify_one();
  }

  void WaitAhead() {
    if (!ahead) return;
    Ahead& a = *ahead;
    a.work.notify_one();  // however few statements wait
    std::unique_lock<std::mutex> l(a.mu);
    a.ready.wait(l, [&] {
      if (a.off) return true;
      if (!a.waiting.empty() || !a.keyed_waiting.empty()) return false;
      for (const auto& [sql, e] : a.entries)
        if (e.started && !e.done) return false;
      for (const auto& [name, k] : a.keyed)
        if (k.started && !k.done) return false;
      return true;
    });
  }

  // The rows of the entry under name, taken out once its read is done; null
  // when the thread has not come to it (it passes it by: the caller reads
  // it) or its read failed.
  template <typename Entries>
  std::shared_ptr<const Rows> TakeDone(std::unique_lock<std::mutex>& l, Entries& entries, const std::string& name) {
    auto it = entries.find(name);
    if (it == entries.end()) return nullptr;
    if (!it->second.started) {
      entries.erase(it);
      return nullptr;
    }
    if (!it->second.done) {
      const auto from = std::chrono::steady_clock::now();
      ahead->ready.wait(l, [&] {
        it = entries.find(name);
        return it == entries.end() || it->second.done;
      });
      ++stats.waits;
      stats.waited_ns +=
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - from).count();
    }
    if (it == entries.end()) return nullptr;  // failed, or dropped
    std::shared_ptr<const Rows> rows = std::move(it->second.rows);
    entries.erase(it);
    ++stats.read_ahead;
    return rows;
  }

  // The rows read ahead for sql, taken; null when sql was not read ahead (or
  // its read failed), and then it is not read ahead any more.
  std::shared_ptr<const Rows> Take(const std::string& sql) {
    if (!ahead) return nullptr;
    Ahead& a = *ahead;
    std::unique_lock<std::mutex> l(a.mu);
    auto it = a.entries.find(sql);
    if (it == a.entries.end()) return nullptr;
    const uint64_t order = it->second.order;
    // The keyed reads of the statement before this one are still asked for
    // (a header's customer before the items); those of earlier ones are not.
    if (order > 0) a.DropKeyedBefore(order - 1);
    std::shared_ptr<const Rows> rows = TakeDone(l, a.entries, sql);
    a.DropBefore(order);
    return rows;
  }

  // The place of the keyed read name of stmt among the reads kept, made,
  // and the rows read ahead for it, taken (null when it was not read
  // ahead, or its read failed). Either way the caller keeps what it reads
  // now: with its place made, the read is not read ahead any more.
  std::shared_ptr<const Rows> KeepPlace(const Statement& stmt, const std::string& name,
                                        std::unordered_map<std::string, Kept>::iterator* at) {
    auto l = KeptLock();
    *at = kept.try_emplace(name).first;
    if (!l.owns_lock()) return nullptr;
    auto rows = TakeDone(l, ahead->keyed, name);
    if (rows) ++ahead->UsageOf(stmt.number).taken;
    return rows;
  }

  // The keyed reads the follow makes of rows, into out.
  static void Following(const Follow& then, const std::shared_ptr<const Rows>& rows,
                        std::vector<FollowingRead>& out) {
    RowsCursor c(rows, Status::Ok());
    while (c.Next()) then(c, out);
  }

  // Statements the thread reads together, and what it needs of each once
  // read.
  struct Batch {
    std::vector<BatchStatement> statements;
    std::vector<std::string> names;  // of the keyed reads; "" for a statement told
    std::vector<std::shared_ptr<const Follow>> thens;
    std::vector<uint64_t> origins;
    uint64_t generation = 0;
  };

  // The statements waiting, up to kBatch, marked started: first the keyed
  // reads that rows read before lead to (the caller comes to them first),
  // then the statements told. Under a.mu.
  static Batch NextBatch(Ahead& a) {
    Batch b;
    b.generation = a.generation;
    while (!a.keyed_waiting.empty() && b.statements.size() < kBatch) {
      std::string name = std::move(a.keyed_waiting.front());
      a.keyed_waiting.pop_front();
      auto k = a.keyed.find(name);
      if (k == a.keyed.end() || k->second.started) continue;  // its query came first
      k->second.started = true;
      b.statements.push_back(std::move(k->second.query));  // not needed there once sent
      b.thens.push_back(k->second.then);
      b.origins.push_back(k->second.origin);
      b.names.push_back(std::move(name));
    }
    while (!a.waiting.empty() && b.statements.size() < kBatch) {
      std::string sql = std::move(a.waiting.front());
      a.waiting.pop_front();
      auto told = a.entries.find(sql);
      if (told == a.entries.end() || told->second.started) continue;  // its query came first, or went by
      told->second.started = true;
      b.thens.push_back(told->second.then);
      b.origins.push_back(told->second.order);
      BatchStatement q;
      q.sql = std::move(sql);
      b.statements.push_back(std::move(q));
      b.names.emplace_back();
    }
    return b;
  }

  // What a batch's reads gave, from the database's cursors: the rows of the
  // first good ones, and the status of the first that failed.
  struct Read {
    std::vector<std::shared_ptr<Rows>> rows;
    size_t good = 0;
    Status st;
  };
  Read Receive(const std::function<void(const std::function<bool(Cursor&)>&)>& run,
               std::shared_ptr<const std::vector<std::string>>& last_names) {
    Read r;
    run([&](Cursor& cur) {
      r.rows.push_back(read_whole(cur, last_names, &r.st));
      return r.st.ok();
    });
    r.good = r.st.ok() ? r.rows.size() : r.rows.size() - 1;
    return r;
  }

  // Hands what batch b read to the queries waiting for it and tells the
  // keyed reads its rows lead to. Takes a.mu into l.
  void Finish(Ahead& a, Batch& b, Read& read, std::unique_lock<std::mutex>& l) {
    // What the caller reads next of the rows read: found here, before the
    // lock is taken. Kept from batch to batch (this runs on the reading
    // thread alone), so that they do not grow from nothing for every batch.
    thread_local std::vector<FollowingRead> following;
    thread_local std::vector<uint64_t> following_origins;
    following.clear();
    following_origins.clear();
    for (size_t i = 0; i < read.good; ++i) {
      if (b.thens[i]) Following(*b.thens[i], read.rows[i], following);
      following_origins.resize(following.size(), b.origins[i]);
    }
    // Their names too, so that the lock, which the caller waits for, is
    // held only to look them up.
    struct Named {
      std::string name;
      uint32_t statement = 0;
    };
    thread_local std::vector<Named> named;
    thread_local std::string params_key;
    if (named.size() < following.size()) named.resize(following.size());
    for (size_t i = 0; i < following.size(); ++i) {
      named[i].statement = numbers.Number(following[i].sql);
      cache_key(following[i].params, params_key);
      keyed_name(named[i].statement, params_key, named[i].name);
    }
    l.lock();
    if (a.generation != b.generation) return following.clear();
    for (size_t i = 0; i < read.good; ++i) {
      if (!b.names[i].empty()) {
        auto k = a.keyed.find(b.names[i]);
        if (k == a.keyed.end()) continue;
        k->second.rows = std::move(read.rows[i]);
        k->second.done = true;
        continue;
      }
      auto it = a.entries.find(b.statements[i].sql);
      if (it == a.entries.end()) continue;
      it->second.rows = std::move(read.rows[i]);
      it->second.started = it->second.done = true;
    }
    // Statements not read (from a failed one on) are asked by their own
    // queries.
    for (size_t i = read.good; i < b.statements.size(); ++i) {
      if (!b.names[i].empty()) {
        if (auto k = a.keyed.find(b.names[i]); k != a.keyed.end() && !k->second.done) a.keyed.erase(k);
      } else if (auto e = a.entries.find(b.statements[i].sql); e != a.entries.end() && !e->second.done) {
        a.entries.erase(e);
      }
    }
    if (!read.st.ok()) {
      // Nothing more read ahead. What was read before the failure is
      // still taken.
      a.off = true;
      for (const std::string& w : a.waiting)
        if (auto e = a.entries.find(w); e != a.entries.end() && !e->second.started) a.entries.erase(e);
      a.waiting.clear();
      for (const std::string& w : a.keyed_waiting)
        if (auto k = a.keyed.find(w); k != a.keyed.end() && !k->second.started) a.keyed.erase(k);
      a.keyed_waiting.clear();
    } else {
      for (size_t i = 0; i < following.size(); ++i)
        if (kept.count(named[i].name) == 0)
          a.TellKeyed(std::move(following[i]), named[i].name, named[i].statement, following_origins[i]);
    }
    following.clear();  // nothing of this batch's rows held until the next
    a.ready.notify_all();
  }

  // The thread: reads the statements told, a batch at a time. Where the
  // database sends ahead (a server), the next batch goes while the one
  // before is still being answered, so that the server works while this
  // thread reads the rows it gave; the connection stays with the thread
  // until every batch sent is answered.
  void ReadAhead(Ahead& a) {
    pthread_setname_np(pthread_self(), "ech35-reads");
    std::shared_ptr<const std::vector<std::string>> last_names;
    std::deque<Batch> sent;  // on their way, oldest first
    std::unique_lock<std::mutex> c(conn, std::defer_lock);
    std::unique_lock<std::mutex> l(a.mu);
    for (;;) {
      const bool work = !a.off && (!a.waiting.empty() || !a.keyed_waiting.empty());
      // A query of the caller's waiting for the connection goes before
      // anything more is sent.
      if (work && !a.stop && sent.size() < kSentAhead && (sent.empty() || conn_wanted.load() == 0)) {
        Batch b = NextBatch(a);
        if (b.statements.empty()) continue;
        l.unlock();
        if (!c.owns_lock()) c.lock();
        if (db.SendBatch(b.statements)) {
          sent.push_back(std::move(b));
          l.lock();
          continue;
        }
        // Not to be sent ahead (a statement not prepared yet): read after
        // those on their way, as a batch of its own.
        Read r;
        if (ReceiveAll(a, sent, last_names, l, false)) {
          r.st = Status::Error("not read: a read ahead before it failed");
        } else {
          r = Receive([&](const auto& each) { db.QueryBatch(b.statements, each); }, last_names);
        }
        if (!r.st.ok()) RollBackAhead();
        c.unlock();
        Finish(a, b, r, l);
        continue;
      }
      if (!sent.empty()) {
        l.unlock();
        Batch b = std::move(sent.front());
        sent.pop_front();
        Read r = Receive([&](const auto& each) { db.ReceiveBatch(each); }, last_names);
        if (!r.st.ok()) {
          // The batches after it ran in a failed transaction: none of them
          // is read.
          ReceiveAll(a, sent, last_names, l, true);
          RollBackAhead();
        }
        if (sent.empty()) c.unlock();
        Finish(a, b, r, l);
        continue;
      }
      if (c.owns_lock()) c.unlock();
      if (a.stop) return;
      a.idle = true;
      a.work.wait(l, [&] {
        return a.stop || (!a.off && (!a.waiting.empty() || !a.keyed_waiting.empty()) && conn_wanted.load() == 0);
      });
      a.idle = false;
    }
  }

  // Receives every batch on its way, in order, and hands each over (a.mu
  // not held, and not held on return). failed: a batch before them failed,
  // so theirs ran in a failed transaction and none of them counts as read.
  // Returns whether any of them failed.
  bool ReceiveAll(Ahead& a, std::deque<Batch>& sent, std::shared_ptr<const std::vector<std::string>>& last_names,
                  std::unique_lock<std::mutex>& l, bool failed) {
    while (!sent.empty()) {
      Batch b = std::move(sent.front());
      sent.pop_front();
      Read r = Receive([&](const auto& each) { db.ReceiveBatch(each); }, last_names);
      if (failed) {
        r.rows.clear();
        r.good = 0;
        if (r.st.ok()) r.st = Status::Error("not read: a read ahead before it failed");
      }
      failed = failed || !r.st.ok();
      Finish(a, b, r, l);
      l.unlock();
    }
    return failed;
  }

  // On PostgreSQL a read ahead that failed is rolled back to the savepoint:
  // the read is asked again by its query; a failed return to the savepoint
  // shows there.
  void RollBackAhead() {
    if (db.Kind() == "postgresql") (void)db.ExecuteScript(std::string("ROLLBACK TO SAVEPOINT ") + kAheadSavepoint);
  }
};

SnapshotDatabase::SnapshotDatabase(Database& db) : impl_(std::make_unique<Impl>(db)) { impl_->Begin(); }

SnapshotDatabase::~SnapshotDatabase() { impl_->End(); }

std::string_view SnapshotDatabase::Kind() const { return impl_->db.Kind(); }

Status SnapshotDatabase::ExecuteScript(const std::string& sql) {
  Status s;
  {
    auto l = impl_->Lock();
    s = impl_->db.ExecuteScript(sql);
  }
  if (!s.ok()) impl_->AfterFailure();
  return s;
}

void SnapshotDatabase::Expect(const std::string& sql) { impl_->Expect(sql, nullptr); }

// SQLite answers a keyed read in the process, for less than handing it to
// the reading thread and back costs: only a server's round trips are worth
// reading ahead.
void SnapshotDatabase::Expect(const std::string& sql, const Follow& then) {
  impl_->Expect(sql, impl_->db.Kind() == "sqlite" ? nullptr : &then);
}

std::unique_ptr<Cursor> SnapshotDatabase::Query(const std::string& sql) {
  std::unique_ptr<Cursor> c;
  if (auto rows = impl_->Take(sql))
    c = std::make_unique<RowsCursor>(std::move(rows), Status::Ok());
  else
    c = impl_->Direct(sql);
  if (!c->LastError().ok()) impl_->AfterFailure();
  return c;
}

std::unique_ptr<Cursor> SnapshotDatabase::Query(const std::string& sql, const std::vector<Param>& params) {
  Impl& m = *impl_;
  Impl::Statement* stmt = m.stats.snapshot ? &m.Of(sql) : nullptr;
  if (stmt == nullptr || !stmt->cacheable) {
    std::unique_ptr<Cursor> c;
    if (!m.ahead) {
      c = m.Open(m.db.Query(sql, params));
    } else {
      ++m.stats.direct;
      auto l = m.Lock();
      auto d = m.db.Query(sql, params);
      Status st;
      auto rows = read_whole(*d, m.direct_names, &st);
      c = std::make_unique<RowsCursor>(std::move(rows), std::move(st));
    }
    if (!c->LastError().ok()) m.AfterFailure();
    return c;
  }
  cache_key(params, m.key);
  keyed_name(stmt->number, m.key, m.read_name);
  // Found without the lock: only this thread changes the map.
  if (auto at = m.kept.find(m.read_name); at != m.kept.end()) {
    m.Unlink(at->second);
    m.LinkNewest(at->second);
    ++m.stats.served;
    return std::make_unique<RowsCursor>(at->second.rows, Status::Ok());
  }
  std::unordered_map<std::string, Impl::Kept>::iterator at;
  if (auto ahead = m.KeepPlace(*stmt, m.read_name, &at)) {
    m.Keep(at, ahead);
    return std::make_unique<RowsCursor>(std::move(ahead), Status::Ok());
  }
  Status st;
  std::shared_ptr<Rows> rows;
  {
    if (m.ahead) ++m.stats.direct;
    auto l = m.Lock();
    auto c = m.db.Query(sql, params);
    rows = read_whole(*c, stmt->names, &st);
  }
  if (!st.ok()) {
    {
      auto l = m.KeptLock();
      m.kept.erase(at);
    }
    m.AfterFailure();  // stmt is gone with the kept reads
    return std::make_unique<RowsCursor>(std::move(rows), std::move(st));
  }
  m.Keep(at, rows);
  return std::make_unique<RowsCursor>(std::move(rows), Status::Ok());
}

Status SnapshotDatabase::Execute(const std::string& sql, const std::vector<Param>& params) {
  Status s;
  {
    auto l = impl_->Lock();
    s = impl_->db.Execute(sql, params);
  }
  if (!s.ok()) impl_->AfterFailure();
  return s;
}

int64_t SnapshotDatabase::StatementsPrepared() const {
  auto l = impl_->Lock();
  return impl_->db.StatementsPrepared();
}

size_t SnapshotDatabase::ExpectAhead() const {
  if (!impl_->reads_ahead()) return 0;
  return impl_->db.Kind() == "postgresql" ? kExpectAheadOnServer : kExpectAheadInProcess;
}

void SnapshotDatabase::set_read_ahead_in_process(bool on) { impl_->ahead_in_process = on; }

const SnapshotStats& SnapshotDatabase::stats() const { return impl_->stats; }

size_t SnapshotDatabase::kept_reads_at_most() const { return impl_->max_kept; }

void SnapshotDatabase::wait_read_ahead() { impl_->WaitAhead(); }

}  // namespace ech35
