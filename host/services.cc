/*
 * Builds the services of one run over a snapshot of the database and lends them to the host as raw
 * pointers, while the object here keeps ownership. The report and preview makers get the same file
 * system as the host. Separately, the schema is narrowed to the tables a run reads, and a database
 * is checked against those alone.
 */
#include "host/services.h"

#include "host/clock.h"
#include "host/datamodule.h"
#include "host/db/database.h"
#include "host/db/snapshot_database.h"
#include "host/utility.h"
#include "platform/file_system.h"
#include "report/print_job.h"
#include "preview/window.h"

namespace ech35 {

HostServices::HostServices(Host& h, Database& database, const ServiceOptions& o)
    : h_(h), snapshot_(std::make_unique<SnapshotDatabase>(database)) {
  h = Host{};
  // From here on db is the snapshot, so no service reads the database directly.
  Database& db = *snapshot_;
  data_ = make_sql_data_module(db, h.records);
  utility_ = make_utility_library(db, snapshot_->stats().snapshot);
  operators_ = make_operator_library(db, o.dialog);
  windows_ = make_terminal_window_system(o.windows);
  FileSystem& fs = o.files != nullptr ? *o.files : default_file_system();
  job_ = make_print_job(fs, o.queue);  // the default destination is asked for only without a queue
  h.data = data_.get();
  h.utility = utility_.get();
  h.operators = operators_.get();
  h.windows = windows_.get();
  h.print_job = job_.get();
  h.clock = &system_clock();
  h.files = &fs;
  ReportOptions ro = o.report;
  ro.files = &fs;
  // Captured by value: the maker is called after the constructor's locals are gone.
  h.make_report = [ro](const ReportDefinition& d) { return make_report(d, ro); };
  PreviewOptions po = o.preview;
  po.files = &fs;
  po.print_job = job_.get();
  h.make_preview = [po] { return make_preview(po); };
}

HostServices::~HostServices() {
  // The host lets go first, so that it never points to a destroyed service.
  h_ = Host{};
  operators_.reset();
  utility_.reset();
  data_.reset();  // its cursors before the snapshot ends
}

const std::vector<TableSchema>& run_tables() {
  // Built once, at the first call, so the returned reference stays valid.
  static const std::vector<TableSchema> kRead = [] {
    std::vector<TableSchema> read;
    for (const TableSchema& t : schema_tables()) {
      // RET, GCSS, DTS and WDUM are opened and closed only.
      bool opened_only = false;
      for (Table o : {Table::RET, Table::GCSS, Table::DTS, Table::WDUM}) opened_only = opened_only || t.name == table_name(o);
      if (!opened_only) read.push_back(t);
    }
    return read;
  }();
  return kRead;
}

Status check_run_schema(Database& db) { return check_tables(db, run_tables()); }

}  // namespace ech35
