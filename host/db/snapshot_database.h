// One consistent view of the database for a whole print run, and a cache of
// the keyed reads made under it.
//
// The run reads inside one read-only transaction: on PostgreSQL REPEATABLE
// READ, READ ONLY; on SQLite one read transaction, but only when the database
// is in WAL mode, where a reader never blocks the host's writers (in
// rollback-journal mode a run-long read lock would stop every writer, so
// there every read goes to the database as before). Under the snapshot every
// re-read returns what the first read returned, so the rows of a keyed read
// (a parameterised SELECT on PRO, CIU, IPF, CPTV, CVRV, VSV) are kept and
// served again without asking the database: the caller's reads stay exactly
// as they are, only the round trips go. Those asked for least recently go
// once kKeptReads (on a server kKeptReadsOnServer) are kept, so that a run
// over many customers holds no more than a short one.
//
// The statements the caller tells it will run (Expect) are read ahead under
// the same snapshot, on a thread of its own over the same connection, while
// the caller works on the ones before; a statement's query then takes its
// rows as read, once. Nothing is read ahead without a snapshot (SQLite with
// the rollback journal) or over a database other than a backend's own, and
// SQLite only when asked (set_read_ahead_in_process): in the process the
// thread saves the run no waiting, only the reading, and the two then take
// turns at the connection's lock and copy every result whole under it,
// which costs more CPU and wall time than reading on the caller's thread. A
// read ahead that fails is dropped and ends the reading ahead: the query of
// that statement asks the database itself when its turn comes, so a failure
// shows at the same call and with the same message as it would have.
//
// A read that fails is never kept: it is a failure to its caller, and the
// next read of the same key asks the database again. On PostgreSQL a failed
// statement ends the transaction, so the snapshot is then begun afresh and
// everything kept is dropped.
#pragma once

#include <cstddef>
#include <memory>

#include "host/db/database.h"

namespace ech35 {

struct SnapshotStats {
  bool snapshot = false;  // a run-long transaction is open
  int64_t served = 0;     // keyed reads answered from the cache
  int64_t restarts = 0;   // snapshots begun afresh after a failure
  int64_t read_ahead = 0; // statements answered from what was read ahead
  // Where the caller waited: reads it took once the reading thread had them
  // (waits, of them waited_ns in all), and reads it sent and waited for
  // itself while the thread read ahead.
  int64_t waits = 0;
  int64_t waited_ns = 0;
  int64_t direct = 0;
};

class SnapshotDatabase final : public Database {
 public:
  // Keyed reads kept at most, over every statement: beyond, the one asked
  // for least recently goes, and is read again when it is asked for again.
  // A read again costs a server a round trip on its reading thread and the
  // client about 50 us of CPU; a kept read costs about 350 bytes there (a
  // customer's cells and texts in one block of about 220, a node of 100),
  // so that 4,096 of them make a run of 100,000 invoices hold about 1.3 MiB
  // more than one of 2,000 (which asks for 450 customers). Keeping 2,048 or
  // 1,024 instead made a run of 20,000 (4,050 customers) about 20 % slower:
  // the memory is the cheaper price. In the process a read again is a
  // lookup in the file:
  // fewer are kept, about what such a run of 2,000 keeps (its customers,
  // cities and concepts).
  static constexpr size_t kKeptReads = 640;
  static constexpr size_t kKeptReadsOnServer = 4096;
  // Statements worth telling ahead (ExpectAhead). On a server each
  // invoice's reads are a chain of round trips (its header and items, then
  // its customer, then the customer's city), each a millisecond or more on
  // a busy machine, while a run prints an invoice in about 50 us: the
  // statements of 96 invoices keep the chain ahead of the run (measured at
  // 2,000 invoices over loopback: the run waited 24-34 ms for its reads
  // with 12 invoices told ahead, 2-6 ms with 96). In the process a read
  // ahead only saves the run the reading, and costs a copy of the rows.
  static constexpr size_t kExpectAheadInProcess = 24;
  static constexpr size_t kExpectAheadOnServer = 192;

  // Begins the snapshot on db. REQUIRES: db outlives this object.
  explicit SnapshotDatabase(Database& db);
  // Ends the snapshot (the transaction is closed; nothing was written).
  ~SnapshotDatabase() override;
  SnapshotDatabase(const SnapshotDatabase&) = delete;
  SnapshotDatabase& operator=(const SnapshotDatabase&) = delete;

  std::string_view Kind() const override;
  Status ExecuteScript(const std::string& sql) override;
  std::unique_ptr<Cursor> Query(const std::string& sql) override;
  // Under a snapshot, on a backend's connection, the statements told are
  // read ahead on a thread of the run's own (see the file's comment).
  void Expect(const std::string& sql) override;
  // And the keyed reads the caller makes of the rows (see Database::expect):
  // read ahead too, each before the statements told after it.
  void Expect(const std::string& sql, const Follow& then) override;
  std::unique_ptr<Cursor> Query(const std::string& sql, const std::vector<Param>& params) override;
  // kExpectAheadOnServer on PostgreSQL; on SQLite kExpectAheadInProcess
  // when it is read ahead, else 0 (nothing told would be read).
  size_t ExpectAhead() const override;
  Status Execute(const std::string& sql, const std::vector<Param>& params) override;
  int64_t StatementsPrepared() const override;

  // Whether SQLite is read ahead on a thread too (off unless set; a server
  // always is). Tests turn it on to run the reading ahead over SQLite.
  // REQUIRES: nothing told yet.
  void set_read_ahead_in_process(bool on);

  const SnapshotStats& stats() const;
  // kKeptReads, or kKeptReadsOnServer on PostgreSQL.
  size_t kept_reads_at_most() const;
  // Returns once every statement told so far has been read ahead, or the
  // reading ahead has stopped (for tests).
  void wait_read_ahead();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ech35
