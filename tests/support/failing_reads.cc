/*
 * Puts a counting layer in front of a data module and a utility library, so that one chosen read
 * of a run fails. Both wrappers ask FailingReads::fails before a read, which keeps a single count
 * across the two. Each wrapper then remembers in injected_ whether its latest read was the failed
 * one, and its error queries answer from that until its next read.
 */
#include "support/failing_reads.h"

#include "support/wrappers.h"

namespace ech35::testing {

class FailingReads::Data final : public DataModuleWrapper {
 public:
  Data(FailingReads& f, DataModule& inner) : DataModuleWrapper(inner), f_(f), inner_(inner) {}
  // A new statement drops the injected error, so ErrorCode and Error speak for the inner module
  // again.
  void SetSQL(Table t, std::string_view sql) override {
    injected_ = false;
    inner_.SetSQL(t, sql);
  }
  int Next(Table t) override {
    injected_ = f_.fails(std::string("Next ") + table_name(t));
    if (injected_) return inject();
    return inner_.Next(t);
  }
  // Goes through the Get below and not the inner Fetch, so a Fetch counts as one read and is named
  // "Get ..." in failed_read.
  int Fetch(Key k) override {
    Get(k);
    return ErrorCode();
  }
  void Get(Key k) override {
    injected_ = f_.fails(std::string("Get ") + key_name(k));
    if (injected_) {
      inject();
      return;
    }
    inner_.Get(k);
  }
  int ErrorCode() const override { return injected_ ? kDatabaseError : inner_.ErrorCode(); }
  std::string Error() const override { return injected_ ? f_.cause() : inner_.Error(); }
  std::vector<std::string> BackendProblems() const override {
    // Injected causes come after the inner module's own problems and stay listed even when later
    // reads succeed.
    auto p = inner_.BackendProblems();
    p.insert(p.end(), problems_.begin(), problems_.end());
    return p;
  }

 private:
  int inject() {
    // The cause is complete here because fails has just set failed_read.
    problems_.push_back(f_.cause());
    return kDatabaseError;
  }
  FailingReads& f_;
  DataModule& inner_;
  bool injected_ = false;
  std::vector<std::string> problems_;
};

class FailingReads::Utility final : public UtilityLibrary {
 public:
  Utility(FailingReads& f, UtilityLibrary& inner) : f_(f), inner_(inner) {}
  std::string LEERVSV(std::string_view name, uint8_t flag, OptText description, OptText type, OptText deflt,
                      OptText opt6, OptText opt7) override {
    injected_ = f_.fails("LEERVSV " + std::string(name));
    if (injected_) return deflt ? std::string(*deflt) : std::string();
    return inner_.LEERVSV(name, flag, description, type, deflt, opt6, opt7);
  }
  std::string FNSQLFMT(std::string_view text) override { return inner_.FNSQLFMT(text); }
  std::string MONTOESC(double amount, OptText opt) override { return inner_.MONTOESC(amount, opt); }
  std::string VARCPTVGEN(std::string_view variable, std::string_view concepto, std::string_view clave,
                         uint8_t flag) override {
    injected_ = f_.fails("VARCPTVGEN " + std::string(variable));
    if (injected_) return {};
    return inner_.VARCPTVGEN(variable, concepto, clave, flag);
  }
  std::string Error() const override { return injected_ ? f_.cause() : inner_.Error(); }

 private:
  FailingReads& f_;
  UtilityLibrary& inner_;
  bool injected_ = false;
};

FailingReads::FailingReads(DataModule& data, UtilityLibrary& utility)
    : data_(std::make_unique<Data>(*this, data)), utility_(std::make_unique<Utility>(*this, utility)) {}

FailingReads::~FailingReads() = default;

// The count goes up before the comparison, so fail_at 0 never matches. With fail_at 3, reads 1 and
// 2 pass, read 3 fails and read 4 passes again.
bool FailingReads::fails(const std::string& what) {
  ++reads;
  if (reads != fail_at) return false;
  failed_read = what;
  return true;
}

}  // namespace ech35::testing
