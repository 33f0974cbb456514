// Reads that fail on demand, for driving whole runs through database faults:
// a data module and a utility library that forward every call to real ones
// and count the reads of both (Next, Fetch, Get, LEERVSV, VARCPTVGEN) in one
// sequence. Read number fail_at fails as a lost connection or a damaged file
// would: Next, Fetch and Get answer kDatabaseError with the cause in Error()
// and in BackendProblems(); LEERVSV gives its default and VARCPTVGEN "",
// with the cause in the library's Error(). Every other read is passed on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/datamodule.h"
#include "host/utility.h"

namespace ech35::testing {

class FailingReads {
 public:
  FailingReads(DataModule& data, UtilityLibrary& utility);
  ~FailingReads();

  int fail_at = 0;  // 1-based; 0: no read fails
  int reads = 0;    // reads seen so far
  // What read number fail_at was ("Next FCTI", "Get PRO:PROLLAVE", "LEERVSV Fct:Web").
  std::string failed_read;

  DataModule& data() { return *data_; }
  UtilityLibrary& utility() { return *utility_; }

  // Counts one read; true when it is the one to fail. The text is the cause given.
  bool fails(const std::string& what);
  std::string cause() const { return "injected failure of read " + std::to_string(fail_at) + " (" + failed_read + ")"; }

 private:
  class Data;
  class Utility;
  std::unique_ptr<DataModule> data_;
  std::unique_ptr<UtilityLibrary> utility_;
};

}  // namespace ech35::testing
