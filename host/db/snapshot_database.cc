#include "host/db/snapshot_database.h"

#include <cctype>
#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

namespace ech35 {
namespace {

// The rows of one keyed read, as the cursor gave them, packed: a run keeps
// thousands of them (one per customer). The column names are shared by
// every read of one statement.
struct Rows {
  struct Cell {
    uint32_t at = 0, size = 0;  // the text, in texts
    double real = 0;
    bool null = false;
  };
  std::shared_ptr<const std::vector<std::string>> names;
  std::string texts;
  std::vector<Cell> cells;  // row after row
  size_t columns() const { return names->size(); }
  size_t rows() const { return names->empty() ? 0 : cells.size() / names->size(); }
};

// Replays kept rows; status is the read's own (a failure stays a failure).
class RowsCursor final : public Cursor {
 public:
  RowsCursor(std::shared_ptr<const Rows> rows, Status st) : rows_(std::move(rows)), status_(std::move(st)) {}
  bool next() override {
    if (row_ + 1 >= static_cast<long>(rows_->rows())) {
      row_ = static_cast<long>(rows_->rows());
      return false;
    }
    ++row_;
    return true;
  }
  int columns() const override { return static_cast<int>(rows_->columns()); }
  std::string column_name(int i) const override {
    return i >= 0 && i < columns() ? (*rows_->names)[static_cast<size_t>(i)] : std::string();
  }
  bool is_null(int i) const override { return cell(i) == nullptr || cell(i)->null; }
  std::string text(int i) const override {
    const Rows::Cell* c = cell(i);
    return c ? rows_->texts.substr(c->at, c->size) : std::string();
  }
  void text_into(int i, std::string& out) const override {
    const Rows::Cell* c = cell(i);
    if (c)
      out.assign(rows_->texts, c->at, c->size);
    else
      out.clear();
  }
  double real(int i) const override { return cell(i) ? cell(i)->real : 0.0; }
  const Status& status() const override { return status_; }

 private:
  const Rows::Cell* cell(int i) const {
    if (row_ < 0 || row_ >= static_cast<long>(rows_->rows()) || i < 0 || i >= columns()) return nullptr;
    return &rows_->cells[static_cast<size_t>(row_) * rows_->columns() + static_cast<size_t>(i)];
  }
  std::shared_ptr<const Rows> rows_;
  Status status_;
  long row_ = -1;
};

// The tables whose keyed reads are kept.
bool keyed_table(std::string_view t) {
  for (std::string_view k : {"PRO", "CIU", "IPF", "CPTV", "CVRV", "VSV"})
    if (t == k) return true;
  return false;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// "SELECT ... FROM <table> ..." on one of the keyed tables.
bool cacheable(const std::string& sql) {
  const std::string u = upper(sql);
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

std::string cache_key(const std::string& sql, const std::vector<Param>& params) {
  std::string k = sql;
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
  return k;
}

// Keyed reads kept per run at most; beyond, reads go to the database.
constexpr size_t kMaxKept = 1 << 17;

}  // namespace

struct SnapshotDatabase::Impl {
  Database& db;
  SnapshotStats stats;
  std::unordered_map<std::string, bool> cacheable_sql;
  std::unordered_map<std::string, std::shared_ptr<const Rows>> kept;
  std::unordered_map<std::string, std::shared_ptr<const std::vector<std::string>>> names;  // by statement

  explicit Impl(Database& d) : db(d) {}

  void Begin() {
    stats.snapshot = false;
    if (db.kind() == "postgresql") {
      stats.snapshot = db.execute_script("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY").ok();
    } else if (db.kind() == "sqlite") {
      bool wal = false;
      {
        auto c = db.query("PRAGMA journal_mode");
        wal = c->next() && upper(c->text(0)) == "WAL";
      }
      stats.snapshot = wal && db.execute_script("BEGIN").ok();
    }
  }
  void End() {
    if (stats.snapshot) db.execute_script("COMMIT");
    stats.snapshot = false;
    kept.clear();
  }
  // After a failed statement a PostgreSQL transaction refuses every further
  // one: a fresh snapshot, and nothing read under the old one is served.
  void AfterFailure() {
    if (!stats.snapshot || db.kind() != "postgresql") return;
    db.execute_script("ROLLBACK");
    kept.clear();
    names.clear();
    ++stats.restarts;
    Begin();
  }
  bool Cacheable(const std::string& sql) {
    auto it = cacheable_sql.find(sql);
    if (it == cacheable_sql.end()) it = cacheable_sql.emplace(sql, cacheable(sql)).first;
    return it->second;
  }
};

SnapshotDatabase::SnapshotDatabase(Database& db) : impl_(std::make_unique<Impl>(db)) { impl_->Begin(); }

SnapshotDatabase::~SnapshotDatabase() { impl_->End(); }

std::string_view SnapshotDatabase::kind() const { return impl_->db.kind(); }

Status SnapshotDatabase::execute_script(const std::string& sql) {
  Status s = impl_->db.execute_script(sql);
  if (!s.ok()) impl_->AfterFailure();
  return s;
}

std::unique_ptr<Cursor> SnapshotDatabase::query(const std::string& sql) {
  auto c = impl_->db.query(sql);
  if (!c->status().ok()) impl_->AfterFailure();
  return c;
}

std::unique_ptr<Cursor> SnapshotDatabase::query(const std::string& sql, const std::vector<Param>& params) {
  Impl& m = *impl_;
  if (!m.stats.snapshot || !m.Cacheable(sql)) {
    auto c = m.db.query(sql, params);
    if (!c->status().ok()) m.AfterFailure();
    return c;
  }
  std::string key = cache_key(sql, params);
  if (auto it = m.kept.find(key); it != m.kept.end()) {
    ++m.stats.served;
    return std::make_unique<RowsCursor>(it->second, Status::Ok());
  }
  auto c = m.db.query(sql, params);
  auto rows = std::make_shared<Rows>();
  const int n = c->columns();
  auto names = std::make_shared<std::vector<std::string>>();
  for (int i = 0; i < n; ++i) names->push_back(c->column_name(i));
  auto& shared = m.names[sql];
  if (!shared || *shared != *names) shared = names;
  rows->names = shared;
  while (c->next())
    for (int i = 0; i < n; ++i) {
      const std::string t = c->text(i);
      rows->cells.push_back({static_cast<uint32_t>(rows->texts.size()), static_cast<uint32_t>(t.size()), c->real(i),
                             c->is_null(i)});
      rows->texts += t;
    }
  rows->texts.shrink_to_fit();
  rows->cells.shrink_to_fit();
  Status st = c->status();
  c.reset();
  if (!st.ok()) {
    m.AfterFailure();
    return std::make_unique<RowsCursor>(std::move(rows), std::move(st));
  }
  if (m.kept.size() < kMaxKept) m.kept.emplace(std::move(key), rows);
  return std::make_unique<RowsCursor>(std::move(rows), Status::Ok());
}

Status SnapshotDatabase::execute(const std::string& sql, const std::vector<Param>& params) {
  Status s = impl_->db.execute(sql, params);
  if (!s.ok()) impl_->AfterFailure();
  return s;
}

int64_t SnapshotDatabase::statements_prepared() const { return impl_->db.statements_prepared(); }

const SnapshotStats& SnapshotDatabase::stats() const { return impl_->stats; }

}  // namespace ech35
