// Services that hand every call to another one, as LevelDB's EnvWrapper does:
// a test's database or data module derives from one and overrides only what
// it changes, so that no call, optional ones included, is lost on the way.
// And a data module that reads nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/datamodule.h"
#include "host/db/database.h"

namespace ech35::testing {

class DatabaseWrapper : public Database {
 public:
  explicit DatabaseWrapper(Database& target) : target_(&target) {}
  // Owns the database it hands the calls to.
  explicit DatabaseWrapper(std::unique_ptr<Database> target) : owned_(std::move(target)), target_(owned_.get()) {}

  std::string_view Kind() const override { return target_->Kind(); }
  Status ExecuteScript(const std::string& sql) override { return target_->ExecuteScript(sql); }
  std::unique_ptr<Cursor> Query(const std::string& sql) override { return target_->Query(sql); }
  std::unique_ptr<Cursor> Query(const std::string& sql, const std::vector<Param>& params) override {
    return target_->Query(sql, params);
  }
  Status Execute(const std::string& sql, const std::vector<Param>& params) override {
    return target_->Execute(sql, params);
  }
  int64_t StatementsPrepared() const override { return target_->StatementsPrepared(); }
  void QueryAll(const std::vector<std::string>& sqls, const std::function<bool(Cursor&)>& each) override {
    target_->QueryAll(sqls, each);
  }
  void QueryBatch(const std::vector<BatchStatement>& queries, const std::function<bool(Cursor&)>& each) override {
    target_->QueryBatch(queries, each);
  }
  // The target's answer: a wrapper that keeps state of its own, touched on
  // every call, answers for that state instead.
  bool AnyThread() const override { return target_->AnyThread(); }
  void Expect(const std::string& sql) override { target_->Expect(sql); }
  size_t ExpectAhead() const override { return target_->ExpectAhead(); }
  Status TableColumns(const std::string& table, std::vector<std::string>* columns, bool* exists) override {
    return target_->TableColumns(table, columns, exists);
  }

  Database& target() const { return *target_; }

 private:
  std::unique_ptr<Database> owned_;
  Database* target_;
};

class DataModuleWrapper : public DataModule {
 public:
  explicit DataModuleWrapper(DataModule& target) : DataModule(target.rec), target_(target) {}

  uint8_t RelateOpen(Table t, uint8_t mode) override { return target_.RelateOpen(t, mode); }
  uint8_t RelateClose(Table t, uint8_t mode) override { return target_.RelateClose(t, mode); }
  uint8_t UseFile(Table t, uint8_t kind) override { return target_.UseFile(t, kind); }
  void SetSQL(Table t, std::string_view sql) override { target_.SetSQL(t, sql); }
  void Expect(Table t, std::string_view sql) override { target_.Expect(t, sql); }
  size_t ExpectAhead() const override { return target_.ExpectAhead(); }
  int Next(Table t) override { return target_.Next(t); }
  int Fetch(Key k) override { return target_.Fetch(k); }
  void Get(Key k) override { target_.Get(k); }
  int ErrorCode() const override { return target_.ErrorCode(); }
  std::string Error() const override { return target_.Error(); }
  void Clear(Table t) override { target_.Clear(t); }
  std::vector<std::string> BackendProblems() const override { return target_.BackendProblems(); }
  int64_t RowsLeftOut(Table t) const override { return target_.RowsLeftOut(t); }

  DataModule& target() const { return target_; }

 private:
  DataModule& target_;
};

// A data module over no database: every table opens, has no rows and no key
// is found; nothing fails.
class NullDataModule : public DataModule {
 public:
  using DataModule::DataModule;
  uint8_t RelateOpen(Table, uint8_t) override { return 0; }
  uint8_t RelateClose(Table, uint8_t) override { return 0; }
  uint8_t UseFile(Table, uint8_t) override { return 0; }
  void SetSQL(Table, std::string_view) override {}
  int Next(Table) override { return kEndOfFile; }
  int Fetch(Key) override { return kRecordNotFound; }
  void Get(Key) override {}
  int ErrorCode() const override { return kNoError; }
  std::string Error() const override { return {}; }
};

}  // namespace ech35::testing
